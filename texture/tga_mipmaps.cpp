// The mipmap chain of an upload: for every level, the bytes gluBuild2DMipmaps (GLU 9.0)
// hands to glTexImage2D for the same image in the same context, so that a texture made here
// is the one GLU would have made. Level 0 is the image itself when its sides are the powers
// of two GLU picks, else GLU's float box filter of it; each further level halves the last.
// Where GLU's filter reads past the image's last row or column, it reads the edge's own
// bytes here. Beside GLU's rule: chains averaged in linear light (sRGB textures) and chains
// from the image's own size, halved as the GL defines the levels.
#include "tga_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tga_simd.h" // the instruction sets, and the run-time SSSE3 check, of every kernel

// The box filter must round exactly as GLU's compiled code does: one rounding per multiply
// and per add. A build for a processor with fused multiply-add must not merge them.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace tga {

namespace {

// GLU's rounding to a power of two: down, unless the two highest bits are both set (from 3
// times a power of two on it goes up); 250 becomes 256, 160 becomes 128, 192 becomes 256.
int nearestPowerOfTwo(int value) {
    int power = 1;
    for (unsigned rest = static_cast<unsigned>(value); rest > 1; rest >>= 1) {
        if (rest == 3) {
            return power * 4;
        }
        power *= 2;
    }
    return power;
}

int log2Floor(int value) {
    int log = 0;
    while (value > 1) {
        value >>= 1;
        ++log;
    }
    return log;
}

int halfSide(int side) {
    return side > 1 ? side / 2 : 1;
}

std::size_t levelBytes(int width, int height, int bytesPerPixel) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(bytesPerPixel);
}

// ---- halving: every 2 x 2 block to one pixel, (a + b + c + d + 2) / 4 ----

// Output bytes [from, to) of one row pair, one at a time.
void halveBytesSingly(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      std::size_t from, std::size_t to, int bytesPerPixel) {
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t at = (i / bpp) * 2 * bpp + i % bpp;
        out[i] = static_cast<unsigned char>(
            (top[at] + top[at + bpp] + bottom[at] + bottom[at + bpp] + 2) / 4);
    }
}

#ifdef TGA_SSE2
// Rows of 1-byte pixels: 16 out of 32 a step. Returns the output bytes done.
std::size_t halveRow1(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      std::size_t outBytes) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i two = _mm_set1_epi16(2);
    std::size_t i = 0;
    for (; i + 16 <= outBytes; i += 16) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * i));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * i + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * i));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * i + 16));
        const __m128i sum0 =
            _mm_add_epi16(_mm_add_epi16(_mm_and_si128(t0, low), _mm_srli_epi16(t0, 8)),
                          _mm_add_epi16(_mm_and_si128(b0, low), _mm_srli_epi16(b0, 8)));
        const __m128i sum1 =
            _mm_add_epi16(_mm_add_epi16(_mm_and_si128(t1, low), _mm_srli_epi16(t1, 8)),
                          _mm_add_epi16(_mm_and_si128(b1, low), _mm_srli_epi16(b1, 8)));
        const __m128i avg0 = _mm_srli_epi16(_mm_add_epi16(sum0, two), 2);
        const __m128i avg1 = _mm_srli_epi16(_mm_add_epi16(sum1, two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(avg0, avg1));
    }
    return i;
}

// Rows of 4-byte pixels: 4 out of 8 a step.
std::size_t halveRow4(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                      std::size_t outBytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    // Pixels 0 and 1 of a register's four, added to 2 and 3: the pair sums of two pixels.
    const auto pairs = [&](const __m128i& a, const __m128i& b) {
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        return _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    };
    std::size_t i = 0;
    for (; i + 16 <= outBytes; i += 16) {
        const __m128i* t = reinterpret_cast<const __m128i*>(top + 2 * i);
        const __m128i* b = reinterpret_cast<const __m128i*>(bottom + 2 * i);
        const __m128i sum0 = pairs(_mm_loadu_si128(t), _mm_loadu_si128(b));
        const __m128i sum1 = pairs(_mm_loadu_si128(t + 1), _mm_loadu_si128(b + 1));
        const __m128i avg0 = _mm_srli_epi16(_mm_add_epi16(sum0, two), 2);
        const __m128i avg1 = _mm_srli_epi16(_mm_add_epi16(sum1, two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(avg0, avg1));
    }
    return i;
}
#endif

#ifdef TGA_SHUFFLE_EXCHANGE
// A 16-byte load of 3-byte pixels holds pairs (0, 1) and (2, 3): the bytes of the left and
// of the right pixel of each pair, as 16-bit lanes 0 to 5.
alignas(16) constexpr unsigned char leftOfPairs[16] = {0, 0x80, 1, 0x80, 2,    0x80, 6,    0x80,
                                                       7, 0x80, 8, 0x80, 0x80, 0x80, 0x80, 0x80};
alignas(16) constexpr unsigned char rightOfPairs[16] = {3,  0x80, 4,  0x80, 5,    0x80, 9,    0x80,
                                                        10, 0x80, 11, 0x80, 0x80, 0x80, 0x80, 0x80};
// Two results of 6 bytes each, from lanes 0-5 of two registers, into bytes 0-11.
alignas(16) constexpr unsigned char joinLow[16] = {0,    2,    4,    6,    8,    10,   0x80, 0x80,
                                                   0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
alignas(16) constexpr unsigned char joinHigh[16] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0,    2,
                                                    4,    6,    8,    10,   0x80, 0x80, 0x80, 0x80};

// One row pair's sums of pairs (0, 1) and (2, 3) of the 16 bytes at t and b, as 16-bit
// lanes 0 to 5: (a + b + c + d + 2) / 4.
__attribute__((target("ssse3"))) inline __m128i halvePairs3(const unsigned char* t,
                                                            const unsigned char* b) {
    const __m128i left = _mm_load_si128(reinterpret_cast<const __m128i*>(leftOfPairs));
    const __m128i right = _mm_load_si128(reinterpret_cast<const __m128i*>(rightOfPairs));
    const __m128i vt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_shuffle_epi8(vt, left), _mm_shuffle_epi8(vt, right)),
                      _mm_add_epi16(_mm_shuffle_epi8(vb, left), _mm_shuffle_epi8(vb, right)));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
}

