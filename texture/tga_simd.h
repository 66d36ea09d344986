// The instruction sets the pixel kernels (tga_exchange.cpp, tga_rle.cpp) and the mipmap
// chain (tga_mipmaps.cpp) build for, and the run-time check that picks their SSSE3 tier:
// one decision for all of them.
#ifndef TGA_SIMD_H
#define TGA_SIMD_H

// TGA_PLAIN_KERNELS builds only the portable code, as for a processor without these
// instructions; the tests build the kernels that way too, so that code is held as well.
#if defined(__SSE2__) && !defined(TGA_PLAIN_KERNELS)
#define TGA_SSE2 1
#include <emmintrin.h>
#endif
// Byte shuffles for 3-byte pixels and short packets, chosen at run time on x86 processors
// that have SSSE3 (the build targets plain SSE2, which every SSSE3 processor has).
#if defined(TGA_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TGA_SHUFFLE_EXCHANGE 1
#include <tmmintrin.h>

namespace tga {

// Whether this processor has SSSE3 (tga_exchange.cpp).
bool processorHasSsse3();

} // namespace tga
#endif

#endif
