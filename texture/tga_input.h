// The bytes a load reads, through one record whether they come from memory or from a file:
// what is at hand, and for a file the rest read by position, in blocks for the run-length
// decoder or straight into place for uncompressed rows. The reader and the run-length kernels
// take bytes from it; only tga_input.cpp reads the file.
#ifndef TGA_INPUT_H
#define TGA_INPUT_H

#include <cstddef>
#include <cstdint>

namespace tga {

// An open regular file: a POSIX descriptor, or a Windows HANDLE's value.
struct PlatformFile {
    std::intptr_t handle;
};

// A file is read in blocks of this size where it is read a little at a time: its first
// read (the header and, for a small file, all of it) and run-length packets.
constexpr std::size_t READ_BLOCK = 32 * 1024;

// Where a load's bytes come from: the bytes at hand in [next, end), then, when a file
// follows them, the file from `position` on. Bytes in memory are all at hand and the input
// has ended from the start. A size the file system gives is a claim, not a promise (files
// under /proc say 0, a file may be cut or grow while it is read): reads go on until one
// comes back empty, except that a short read ending just where the claim says the file
// ends is taken as the end, which saves a load of an ordinary file an empty read.
struct Input {
    const unsigned char* next; // first byte not yet taken
    const unsigned char* end;  // one past the last byte at hand
    bool ended;  // nothing more to read: all in memory, the file's end, or a failed read
    bool failed; // a read failed (not a short read, not an interrupted one)
    PlatformFile file;
    std::int64_t position;    // the file's next byte to read
    std::int64_t claimedSize; // from the file system; 0 says nothing
    unsigned char* block;     // READ_BLOCK bytes that reads into the input go into; null for memory
};

// size bytes in memory, all at hand.
Input inputFromMemory(const unsigned char* data, std::size_t size);

// An open file from its first byte, nothing at hand yet; block holds READ_BLOCK bytes.
Input inputFromFile(PlatformFile file, std::int64_t claimedSize, unsigned char* block);

inline std::size_t bytesAtHand(const Input& in) {
    return static_cast<std::size_t>(in.end - in.next);
}

// Moves what is at hand to the block's start and fills the rest of the block from the file;
// returns the bytes at hand.
std::size_t refillInput(Input& in);

// Makes `need` bytes (at most READ_BLOCK) at hand if the input has them. Returns how many
// are at hand, which is less than `need` only at the end of the input.
inline std::size_t fillInput(Input& in, std::size_t need) {
    const std::size_t have = bytesAtHand(in);
    if (have >= need || in.ended) {
        return have;
    }
    return refillInput(in);
}

// Passes over `count` bytes without reading them.
void skipInput(Input& in, std::size_t count);

// Takes the next `size` bytes into `into`: those at hand are copied, the rest read from the
// file by position, straight into place. Returns the bytes taken, fewer only at the end.
std::size_t readInput(Input& in, unsigned char* into, std::size_t size);

} // namespace tga

#endif