// Rows of 3-byte pixels: 4 out (12 bytes) of 8 a step. Loads stay inside the rows given,
// stores inside out.
__attribute__((target("ssse3"))) std::size_t halveRow3(unsigned char* out, const unsigned char* top,
                                                       const unsigned char* bottom,
                                                       std::size_t outBytes) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(joinLow));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(joinHigh));
    std::size_t i = 0;
    // Each step reads input bytes [2i, 2i + 28) and writes output bytes [i, i + 16).
    for (; i + 16 <= outBytes && 2 * i + 28 <= 2 * outBytes; i += 12) {
        const __m128i first = halvePairs3(top + 2 * i, bottom + 2 * i);
        const __m128i second = halvePairs3(top + 2 * i + 12, bottom + 2 * i + 12);
        const __m128i joined =
            _mm_or_si128(_mm_shuffle_epi8(first, low), _mm_shuffle_epi8(second, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), joined);
    }
    return i;
}
#endif

// Halves a width x height image (both even) into out.
void halveImage(unsigned char* out, const unsigned char* in, int width, int height,
                int bytesPerPixel) {
    const std::size_t inRow = levelBytes(width, 1, bytesPerPixel);
    const std::size_t outRow = inRow / 2;
#ifdef TGA_SHUFFLE_EXCHANGE
    const bool shuffles = bytesPerPixel == 3 && processorHasSsse3();
#endif
    for (int y = 0; y + 1 < height; y += 2) {
        const unsigned char* top = in + static_cast<std::size_t>(y) * inRow;
        const unsigned char* bottom = top + inRow;
        unsigned char* row = out + static_cast<std::size_t>(y / 2) * outRow;
        std::size_t done = 0;
#ifdef TGA_SSE2
        if (bytesPerPixel == 1) {
            done = halveRow1(row, top, bottom, outRow);
        } else if (bytesPerPixel == 4) {
            done = halveRow4(row, top, bottom, outRow);
        }
#endif
#ifdef TGA_SHUFFLE_EXCHANGE
        if (shuffles) {
            done = halveRow3(row, top, bottom, outRow);
        }
#endif
        halveBytesSingly(row, top, bottom, done, outRow, bytesPerPixel);
    }
}

// A chain's last levels have one side 1: neighbours in the one row or column, (a + b) / 2.
void halveLine(unsigned char* out, const unsigned char* in, int length, int bytesPerPixel) {
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    const std::size_t outBytes = levelBytes(length / 2, 1, bytesPerPixel);
    for (std::size_t i = 0; i < outBytes; ++i) {
        const std::size_t at = (i / bpp) * 2 * bpp + i % bpp;
        out[i] = static_cast<unsigned char>((in[at] + in[at + bpp]) / 2);
    }
}

// GLU's halving of a level, 2-D or 1-D by its shape.
void halveLevel(unsigned char* out, const unsigned char* in, int width, int height,
                int bytesPerPixel) {
    if (width == 1 || height == 1) {
        halveLine(out, in, width * height, bytesPerPixel);
    } else {
        halveImage(out, in, width, height, bytesPerPixel);
    }
}

// ---- halving as the GL defines the levels: any size, rounded down, by area ----

// The input texels one output texel covers along a side, and their weights in units of
// 1 / tapDivisor(side): a side of 1 stays; an even side takes 2 texels alike; an odd side
// 2m + 1 into m takes 3, the outer two in part (m - x and x + 1 of 2m + 1, the middle m).
struct Taps {
    int first;
    int count;
    unsigned weight[3];
};

unsigned tapDivisor(int side) {
    return side == 1 ? 1u : side % 2 == 0 ? 2u : static_cast<unsigned>(side);
}

