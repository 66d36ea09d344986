// The blue/red exchange of uncompressed colour and the reversal of right-to-left rows, in
// one copy from the file's rows to their place: bytes 0 and 2 of every 3- or 4-byte pixel
// change places (blue-green-red becomes red-green-blue), and a right-to-left row comes out
// last pixel first. Which tier runs, and what it buys on 2048 x 2048 images:
//   3-byte pixels  byte shuffles, 16 pixels a step, where the processor has SSSE3 (asked at
//                  run time; the build targets SSE2); else four pixels a step in plain code.
//                  Copy with the exchange: 0.44 ms, plain 2.9 ms.
//   4-byte pixels  one byte shuffle a register (four pixels) with SSSE3: half the time of
//                  SSE2's six shifts and masks on rows in cache, which run where SSSE3 is
//                  missing; else plain code. 0.76 ms with SSE2, plain 2.5 ms.
//   1-byte pixels  memcpy; reversed sixteen a register, by one shuffle with SSSE3.
//   reversal       the same steps with the pixels taken last first (copyReversed): as
//                  fast as the exchange alone from rows in cache, or with the next row
//                  prefetched (prefetchPixels). Before, the exchange and then three memcpy
//                  calls a pixel pair: 9.3 ms (24-bit).
//   bypassCache    streaming stores, for large images: from rows read or decoded into a
//                  buffer that stays in cache, each destination byte is written once and
//                  never read in. The caller fences once a load (fenceBypassingStores), not
//                  each call: a fence waits for every store in flight, which a row at a time
//                  paid 2048 times a load.
// The SSSE3 steps are written out register by register: they run as fast built with -O2,
// as distributions build, as with -O3 (scripts/bench.sh --O2 holds that).
// The figures: the kernels alone on the benchmark's pictures, best of 15, built with and
// without TGA_PLAIN_KERNELS (which builds the plain code alone); the benchmark's origin
// ratios (loadTga top-left and bottom-right against bottom-left) track what they give a
// load. Nothing is read or written outside the buffers given.
#include "tga_kernels.h"
#include "tga_simd.h"

#include <cstdint>
#include <cstring>

namespace tga {

namespace {

#ifdef TGA_SHUFFLE_EXCHANGE
// What a shuffle of 16 3-byte pixels (48 bytes, three registers) does: the exchange keeps
// each pixel where it is and swaps its bytes 0 and 2; the reversal also takes the pixels
// last first; the plain reversal keeps each pixel's bytes in order.
enum ShuffleKind { EXCHANGE, REVERSE_EXCHANGE, REVERSE };

// Which of the 48 input bytes output byte j takes.
constexpr int shuffleSource(ShuffleKind kind, int j) {
    const int pixel = kind == EXCHANGE ? j / 3 : 15 - j / 3;
    const int byte = kind == REVERSE ? j % 3 : 2 - j % 3;
    return 3 * pixel + byte;
}

// at[out][in]: where output register `out` takes each byte from input register `in`; 0x80
// takes nothing. uses[out][in]: whether it takes any.
struct ShuffleMasks {
    alignas(16) unsigned char at[3][3][16];
    bool uses[3][3];
};

constexpr ShuffleMasks makeShuffleMasks(ShuffleKind kind) {
    ShuffleMasks masks = {};
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            for (int k = 0; k < 16; ++k) {
                const int source = shuffleSource(kind, 16 * out + k) - 16 * in;
                const bool taken = source >= 0 && source < 16;
                masks.at[out][in][k] = static_cast<unsigned char>(taken ? source : 0x80);
                masks.uses[out][in] = masks.uses[out][in] || taken;
            }
        }
    }
    return masks;
}

// Built at compile time: rows are exchanged one call each, and building these per call
// cost a fifth of a 2048-pixel row.
template <ShuffleKind Kind> constexpr ShuffleMasks shuffleMasks = makeShuffleMasks(Kind);

// The bytes output register Out takes from input register In (none where it takes none).
template <ShuffleKind Kind, int Out, int In>
__attribute__((target("ssse3"), always_inline)) inline __m128i takeBytes(__m128i value) {
    if constexpr (shuffleMasks<Kind>.uses[Out][In]) {
        return _mm_shuffle_epi8(value, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                           shuffleMasks<Kind>.at[Out][In])));
    } else {
        return _mm_setzero_si128();
    }
}

// Output register Out of 16 pixels, gathered from the two or three input registers that
// hold its bytes. Written out, not as loops over the registers: GCC at -O2 left such loops
// rolled, with the masks and registers in arrays on the stack (a 24-bit right-to-left row
// at 7 times its -O3 time).
template <ShuffleKind Kind, int Out>
__attribute__((target("ssse3"), always_inline)) inline __m128i gather(__m128i v0, __m128i v1,
                                                                      __m128i v2) {
    return _mm_or_si128(_mm_or_si128(takeBytes<Kind, Out, 0>(v0), takeBytes<Kind, Out, 1>(v1)),
                        takeBytes<Kind, Out, 2>(v2));
}

