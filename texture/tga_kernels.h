// The pixel kernels' own interface: the blue/red exchange and the reversing copy
// (tga_exchange.cpp) and run-length decoding (tga_rle.cpp), which takes its packets from a
// load's input (tga_input.h). The reader calls them through
// tga_internal.h, which includes this; the differential test and the benchmark's floor
// call them through tests/support/tga_kernels_seam.h, so that they need nothing else of the
// library's privates.
#ifndef TGA_KERNELS_H
#define TGA_KERNELS_H

#include "tga_input.h"

#include <cstddef>
#include <cstdint>

namespace tga {

// Copies `size` bytes of pixels from `from` to `to`, exchanging bytes 0 and 2 of every
// pixel when bytesPerPixel is 3 or 4 (blue-green-red becomes red-green-blue); a plain copy
// for 1. `to` is `from` (in place) or does not overlap it. bypassCache asks for stores that
// go around the cache, for large images whose bytes nothing reads soon; they are not
// ordered with later stores until fenceBypassingStores.
void copySwapBlueRed(unsigned char* to, const unsigned char* from, std::size_t size,
                     std::int32_t bytesPerPixel, bool bypassCache = false);

// Copies `count` pixels from `from` to `to` in reverse order, the last one first: a row
// stored right to left. exchange swaps bytes 0 and 2 of each as copySwapBlueRed does (for 3
// and 4 bytes a pixel). `to` does not overlap `from`. bypassCache as for copySwapBlueRed.
void copyReversed(unsigned char* to, const unsigned char* from, std::int32_t count,
                  std::int32_t bytesPerPixel, bool exchange, bool bypassCache = false);

// Orders the stores that bypassCache asked for before any that follow: once a load, after
// its last such store, so that whatever reads the pixels next (another thread) sees them.
void fenceBypassingStores();

// Asks for the cache lines of `size` bytes at `at`, which are about to be written, where
// the processor takes such hints; nothing is read or written.
void prefetchPixels(const unsigned char* at, std::size_t size);

// What the unchecked packet decoders write past a packet: up to seven pixels of four bytes,
// and four bytes more.
constexpr std::size_t RLE_WRITES_PAST = 7 * 4 + 4;

// What run-length decoding carries from one decodeRle call to the next: a packet the last
// call had to leave unfinished, and whether the input ended inside one.
struct RleState {
    std::int32_t pendingCount; // pixels of the unfinished packet still to store
    bool pendingRun;           // it is a run of pendingValue; else raw pixels still in input
    bool cut;                  // the input ended inside a packet: decoding stops
    unsigned char pendingValue[4];
};

// Decodes packets (1, 3 or 4 bytes a pixel) into out, colour as red-green-blue, until
// exactly `size` bytes are stored or the input ends, and returns the bytes stored. A packet
// that runs past `size` is finished by the next call, so packets may cross the rows that
// calls are made for. Bytes from the returned position on are not defined; at most
// RLE_WRITES_PAST of them (and none at or past `size`) have been written.
std::int32_t decodeRle(unsigned char* out, std::int32_t size, std::int32_t bytesPerPixel, Input& in,
                       RleState& state);

// The same with the pixels stored right to left, the first at the end of out: a row of a
// right-to-left file in place. Returns the bytes stored, which end where out ends; bytes
// before them are not defined (none before out is written). Short packets get no shuffles
// of their own, so it pays where runs are long.
std::int32_t decodeRleMirrored(unsigned char* out, std::int32_t size, std::int32_t bytesPerPixel,
                               Input& in, RleState& state);

} // namespace tga

#endif