Taps tapsAt(int side, int out) {
    if (side == 1) {
        return Taps{0, 1, {1, 0, 0}};
    }
    if (side % 2 == 0) {
        return Taps{2 * out, 2, {1, 1, 0}};
    }
    const unsigned half = static_cast<unsigned>(side / 2);
    const unsigned x = static_cast<unsigned>(out);
    return Taps{2 * out, 3, {half - x, half, x + 1}};
}

// width x height into halfSide(width) x halfSide(height), each texel the area-weighted mean
// of those it covers, rounded to nearest; with Linear, red, green and blue averaged in linear
// light (their sRGB bytes decoded, the mean encoded), alpha as it is.
// Both sides even, in linear light: each texel the mean of a 2 x 2 block, the common case
// (every level of a power-of-two image), without reduceLevel's weights.
template <std::size_t bpp>
void halveLinearWith(unsigned char* out, const unsigned char* in, int width, int height) {
    const SrgbTables& srgb = srgbTables();
    const std::uint32_t* linear = srgb.toLinear24;
    const std::size_t inRow = levelBytes(width, 1, static_cast<int>(bpp));
    for (int y = 0; y < height / 2; ++y) {
        const unsigned char* top = in + 2 * static_cast<std::size_t>(y) * inRow;
        const unsigned char* bottom = top + inRow;
        unsigned char* to = out + static_cast<std::size_t>(y) * (inRow / 2);
        for (int x = 0; x < width / 2; ++x, top += 2 * bpp, bottom += 2 * bpp, to += bpp) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t sum = linear[top[k]] + linear[top[k + bpp]] +
                                          linear[bottom[k]] + linear[bottom[k + bpp]];
                to[k] = sumOfFourToSrgb(srgb, sum);
            }
            if (bpp == 4) {
                to[3] =
                    static_cast<unsigned char>((top[3] + top[7] + bottom[3] + bottom[7] + 2) / 4);
            }
        }
    }
}

void halveLinear(unsigned char* out, const unsigned char* in, int width, int height,
                 int bytesPerPixel) {
    if (bytesPerPixel == 4) {
        halveLinearWith<4>(out, in, width, height);
    } else {
        halveLinearWith<3>(out, in, width, height);
    }
}

template <bool Linear>
void reduceLevel(unsigned char* out, const unsigned char* in, int width, int height,
                 int bytesPerPixel) {
    if (Linear && bytesPerPixel >= 3 && width % 2 == 0 && height % 2 == 0) {
        halveLinear(out, in, width, height, bytesPerPixel);
        return;
    }
    const int outWidth = halfSide(width);
    const int outHeight = halfSide(height);
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    const std::size_t inRow = levelBytes(width, 1, bytesPerPixel);
    const std::uint64_t divisor = std::uint64_t{tapDivisor(width)} * tapDivisor(height);
    const float floatDivisor = static_cast<float>(divisor);
    const int colour = Linear && bytesPerPixel >= 3 ? 3 : 0; // channels in linear light
    const SrgbTables& srgb = srgbTables();
    for (int y = 0; y < outHeight; ++y) {
        const Taps ty = tapsAt(height, y);
        for (int x = 0; x < outWidth; ++x) {
            const Taps tx = tapsAt(width, x);
            const unsigned char* corner = in + static_cast<std::size_t>(ty.first) * inRow +
                                          static_cast<std::size_t>(tx.first) * bpp;
            unsigned char* to = out + (static_cast<std::size_t>(y) * outWidth + x) * bpp;
            for (int k = 0; k < bytesPerPixel; ++k) {
                if (k < colour) {
                    float sum = 0;
                    for (int j = 0; j < ty.count; ++j) {
                        for (int i = 0; i < tx.count; ++i) {
                            sum += static_cast<float>(ty.weight[j] * tx.weight[i]) *
                                   srgb.toLinear[corner[j * inRow + i * bpp + k]];
                        }
                    }
                    to[k] = linearToSrgb(srgb, sum / floatDivisor);
                } else {
                    std::uint64_t sum = 0;
                    for (int j = 0; j < ty.count; ++j) {
                        for (int i = 0; i < tx.count; ++i) {
                            sum += std::uint64_t{ty.weight[j] * tx.weight[i]} *
                                   corner[j * inRow + i * bpp + k];
                        }
                    }
                    to[k] = static_cast<unsigned char>((sum + divisor / 2) / divisor);
                }
            }
        }
    }
}

// The next level under the chain's options.
void reduceByOptions(unsigned char* out, const unsigned char* in, int width, int height,
                     int bytesPerPixel, unsigned options) {
    if (options & CHAIN_LINEAR_LIGHT) {
        reduceLevel<true>(out, in, width, height, bytesPerPixel);
    } else if (options == 0) {
        halveLevel(out, in, width, height, bytesPerPixel);
    } else if (width % 2 == 0 && height % 2 == 0) {
        halveImage(out, in, width, height, bytesPerPixel); // (a + b + c + d + 2) / 4: the same
    } else {
        reduceLevel<false>(out, in, width, height, bytesPerPixel);
    }
}

// ---- the box filter to other sizes (GLU's scale_internal_ubyte) ----