// 3-byte pixels, sixteen (48 bytes) a step, from output byte `done` on, into `to` (which
// may be `from` for the exchange, whose loads come before its stores); returns where the
// steps stopped. The reversing kinds take the input from its end down.
template <ShuffleKind Kind, bool Streaming>
__attribute__((target("ssse3"))) std::size_t
copyShuffled3(unsigned char* to, const unsigned char* from, std::size_t size, std::size_t done) {
    for (; done + 48 <= size; done += 48) {
        const unsigned char* source = Kind == EXCHANGE ? from + done : from + size - done - 48;
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
        __m128i* at = reinterpret_cast<__m128i*>(to + done);
        const __m128i o0 = gather<Kind, 0>(v0, v1, v2);
        const __m128i o1 = gather<Kind, 1>(v0, v1, v2);
        const __m128i o2 = gather<Kind, 2>(v0, v1, v2);
        if (Streaming) {
            _mm_stream_si128(at, o0);
            _mm_stream_si128(at + 1, o1);
            _mm_stream_si128(at + 2, o2);
        } else {
            _mm_storeu_si128(at, o0);
            _mm_storeu_si128(at + 1, o1);
            _mm_storeu_si128(at + 2, o2);
        }
    }
    return done;
}

// One register's shuffle for 4- and 1-byte pixels: bytes 0 and 2 of each 4-byte pixel
// exchanged, the pixels taken last first, or both.
struct RegisterMask {
    alignas(16) unsigned char at[16];
};

constexpr RegisterMask makeRegisterMask(int bytesPerPixel, bool reverse, bool exchange) {
    RegisterMask mask = {};
    for (int j = 0; j < 16; ++j) {
        const int pixel = reverse ? 15 / bytesPerPixel - j / bytesPerPixel : j / bytesPerPixel;
        const int byte = j % bytesPerPixel;
        const int from = exchange && byte != 3 ? 2 - byte : byte;
        mask.at[j] = static_cast<unsigned char>(pixel * bytesPerPixel + from);
    }
    return mask;
}

template <int B, bool Reverse, bool Exchange>
constexpr RegisterMask registerMask = makeRegisterMask(B, Reverse, Exchange);

// 4- and 1-byte pixels, a register a shuffle, two a step, from output byte `done` on (`to`
// may be `from` when not reversing); returns where the steps stopped. The 4-byte exchange
// so takes one instruction a register, where SSE2 takes six shifts and masks.
template <int B, bool Reverse, bool Exchange, bool Streaming>
__attribute__((target("ssse3"))) std::size_t
copyShuffledRegisters(unsigned char* to, const unsigned char* from, std::size_t size,
                      std::size_t done) {
    const __m128i mask =
        _mm_load_si128(reinterpret_cast<const __m128i*>(registerMask<B, Reverse, Exchange>.at));
    const auto source = [&](std::size_t at) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(Reverse ? from + size - at - 16 : from + at));
    };
    const auto store = [&](std::size_t at, __m128i value) {
        if (Streaming) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + at), value);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), value);
        }
    };
    for (; done + 32 <= size; done += 32) {
        const __m128i first = source(done);
        const __m128i second = source(done + 16);
        store(done, _mm_shuffle_epi8(first, mask));
        store(done + 16, _mm_shuffle_epi8(second, mask));
    }
    if (done + 16 <= size) {
        store(done, _mm_shuffle_epi8(source(done), mask));
        done += 16;
    }
    return done;
}
#endif

// One pixel at a time from `begin` to `end`; `to` may be `from`.
void copySwapSingly(unsigned char* to, const unsigned char* from, std::size_t begin,
                    std::size_t end, std::size_t bytesPerPixel) {
    for (std::size_t i = begin; i + bytesPerPixel <= end; i += bytesPerPixel) {
        const unsigned char blue = from[i];
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = blue;
        if (bytesPerPixel == 4) {
            to[i + 3] = from[i + 3];
        }
    }
}

// ---- reversal of right-to-left rows, folded into the copy and the exchange ----

