// The pixel kernels' own interface: the blue/red exchange and the reversing copy
// (tga_exchange.cpp) and run-length decoding (tga_rle.cpp), with the positioned file reads
// run-length input refills from (tga_read.cpp). The reader calls them through
// tga_internal.h, which includes this; the differential test and the benchmark's floor
// call them through tests/support/tga_kernels_seam.h, so that they need nothing else of the
// library's privates.
#ifndef TGA_KERNELS_H
#define TGA_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace tga {

// An open regular file: a POSIX descriptor, or a Windows HANDLE's value.
struct PlatformFile {
    std::intptr_t handle;
};

// Reads a file by position. A size the file system gives is a claim, not a promise (files
// under /proc say 0, a file may be cut or grow while it is read): reads go on until one
// comes back empty, except that a short read ending just where the claim says the file
// ends is taken as the end, which saves a load of an ordinary file an empty read.
struct FileReader {
    PlatformFile file;
    std::int64_t claimedSize; // from fstat; 0 says nothing
};

// Reads up to `size` bytes from byte `position` on; returns the bytes read, fewer only at the
// end of the file (or where a read fails, which ends the file there).
std::size_t readFileBytes(const FileReader& reader, std::int64_t position, unsigned char* into,
                          std::size_t size);

// Copies `size` bytes of pixels from `from` to `to`, exchanging bytes 0 and 2 of every
// pixel when bytesPerPixel is 3 or 4 (blue-green-red becomes red-green-blue); a plain copy
// for 1. `to` is `from` (in place) or does not overlap it. bypassCache asks for stores that
// go around the cache, for large images written in an order the prefetchers do not follow.
void copySwapBlueRed(unsigned char* to, const unsigned char* from, std::size_t size,
                     std::int32_t bytesPerPixel, bool bypassCache = false);

// Copies `count` pixels from `from` to `to` in reverse order, the last one first: a row
// stored right to left. exchange swaps bytes 0 and 2 of each as copySwapBlueRed does (for 3
// and 4 bytes a pixel). `to` does not overlap `from`. bypassCache as for copySwapBlueRed.
void copyReversed(unsigned char* to, const unsigned char* from, std::int32_t count,
                  std::int32_t bytesPerPixel, bool exchange, bool bypassCache = false);

// Asks for the cache lines of `size` bytes at `at`, which are about to be written, where
// the processor takes such hints; nothing is read or written.
void prefetchPixels(const unsigned char* at, std::size_t size);

// What the unchecked packet decoders write past a packet: up to seven pixels of four bytes,
// and four bytes more.
constexpr std::size_t RLE_WRITES_PAST = 7 * 4 + 4;

// Run-length packets are read from a file in blocks of this size.
constexpr std::size_t RLE_BLOCK = 32 * 1024;

// Where run-length packets come from: bytes in memory, then, when a file follows them, the
// file read in blocks from `position` on. It also holds a packet that the last decodeRle
// call had to leave unfinished.
struct RleInput {
    const FileReader* file;    // null when the bytes in memory are all there is
    const unsigned char* next; // first byte not yet decoded
    const unsigned char* end;  // one past the last byte at hand
    bool ended;                // no more to read: a read came back short, or all in memory
    bool cut;                  // the input ended inside a packet: decoding stops
    unsigned char* block;      // RLE_BLOCK bytes that reads go into
    std::int64_t position;     // the file's next byte to read
    std::int32_t pendingCount; // pixels of the unfinished packet still to store
    bool pendingRun;           // it is a run of pendingValue; else raw pixels still in input
    unsigned char pendingValue[4];
};

// `size` bytes at `data`, then the file from `position` on (block may hold data: the bytes
// at hand move to its start before each read).
RleInput rleFromFile(const FileReader* file, std::int64_t position, unsigned char* block,
                     const unsigned char* data = nullptr, std::size_t size = 0);
RleInput rleFromMemory(const unsigned char* data, std::size_t size);

// Decodes packets (1, 3 or 4 bytes a pixel) into out, colour as red-green-blue, until
// exactly `size` bytes are stored or the input ends, and returns the bytes stored. A packet
// that runs past `size` is finished by the next call, so packets may cross the rows that
// calls are made for. Bytes from the returned position on are not defined; at most
// RLE_WRITES_PAST of them (and none at or past `size`) have been written.
std::int32_t decodeRle(unsigned char* out, std::int32_t size, std::int32_t bytesPerPixel,
                       RleInput& in);

// The same with the pixels stored right to left, the first at the end of out: a row of a
// right-to-left file in place. Returns the bytes stored, which end where out ends; bytes
// before them are not defined (none before out is written). Short packets get no shuffles
// of their own, so it pays where runs are long.
std::int32_t decodeRleMirrored(unsigned char* out, std::int32_t size, std::int32_t bytesPerPixel,
                               RleInput& in);

} // namespace tga

#endif