// Where an output column's (or row's) box starts and ends in input pixels, as GLU walks
// them: whole part and fraction, each end the last one's start plus the ratio, summed in
// single precision with a carry once the fraction passes 1.
struct BoxSpan {
    int low;
    int high;
    float lowFraction;
    float highFraction;
};

struct BoxWalk {
    int whole;
    float fraction;
    BoxSpan span;
};

BoxWalk startWalk(float ratio) {
    const int whole = static_cast<int>(ratio); // floor: the ratio is above 0
    const float fraction = ratio - static_cast<float>(whole);
    return BoxWalk{whole, fraction, BoxSpan{0, whole, 0.0f, fraction}};
}

void stepWalk(BoxWalk& walk) {
    walk.span.low = walk.span.high;
    walk.span.lowFraction = walk.span.highFraction;
    walk.span.high += walk.whole;
    walk.span.highFraction += walk.fraction;
    if (walk.span.highFraction > 1) {
        walk.span.highFraction -= 1.0f;
        walk.span.high++;
    }
}

// A column's box with the weights GLU multiplies by: 1 - the start's fraction, the end's
// fraction, and their difference for a box inside one input column.
struct ColumnBox {
    int low;
    int high;
    float lowWeight;
    float highWeight;
    float within;
};

// Four components of one pixel in float, each lane computed as GLU computes it; a missing
// component or pixel is 0. The portable type and the SSE2 one do the same per lane.
struct PlainPixel {
    float c[4];
};

struct PlainOps {
    using Pixel = PlainPixel;
    static Pixel zero() { return Pixel{{0, 0, 0, 0}}; }
    static Pixel load(const unsigned char* at, std::size_t bytes) {
        Pixel p = zero();
        for (std::size_t k = 0; k < bytes; ++k) {
            p.c[k] = static_cast<float>(at[k]);
        }
        return p;
    }
    static Pixel mul(Pixel a, float w) {
        for (float& c : a.c) {
            c = c * w;
        }
        return a;
    }
    static Pixel add(Pixel a, Pixel b) {
        for (int k = 0; k < 4; ++k) {
            a.c[k] = a.c[k] + b.c[k];
        }
        return a;
    }
    static void store(unsigned char* at, Pixel total, float area, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            at[k] = static_cast<unsigned char>(static_cast<int>(total.c[k] / area));
        }
    }
};

#ifdef TGA_SSE2
struct SseOps {
    using Pixel = __m128;
    static Pixel zero() { return _mm_setzero_ps(); }
    static Pixel fromInt(int bits) {
        const __m128i z = _mm_setzero_si128();
        const __m128i bytes = _mm_cvtsi32_si128(bits);
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, z), z));
    }
    static Pixel load(const unsigned char* at, std::size_t bytes) {
        int bits = 0;
        std::memcpy(&bits, at, bytes);
        return fromInt(bits);
    }
    static Pixel mul(Pixel a, float w) { return _mm_mul_ps(a, _mm_set1_ps(w)); }
    static Pixel add(Pixel a, Pixel b) { return _mm_add_ps(a, b); }
    static void store(unsigned char* at, Pixel total, float area, int bytes) {
        const __m128i whole = _mm_cvttps_epi32(_mm_div_ps(total, _mm_set1_ps(area)));
        // Truncated to a byte as a conversion to unsigned char does: the low 8 bits.
        const __m128i masked = _mm_and_si128(whole, _mm_set1_epi32(0xFF));
        const int packed = _mm_cvtsi128_si32(
            _mm_packus_epi16(_mm_packs_epi32(masked, masked), _mm_setzero_si128()));
        std::memcpy(at, &packed, static_cast<std::size_t>(bytes));
    }
};
#endif

#ifdef TGA_SSE2
struct LinearOps : SseOps {
    // 4 bytes (a 3-byte pixel and a spare one, never stored), or fewer at the image's end.
    static Pixel load(const unsigned char* at, std::size_t bytes) {
        const float* linear = srgbTables().toLinear;
        unsigned char b[4] = {0, 0, 0, 0};
        std::memcpy(b, at, bytes);
        return _mm_setr_ps(linear[b[0]], linear[b[1]], linear[b[2]], static_cast<float>(b[3]));
    }
    // storeLinearMean with linearToSrgb's clamp and bucket done on the three colour lanes at
    // once. The value is never below its bucket's byte (the bucket's start is exact in
    // float, and so is the index's product), so of linearToSrgb's two compares the upward
    // one alone can move it: the same bytes.
    static void store(unsigned char* at, Pixel total, float area, int bytes) {
        const SrgbTables& srgb = srgbTables();
        const __m128 mean = _mm_div_ps(total, _mm_set1_ps(area));
        // max then min takes 0 for NaN and keeps 0 to 1 as linearToSrgb's compares do.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(mean, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        alignas(16) float value[4];
        alignas(16) int bucket[4];
        _mm_store_ps(value, clamped);
        _mm_store_si128(reinterpret_cast<__m128i*>(bucket),
                        _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(SRGB_BUCKETS))));
        for (int k = 0; k < 3; ++k) {
            const int b = srgb.bucketStart[bucket[k]];
            at[k] = static_cast<unsigned char>(b + (value[k] >= srgb.threshold[b + 1]));
        }
        if (bytes == 4) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, mean);
            at[3] = static_cast<unsigned char>(std::min(255.0f, lanes[3] + 0.5f));
        }
    }
};
#else
// GLU's sums on the linear values of sRGB colour (alpha as it is), stored as the sRGB byte
// nearest to the mean and alpha rounded to nearest.
void storeLinearMean(unsigned char* at, const float* mean, int bytes) {
    const SrgbTables& srgb = srgbTables();
    for (int k = 0; k < bytes; ++k) {
        at[k] = k < 3 ? linearToSrgb(srgb, mean[k])
                      : static_cast<unsigned char>(std::min(255.0f, mean[k] + 0.5f));
    }
}