// Output bytes from `begin` to `end`, one pixel at a time: output pixel q is input pixel
// count - 1 - q, its bytes 0 and 2 exchanged when Exchange.
template <int B, bool Exchange>
void copyReversedSingly(unsigned char* to, const unsigned char* from, std::size_t size,
                        std::size_t begin, std::size_t end) {
    for (std::size_t q = begin; q + B <= end; q += B) {
        const unsigned char* pixel = from + size - q - B;
        if constexpr (B == 1) {
            to[q] = pixel[0];
        } else {
            to[q] = pixel[Exchange ? 2 : 0];
            to[q + 1] = pixel[1];
            to[q + 2] = pixel[Exchange ? 0 : 2];
            if constexpr (B == 4) {
                to[q + 3] = pixel[3];
            }
        }
    }
}

#ifdef TGA_SSE2
inline __m128i load16(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

template <bool Streaming> inline void store16(unsigned char* at, __m128i value) {
    if (Streaming) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(at), value);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
    }
}

// Bytes 0 and 2 of each of four 4-byte pixels exchanged.
inline __m128i exchange4(__m128i value) {
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i red = _mm_and_si128(_mm_srli_epi32(value, 16), low);
    const __m128i blue = _mm_slli_epi32(_mm_and_si128(value, low), 16);
    return _mm_or_si128(_mm_and_si128(value, keep), _mm_or_si128(red, blue));
}

// Output bytes from `done` on in whole registers, for 4-byte pixels (eight a step) and
// 1-byte ones (sixteen); returns where the steps stopped.
template <int B, bool Exchange, bool Streaming>
std::size_t copyReversedSse2(unsigned char* to, const unsigned char* from, std::size_t size,
                             std::size_t done) {
    if constexpr (B == 4) {
        for (; done + 32 <= size; done += 32) {
            const unsigned char* source = from + size - done - 32;
            __m128i high = _mm_shuffle_epi32(load16(source + 16), 0x1B); // last pixel first
            __m128i low = _mm_shuffle_epi32(load16(source), 0x1B);
            if (Exchange) {
                high = exchange4(high);
                low = exchange4(low);
            }
            store16<Streaming>(to + done, high);
            store16<Streaming>(to + done + 16, low);
        }
    } else if constexpr (B == 1) {
        for (; done + 16 <= size; done += 16) {
            // Words reversed, then the words' halves, then the halves' bytes.
            __m128i value = _mm_shuffle_epi32(load16(from + size - done - 16), 0x1B);
            value = _mm_shufflelo_epi16(_mm_shufflehi_epi16(value, 0xB1), 0xB1);
            value = _mm_or_si128(_mm_slli_epi16(value, 8), _mm_srli_epi16(value, 8));
            store16<Streaming>(to + done, value);
        }
    }
    return done;
}
#endif

template <int B, bool Exchange>
void copyReversedSized(unsigned char* to, const unsigned char* from, std::size_t size,
                       [[maybe_unused]] bool bypassCache) {
    std::size_t done = 0;
#ifdef TGA_SSE2
    // Streaming stores need a 16-byte aligned destination: the pixels before the first
    // aligned one go singly, and a destination no pixel of which is aligned gets plain stores.
    bool streaming = false;
    if (bypassCache) {
        std::size_t head = 0;
        while (head < 16 * B && head + B <= size &&
               (reinterpret_cast<std::uintptr_t>(to + head) & 15) != 0) {
            head += B;
        }
        if ((reinterpret_cast<std::uintptr_t>(to + head) & 15) == 0) {
            copyReversedSingly<B, Exchange>(to, from, size, 0, head);
            done = head;
            streaming = true;
        }
    }
#ifdef TGA_SHUFFLE_EXCHANGE
    if constexpr (B == 3) {
        constexpr ShuffleKind kind = Exchange ? REVERSE_EXCHANGE : REVERSE;
        if (processorHasSsse3()) {
            done = streaming ? copyShuffled3<kind, true>(to, from, size, done)
                             : copyShuffled3<kind, false>(to, from, size, done);
        }
    } else if (processorHasSsse3() && (B == 1 || Exchange)) {
        // Without the exchange, 4-byte pixels reverse by one SSE2 shuffle as well.
        done = streaming ? copyShuffledRegisters<B, true, Exchange, true>(to, from, size, done)
                         : copyShuffledRegisters<B, true, Exchange, false>(to, from, size, done);
    }
#endif
    if constexpr (B != 3) {
        done = streaming ? copyReversedSse2<B, Exchange, true>(to, from, size, done)
                         : copyReversedSse2<B, Exchange, false>(to, from, size, done);
    }
    copyReversedSingly<B, Exchange>(to, from, size, done, size);
#else
    copyReversedSingly<B, Exchange>(to, from, size, done, size);
#endif
}

} // namespace

#ifdef TGA_SHUFFLE_EXCHANGE
// Asked each time: it reads a word that the compiler's runtime fills in before main, and a
// function-local static to cache it would need the C++ runtime's initialisation guard.
bool processorHasSsse3() {
    return __builtin_cpu_supports("ssse3");
}
#endif

