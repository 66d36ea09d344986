// The loader's pixel kernels as the differential test and the benchmark's floor call them:
// the kernels' own interface (texture/tga_kernels.h: the exchange, the reversing copy,
// run-length decoding into rows, from a load's input), and the whole-image calls that only these
// callers make, written here so the library carries no code for them.
#ifndef TESTS_TGA_KERNELS_SEAM_H
#define TESTS_TGA_KERNELS_SEAM_H

#include "tga_kernels.h"

#include <cstddef>
#include <cstdint>

namespace seam {

// Blue and red exchanged in place in every pixel below size.
inline void swapBlueRed(unsigned char* pixels, std::int32_t size, std::int32_t bytesPerPixel) {
    tga::copySwapBlueRed(pixels, pixels, static_cast<std::size_t>(size), bytesPerPixel);
}

// A whole image's packets in file order, from a file (from byte `position` on) or from
// memory: decodeRle once.
inline std::int32_t decodeRleFile(unsigned char* pixels, std::int32_t imageSize,
                                  std::int32_t bytesPerPixel, tga::PlatformFile file,
                                  std::int64_t claimedSize, std::int64_t position) {
    unsigned char block[tga::READ_BLOCK];
    tga::Input in = tga::inputFromFile(file, claimedSize, block);
    tga::skipInput(in, static_cast<std::size_t>(position));
    tga::RleState state = {};
    return tga::decodeRle(pixels, imageSize, bytesPerPixel, in, state);
}

inline std::int32_t decodeRleMemory(unsigned char* pixels, std::int32_t imageSize,
                                    std::int32_t bytesPerPixel, const unsigned char* data,
                                    std::size_t size) {
    tga::Input in = tga::inputFromMemory(data, size);
    tga::RleState state = {};
    return tga::decodeRle(pixels, imageSize, bytesPerPixel, in, state);
}

} // namespace seam

#endif