struct LinearOps : PlainOps {
    static Pixel load(const unsigned char* at, std::size_t bytes) {
        const float* linear = srgbTables().toLinear;
        Pixel p = zero();
        for (std::size_t k = 0; k < bytes; ++k) {
            p.c[k] = k < 3 ? linear[at[k]] : static_cast<float>(at[k]);
        }
        return p;
    }
    static void store(unsigned char* at, Pixel total, float area, int bytes) {
        float mean[4];
        for (int k = 0; k < 4; ++k) {
            mean[k] = total.c[k] / area;
        }
        storeLinearMean(at, mean, bytes);
    }
};
#endif

// The image being filtered, read as GLU reads it: pixel (x, y) at byte y * row + x * bpp,
// so an x one past a row's end is the next row's first pixel. Past the image's end (its last
// row's pixels beyond the last column, rows below the last), where GLU reads whatever follows
// the caller's buffer, the edge's own pixel is read: the last row's, at x or the last column.
template <class Ops, int Bpp> struct Source {
    const unsigned char* pixels;
    std::size_t row;
    std::size_t size;
    int width;
    int height;

    typename Ops::Pixel at(int x, int y) const {
        std::size_t offset = static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * Bpp;
        if (offset >= size) {
            offset = static_cast<std::size_t>(height - 1) * row +
                     static_cast<std::size_t>(std::min(x, width - 1)) * Bpp;
        }
        // A 4-byte load of a 3-byte pixel reads one spare byte, never used.
        constexpr std::size_t LOAD = Bpp == 3 ? 4 : Bpp;
        if (offset + LOAD <= size) {
            return Ops::load(pixels + offset, LOAD);
        }
        return Ops::load(pixels + offset, size - offset);
    }
};

// One output pixel: the sums in GLU's order (the box's first row, its last row, the left and
// right columns between them, then the inside), divided by the box's area.
template <class Ops, class In>
typename Ops::Pixel boxPixel(const In& in, const ColumnBox& col, const BoxSpan& rows,
                             float topWeight) {
    using Pixel = typename Ops::Pixel;
    Pixel total = Ops::zero();
    const int lowY = rows.low;
    const int highY = rows.high;
    if (highY > lowY && col.high > col.low) {
        float yWeight = topWeight;
        total = Ops::add(total, Ops::mul(in.at(col.low, lowY), yWeight * col.lowWeight));
        for (int x = col.low + 1; x < col.high; ++x) {
            total = Ops::add(total, Ops::mul(in.at(x, lowY), yWeight));
        }
        total = Ops::add(total, Ops::mul(in.at(col.high, lowY), yWeight * col.highWeight));
        yWeight = rows.highFraction;
        total = Ops::add(total, Ops::mul(in.at(col.low, highY), yWeight * col.lowWeight));
        for (int x = col.low + 1; x < col.high; ++x) {
            total = Ops::add(total, Ops::mul(in.at(x, highY), yWeight));
        }
        total = Ops::add(total, Ops::mul(in.at(col.high, highY), yWeight * col.highWeight));
        // GLU's walk down the two side columns moves one pixel right on every row it adds.
        for (int y = lowY + 1, shift = 0; y < highY; ++y, ++shift) {
            total = Ops::add(total, Ops::add(Ops::mul(in.at(col.low + shift, y), col.lowWeight),
                                             Ops::mul(in.at(col.high + shift, y), col.highWeight)));
        }
        for (int y = lowY + 1; y < highY; ++y) {
            for (int x = col.low + 1; x < col.high; ++x) {
                total = Ops::add(total, in.at(x, y));
            }
        }
    } else if (highY > lowY) {
        const float xWeight = col.within;
        total = Ops::add(total, Ops::mul(in.at(col.low, lowY), topWeight * xWeight));
        for (int y = lowY + 1; y < highY; ++y) {
            total = Ops::add(total, Ops::mul(in.at(col.low, y), xWeight));
        }
        total = Ops::add(total, Ops::mul(in.at(col.low, highY), xWeight * rows.highFraction));
    } else if (col.high > col.low) {
        const float yWeight = rows.highFraction - rows.lowFraction;
        total = Ops::add(total, Ops::mul(in.at(col.low, lowY), col.lowWeight * yWeight));
        for (int x = col.low + 1; x < col.high; ++x) {
            total = Ops::add(total, Ops::mul(in.at(x, lowY), yWeight));
        }
        total = Ops::add(total, Ops::mul(in.at(col.high, lowY), yWeight * col.highWeight));
    } else {
        const float weight = (rows.highFraction - rows.lowFraction) * col.within;
        total = Ops::add(total, Ops::mul(in.at(col.low, lowY), weight));
    }
    return total;
}