void copySwapBlueRed(unsigned char* to, const unsigned char* from, std::size_t size,
                     std::int32_t bytesPerPixel, [[maybe_unused]] bool bypassCache) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) {
#ifdef TGA_SSE2
        if (bypassCache && to != from) {
            // To the first aligned byte as it comes, then a register at a time.
            std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
            head = head < size ? head : size;
            std::memcpy(to, from, head);
            std::size_t i = head;
            for (; i + 16 <= size; i += 16) {
                store16<true>(to + i, load16(from + i));
            }
            std::memcpy(to + i, from + i, size - i);
            return;
        }
#endif
        if (to != from) {
            std::memcpy(to, from, size);
        }
        return;
    }
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    std::size_t i = 0;
    // Without SSE2 there are no streaming stores to ask for.
    [[maybe_unused]] bool streaming = false;
#ifdef TGA_SSE2
    // Streaming stores need a 16-byte aligned destination: the pixels before the first
    // aligned one go singly, and a destination no pixel of which is aligned gets plain stores.
    if (bypassCache) {
        std::size_t head = 0;
        while (head < 16 * bpp && head + bpp <= size &&
               (reinterpret_cast<std::uintptr_t>(to + head) & 15) != 0) {
            head += bpp;
        }
        if ((reinterpret_cast<std::uintptr_t>(to + head) & 15) == 0) {
            copySwapSingly(to, from, 0, head, bpp);
            i = head;
            streaming = true;
        }
    }
#endif
    if (bytesPerPixel == 3) {
#ifdef TGA_SHUFFLE_EXCHANGE
        if (processorHasSsse3()) {
            i = streaming ? copyShuffled3<EXCHANGE, true>(to, from, size, i)
                          : copyShuffled3<EXCHANGE, false>(to, from, size, i);
        }
#endif
        // Four pixels a step, all loads before the stores, so `to` may be `from`.
        for (; i + 12 <= size; i += 12) {
            unsigned char pixel[12];
            std::memcpy(pixel, from + i, 12);
            unsigned char* at = to + i;
            for (int p = 0; p < 12; p += 3) {
                at[p] = pixel[p + 2];
                at[p + 1] = pixel[p + 1];
                at[p + 2] = pixel[p];
            }
        }
    }
#ifdef TGA_SHUFFLE_EXCHANGE
    if (bytesPerPixel == 4 && processorHasSsse3()) {
        i = streaming ? copyShuffledRegisters<4, false, true, true>(to, from, size, i)
                      : copyShuffledRegisters<4, false, true, false>(to, from, size, i);
    }
#endif
#ifdef TGA_SSE2
    if (bytesPerPixel == 4) {
        for (; i + 16 <= size; i += 16) {
            const __m128i swapped = exchange4(load16(from + i));
            if (streaming) {
                store16<true>(to + i, swapped);
            } else {
                store16<false>(to + i, swapped);
            }
        }
    }
#endif
    copySwapSingly(to, from, i, size, bpp);
    // A part pixel at the end, if any, as it is.
    const std::size_t whole = size - size % bpp;
    if (whole < size && to != from) {
        std::memcpy(to + whole, from + whole, size - whole);
    }
}

void fenceBypassingStores() {
#ifdef TGA_SSE2
    _mm_sfence();
#endif
}

void prefetchPixels([[maybe_unused]] const unsigned char* at, [[maybe_unused]] std::size_t size) {
#ifdef TGA_SSE2
    for (std::size_t line = 0; line < size; line += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(at + line), _MM_HINT_T0);
    }
#endif
}

void copyReversed(unsigned char* to, const unsigned char* from, std::int32_t count,
                  std::int32_t bytesPerPixel, bool exchange, bool bypassCache) {
    if (count <= 0) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(count) * bytesPerPixel;
    switch (bytesPerPixel * 2 + (exchange ? 1 : 0)) {
    case 2:
    case 3:
        return copyReversedSized<1, false>(to, from, size, bypassCache);
    case 6:
        return copyReversedSized<3, false>(to, from, size, bypassCache);
    case 7:
        return copyReversedSized<3, true>(to, from, size, bypassCache);
    case 8:
        return copyReversedSized<4, false>(to, from, size, bypassCache);
    case 9:
        return copyReversedSized<4, true>(to, from, size, bypassCache);
    default: // other sizes are not read; the bytes of each pixel as they are
        for (std::int32_t q = 0; q < count; ++q) {
            std::memcpy(to + static_cast<std::size_t>(q) * bytesPerPixel,
                        from + static_cast<std::size_t>(count - 1 - q) * bytesPerPixel,
                        static_cast<std::size_t>(bytesPerPixel));
        }
    }
}

} // namespace tga
