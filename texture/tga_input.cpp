// Reading a load's input: bytes in memory as they are, a file by position through the
// platform layer, in blocks or straight into place. Whatever the file does (ends early,
// grows, fails), nothing is read past what a caller asked for.
#include "tga_internal.h"

#include <cstring>

namespace tga {

namespace {

// Reads up to `size` bytes from the input's position on, straight from the file, and moves
// the position past them; returns the bytes read, fewer only at the end of the file or where
// a read fails (which ends the input, and marks it failed).
std::size_t readFileBytes(Input& in, unsigned char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size && !in.ended) {
        const std::int64_t got = readFileAt(in.file, in.position, into + done, size - done);
        if (got <= 0) {
            in.ended = true;
            in.failed = got < 0;
            break;
        }
        done += static_cast<std::size_t>(got);
        in.position += got;
        if (done < size && in.position == in.claimedSize) {
            in.ended = true; // a short read up to the claimed end: the end, without an empty read
        }
    }
    return done;
}

} // namespace

Input inputFromMemory(const unsigned char* data, std::size_t size) {
    return Input{data, data + size, true, false, PlatformFile{-1}, 0, 0, nullptr};
}

Input inputFromFile(PlatformFile file, std::int64_t claimedSize, unsigned char* block) {
    return Input{block, block, false, false, file, 0, claimedSize, block};
}

std::size_t refillInput(Input& in) {
    const std::size_t have = bytesAtHand(in);
    std::memmove(in.block, in.next, have);
    in.next = in.block;
    in.end = in.block + have + readFileBytes(in, in.block + have, READ_BLOCK - have);
    return bytesAtHand(in);
}

void skipInput(Input& in, std::size_t count) {
    const std::size_t have = bytesAtHand(in);
    if (count <= have) {
        in.next += count;
        return;
    }
    in.next = in.end;
    in.position += static_cast<std::int64_t>(count - have);
}

std::size_t readInput(Input& in, unsigned char* into, std::size_t size) {
    const std::size_t have = bytesAtHand(in);
    const std::size_t copied = have < size ? have : size;
    if (copied > 0) {
        std::memcpy(into, in.next, copied);
        in.next += copied;
    }
    return copied + readFileBytes(in, into + copied, size - copied);
}

} // namespace tga