template <class Ops, int Bpp>
void scaleImageWith(unsigned char* out, int outWidth, int outHeight, const unsigned char* in,
                    int inWidth, int inHeight, const ColumnBox* columns, float area,
                    float rowRatio) {
    const Source<Ops, Bpp> source{in, levelBytes(inWidth, 1, Bpp),
                                  levelBytes(inWidth, inHeight, Bpp), inWidth, inHeight};
    BoxWalk rows = startWalk(rowRatio);
    for (int y = 0; y < outHeight; ++y) {
        // GLU moves a box's end past the last row back onto it and keeps the fraction, which
        // leaves the last row of an image scaled only in width with no weight at all (zero, a
        // black line). The box is kept whole here and its rows past the image read the last.
        const float topWeight = 1 - rows.span.lowFraction;
        unsigned char* row = out + levelBytes(outWidth, y, Bpp);
        for (int x = 0; x < outWidth; ++x) {
            Ops::store(row + x * Bpp, boxPixel<Ops>(source, columns[x], rows.span, topWeight), area,
                       Bpp);
        }
        stepWalk(rows);
    }
}

// The image in linear light, a band of rows at a time, for the box filter, which reads each
// pixel about four times: each pixel converted once, by the very load the reads would make,
// and kept at its place in the image, so that a read past a row's end finds the next row's
// first pixel as in the bytes. Reads outside the band (and all of them when no band could be
// had) load from the bytes: the values are the same either way.
template <class Ops, int Bpp> struct BandSource {
    using Pixel = typename Ops::Pixel;
    Source<Ops, Bpp> image;
    Pixel* band;  // rows [first, first + rows) of the image, or null
    int capacity; // rows the band can hold
    int first;
    int rows;

    Pixel at(int x, int y) const {
        const std::size_t width = static_cast<std::size_t>(image.width);
        const std::size_t index =
            static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x) -
            static_cast<std::size_t>(first) * width; // wraps past the band when before it
        if (index < static_cast<std::size_t>(rows) * width) {
            return band[index];
        }
        return image.at(x, y);
    }

    // Makes rows [low, high] (high clamped to the last row) the band's, keeping those it has.
    void cover(int low, int high) {
        high = std::min(high, image.height - 1);
        if (band == nullptr || (low >= first && high < first + rows) || high - low + 1 > capacity) {
            return;
        }
        const std::size_t width = static_cast<std::size_t>(image.width);
        const int kept = low >= first && low < first + rows ? first + rows - low : 0;
        if (kept > 0) {
            std::memmove(band, band + static_cast<std::size_t>(low - first) * width,
                         static_cast<std::size_t>(kept) * width * sizeof(Pixel));
        }
        first = low;
        rows = std::min(capacity, image.height - low);
        // The load image.at would make: 4 bytes for a 3-byte pixel wherever the image has them.
        constexpr std::size_t LOAD = Bpp == 3 ? 4 : Bpp;
        for (int y = low + kept; y < low + rows; ++y) {
            Pixel* to = band + static_cast<std::size_t>(y - low) * width;
            const unsigned char* from = image.pixels + static_cast<std::size_t>(y) * image.row;
            const std::size_t left = image.size - static_cast<std::size_t>(y) * image.row;
            const std::size_t whole =
                left >= LOAD ? std::min<std::size_t>(width, (left - LOAD) / Bpp + 1) : 0;
            for (std::size_t x = 0; x < whole; ++x) {
                to[x] = Ops::load(from + x * Bpp, LOAD);
            }
            for (std::size_t x = whole; x < width; ++x) {
                to[x] = image.at(static_cast<int>(x), y);
            }
        }
    }
};

// GLU's filter on linear values (LinearOps) through a band of converted rows: rows ratio + 3
// (a box's rows and the one its last column's read may run into) and a few more, so that the
// band moves every few output rows.
template <class Ops, int Bpp>
void scaleLinearWith(unsigned char* out, int outWidth, int outHeight, const unsigned char* in,
                     int inWidth, int inHeight, const ColumnBox* columns, float area,
                     float rowRatio) {
    using Pixel = typename Ops::Pixel;
    const int capacity = std::min(inHeight, static_cast<int>(rowRatio) + 3 + 8);
    const std::size_t bandBytes =
        sizeof(Pixel) * static_cast<std::size_t>(capacity) * static_cast<std::size_t>(inWidth);
    void* memory = std::malloc(bandBytes + alignof(Pixel));
    Pixel* band = nullptr;
    if (memory != nullptr) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(memory);
        const std::uintptr_t align = alignof(Pixel);
        band = reinterpret_cast<Pixel*>((at + align - 1) / align * align);
    }
    BandSource<Ops, Bpp> source{
        {in, levelBytes(inWidth, 1, Bpp), levelBytes(inWidth, inHeight, Bpp), inWidth, inHeight},
        band,
        capacity,
        0,
        0};
    BoxWalk rows = startWalk(rowRatio);
    for (int y = 0; y < outHeight; ++y) {
        source.cover(rows.span.low, rows.span.high + 1);
        const float topWeight = 1 - rows.span.lowFraction; // as in scaleImageWith
        unsigned char* row = out + levelBytes(outWidth, y, Bpp);
        for (int x = 0; x < outWidth; ++x) {
            Ops::store(row + x * Bpp, boxPixel<Ops>(source, columns[x], rows.span, topWeight), area,
                       Bpp);
        }
        stepWalk(rows);
    }
    std::free(memory);
}

// The colour depths' filters: straight from the bytes, or through a band in linear light.
struct DirectScale {
    template <class Ops, int Bpp>
    static void with(unsigned char* out, int outWidth, int outHeight, const unsigned char* in,
                     int inWidth, int inHeight, const ColumnBox* columns, float area,
                     float rowRatio) {
        scaleImageWith<Ops, Bpp>(out, outWidth, outHeight, in, inWidth, inHeight, columns, area,
                                 rowRatio);
    }
};

struct BandScale {
    template <class Ops, int Bpp>
    static void with(unsigned char* out, int outWidth, int outHeight, const unsigned char* in,
                     int inWidth, int inHeight, const ColumnBox* columns, float area,
                     float rowRatio) {
        scaleLinearWith<Ops, Bpp>(out, outWidth, outHeight, in, inWidth, inHeight, columns, area,
                                  rowRatio);
    }
};

template <class Ops, class Scale>
void scaleImageDepth(unsigned char* out, int outWidth, int outHeight, const unsigned char* in,
                     int inWidth, int inHeight, int bytesPerPixel, const ColumnBox* columns,
                     float area, float rowRatio) {
    switch (bytesPerPixel) {
    case 1:
        scaleImageWith<PlainOps, 1>(out, outWidth, outHeight, in, inWidth, inHeight, columns, area,
                                    rowRatio);
        break;
    case 2: // luminance with alpha
        scaleImageWith<PlainOps, 2>(out, outWidth, outHeight, in, inWidth, inHeight, columns, area,
                                    rowRatio);
        break;
    case 3:
        Scale::template with<Ops, 3>(out, outWidth, outHeight, in, inWidth, inHeight, columns, area,
                                     rowRatio);
        break;
    default:
        Scale::template with<Ops, 4>(out, outWidth, outHeight, in, inWidth, inHeight, columns, area,
                                     rowRatio);
        break;
    }
}

// GLU's scale_internal_ubyte from inWidth x inHeight to outWidth x outHeight, or with
// linearLight its sums in linear light; columns holds outWidth entries of scratch.
void scaleImage(unsigned char* out, int outWidth, int outHeight, const unsigned char* in,
                int inWidth, int inHeight, int bytesPerPixel, ColumnBox* columns,
                bool linearLight) {
    if (inWidth == 2 * outWidth && inHeight == 2 * outHeight) {
        if (linearLight) {
            reduceLevel<true>(out, in, inWidth, inHeight, bytesPerPixel);
        } else {
            halveLevel(out, in, inWidth, inHeight, bytesPerPixel);
        }
        return;
    }
    const float rowRatio = static_cast<float>(inHeight) / static_cast<float>(outHeight);
    const float columnRatio = static_cast<float>(inWidth) / static_cast<float>(outWidth);
    const float area = columnRatio * rowRatio;
    BoxWalk walk = startWalk(columnRatio);
    for (int x = 0; x < outWidth; ++x) {
        const BoxSpan& s = walk.span;
        columns[x] = ColumnBox{s.low, s.high, 1 - s.lowFraction, s.highFraction,
                               s.highFraction - s.lowFraction};
        stepWalk(walk);
    }
    if (linearLight) {
        scaleImageDepth<LinearOps, BandScale>(out, outWidth, outHeight, in, inWidth, inHeight,
                                              bytesPerPixel, columns, area, rowRatio);
        return;
    }
#ifdef TGA_SSE2
    scaleImageDepth<SseOps, DirectScale>(out, outWidth, outHeight, in, inWidth, inHeight,
                                         bytesPerPixel, columns, area, rowRatio);
#else
    scaleImageDepth<PlainOps, DirectScale>(out, outWidth, outHeight, in, inWidth, inHeight,
                                           bytesPerPixel, columns, area, rowRatio);
#endif
}

} // namespace

void mipmapBaseSize(const GlContext& gl, GLint internalFormat, GLenum format, int width, int height,
                    int* baseWidth, int* baseHeight) {
    int w = nearestPowerOfTwo(width);
    int h = nearestPowerOfTwo(height);
    if (gl.proxies) {
        // Does level 1, and so the whole chain, fit? Halve both sides until it does.
        for (;;) {
            const int w1 = halfSide(w);
            const int h1 = halfSide(h);
            gl.f.texImage2D(GL_PROXY_TEXTURE_2D, 1, internalFormat, w1, h1, 0, format,
                            GL_UNSIGNED_BYTE, nullptr);
            GLint proxyWidth = 0;
            gl.f.getTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &proxyWidth);
            if (proxyWidth != 0) {
                *baseWidth = w;
                *baseHeight = h;
                return;
            }
            if (w == 1 && h == 1) {
                break; // not even 1 x 1: GLU falls back to the maximum size
            }
            w = w1;
            h = h1;
        }
    }
    *baseWidth = std::min(nearestPowerOfTwo(width), static_cast<int>(gl.maxTextureSize));
    *baseHeight = std::min(nearestPowerOfTwo(height), static_cast<int>(gl.maxTextureSize));
}

int beginMipmapChain(MipmapChain* chain, const unsigned char* pixels, int width, int height,
                     int bytesPerPixel, int baseWidth, int baseHeight, unsigned options) {
    *chain = MipmapChain{};
    if (bytesPerPixel < 3) {
        options &= ~CHAIN_LINEAR_LIGHT; // one grey byte is linear
    }
    if (options & CHAIN_OWN_SIZE) {
        baseWidth = width;
        baseHeight = height;
    }
    chain->bytesPerPixel = bytesPerPixel;
    chain->options = options;
    chain->lastLevel = std::max(log2Floor(baseWidth), log2Floor(baseHeight));
    const bool scaled = width != baseWidth || height != baseHeight;
    // Two levels at a time: the one at hand and the next, made from it. They take turns in
    // two parts, each as large as the first level it holds.
    int firstWidth = baseWidth;
    int firstHeight = baseHeight;
    if (!scaled) {
        firstWidth = halfSide(baseWidth);
        firstHeight = halfSide(baseHeight);
    }
    std::size_t parts[2] = {0, 0};
    if (scaled || chain->lastLevel > 0) {
        parts[0] = levelBytes(firstWidth, firstHeight, bytesPerPixel);
    }
    if (chain->lastLevel > (scaled ? 0 : 1)) {
        parts[1] = levelBytes(halfSide(firstWidth), halfSide(firstHeight), bytesPerPixel);
    }
    // The column boxes of the filter first, where malloc's alignment holds for them.
    const std::size_t columns =
        scaled ? sizeof(ColumnBox) * static_cast<std::size_t>(baseWidth) : 0;
    const std::size_t total = columns + parts[0] + parts[1];
    if (total > 0) {
        chain->buffer = static_cast<unsigned char*>(std::malloc(total));
        if (chain->buffer == nullptr) {
            return 0;
        }
    }
    if (chain->buffer != nullptr) {
        chain->parts[0] = chain->buffer + columns;
        chain->parts[1] = chain->parts[0] + parts[0];
    }
    chain->width = baseWidth;
    chain->height = baseHeight;
    if (scaled) {
        ColumnBox* boxes = reinterpret_cast<ColumnBox*>(chain->buffer);
        scaleImage(chain->parts[0], baseWidth, baseHeight, pixels, width, height, bytesPerPixel,
                   boxes, (options & CHAIN_LINEAR_LIGHT) != 0);
        chain->pixels = chain->parts[0];
        chain->part = 0;
    } else {
        chain->pixels = pixels;
        chain->part = 1; // the next level goes into part 0
    }
    return 1;
}

int nextMipmapLevel(MipmapChain* chain) {
    if (chain->level >= chain->lastLevel) {
        return 0;
    }
    const int part = 1 - chain->part;
    unsigned char* out = chain->parts[part];
    reduceByOptions(out, chain->pixels, chain->width, chain->height, chain->bytesPerPixel,
                    chain->options);
    chain->width = halfSide(chain->width);
    chain->height = halfSide(chain->height);
    chain->pixels = out;
    chain->part = part;
    chain->level++;
    return 1;
}

void endMipmapChain(MipmapChain* chain) {
    std::free(chain->buffer);
    *chain = MipmapChain{};
}

int uploadMipmaps(const GlContext& gl, const UploadFormat& how, const unsigned char* pixels,
                  int width, int height, int bytesPerPixel, unsigned options) {
    int baseWidth = width;
    int baseHeight = height;
    if (!(options & CHAIN_OWN_SIZE)) {
        mipmapBaseSize(gl, how.internalFormat, how.format, width, height, &baseWidth, &baseHeight);
    }
    MipmapChain chain;
    if (!beginMipmapChain(&chain, pixels, width, height, bytesPerPixel, baseWidth, baseHeight,
                          options)) {
        return 0; // as GLU does without the memory: no level uploaded
    }
    int uploaded = 1;
    do {
        uploaded = uploadLevel(gl, how, chain.level, chain.width, chain.height, chain.pixels);
    } while (uploaded && nextMipmapLevel(&chain));
    endMipmapChain(&chain);
    return uploaded;
}

} // namespace tga
