// The pixel kernels of TGA reading: the blue/red exchange of uncompressed colour, pixel
// reversal for right-to-left rows, and run-length decoding, from a stream read in blocks
// or from bytes already in memory. Nothing is read or written outside the buffers given.
#include "tga_internal.h"

#include <cstdint>
#include <cstring>

// TGA_PLAIN_KERNELS builds only the portable code, as for a processor without these
// instructions; the tests build the kernels that way too, so that code is held as well.
#if defined(__SSE2__) && !defined(TGA_PLAIN_KERNELS)
#define TGA_SSE2 1
#include <emmintrin.h>
#endif
// Byte shuffles for 3-byte pixels and short packets, chosen at run time on x86 processors
// that have SSSE3 (the build targets plain SSE2).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(TGA_PLAIN_KERNELS)
#define TGA_SHUFFLE_EXCHANGE 1
#include <tmmintrin.h>
#endif

namespace tga {

namespace {

#ifdef TGA_SHUFFLE_EXCHANGE
// at[out][in]: where output register `out` takes each byte from input register `in`; 0x80
// takes nothing. Output byte j of a pixel's 3 comes from byte j + 2 - 2 * (j % 3).
struct ShuffleMasks {
    alignas(16) unsigned char at[3][3][16];
};

constexpr ShuffleMasks makeShuffleMasks() {
    ShuffleMasks masks = {};
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            for (int k = 0; k < 16; ++k) {
                const int j = 16 * out + k;
                const int source = j + 2 - 2 * (j % 3) - 16 * in;
                masks.at[out][in][k] =
                    static_cast<unsigned char>(source >= 0 && source < 16 ? source : 0x80);
            }
        }
    }
    return masks;
}

// Built at compile time: rows are exchanged one call each, and building these per call
// cost a fifth of a 2048-pixel row.
constexpr ShuffleMasks shuffleMasks = makeShuffleMasks();

// Swaps blue and red in 16 pixels (48 bytes) a step, from `from` into `to` (which may be
// `from`), and returns the bytes done: each of the three output registers gathers its bytes
// from the two or three input registers that hold them.
template <bool Streaming>
__attribute__((target("ssse3"))) std::size_t
copySwapShuffled(unsigned char* to, const unsigned char* from, std::size_t size) {
    const auto store = [](__m128i* at, __m128i value) {
        if (Streaming) {
            _mm_stream_si128(at, value);
        } else {
            _mm_storeu_si128(at, value);
        }
    };
    const auto mask = [&](int out, int in) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(shuffleMasks.at[out][in]));
    };
    const __m128i m00 = mask(0, 0), m01 = mask(0, 1);
    const __m128i m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2);
    const __m128i m21 = mask(2, 1), m22 = mask(2, 2);
    std::size_t i = 0;
    for (; i + 48 <= size; i += 48) {
        const __m128i* source = reinterpret_cast<const __m128i*>(from + i);
        __m128i* at = reinterpret_cast<__m128i*>(to + i);
        const __m128i v0 = _mm_loadu_si128(source);
        const __m128i v1 = _mm_loadu_si128(source + 1);
        const __m128i v2 = _mm_loadu_si128(source + 2);
        store(at, _mm_or_si128(_mm_shuffle_epi8(v0, m00), _mm_shuffle_epi8(v1, m01)));
        store(at + 1,
              _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, m10), _mm_shuffle_epi8(v1, m11)),
                           _mm_shuffle_epi8(v2, m12)));
        store(at + 2, _mm_or_si128(_mm_shuffle_epi8(v1, m21), _mm_shuffle_epi8(v2, m22)));
    }
    return i;
}

// Asked each time: it reads a word that the compiler's runtime fills in before main, and a
// function-local static to cache it would need the C++ runtime's initialisation guard.
bool processorHasSsse3() {
    return __builtin_cpu_supports("ssse3");
}
#endif

// Moves what is left of the block to its start and reads after it; returns the bytes
// available.
std::size_t refillInput(RleInput& in, std::size_t have) {
    std::memmove(in.block, in.next, have);
    std::size_t wanted = RLE_BLOCK - have;
    if (in.unread >= 0 && static_cast<std::uint64_t>(in.unread) < wanted) {
        wanted = static_cast<std::size_t>(in.unread);
    }
    const std::size_t got = wanted > 0 ? std::fread(in.block + have, 1, wanted, in.file) : 0;
    in.ended = got < wanted || (in.unread >= 0 && got == static_cast<std::uint64_t>(in.unread));
    if (in.unread >= 0) {
        in.unread -= static_cast<std::int64_t>(got);
    }
    in.next = in.block;
    in.end = in.block + have + got;
    return have + got;
}

// Makes `need` bytes (at most RLE_BLOCK) available at in.next if the input has them.
// Returns how many are available, which is less than `need` only at the end of the input.
inline std::size_t fillInput(RleInput& in, std::size_t need) {
    const std::size_t have = static_cast<std::size_t>(in.end - in.next);
    if (have >= need || in.ended) {
        return have;
    }
    return refillInput(in, have);
}

// Stores one pixel value as read from the file (blue, green, red[, alpha]) at position and
// returns the next position.
template <int BytesPerPixel>
inline std::int32_t storePixel(unsigned char* pixels, const unsigned char* pixel,
                               std::int32_t position) {
    unsigned char* out = pixels + position;
    out[0] = pixel[2];
    out[1] = pixel[1];
    out[2] = pixel[0];
    if (BytesPerPixel == 4) {
        out[3] = pixel[3];
    }
    return position + BytesPerPixel;
}

template <>
inline std::int32_t storePixel<1>(unsigned char* pixels, const unsigned char* pixel,
                                  std::int32_t position) {
    pixels[position] = pixel[0];
    return position + 1;
}

// Stores what the output has room for of the packet in.pending*, with every check, and
// returns the position after it. When the input ends inside raw pixels, the whole pixels
// it held are stored and in.cut is set.
template <int BytesPerPixel>
std::int32_t finishPendingPacket(unsigned char* out, std::int32_t position, std::int32_t size,
                                 RleInput& in) {
    const std::int32_t room = (size - position) / BytesPerPixel;
    const std::int32_t count = in.pendingCount < room ? in.pendingCount : room;
    if (in.pendingRun) {
        // Eight pixels a copy: a long run cut at a row's end comes this way once a row.
        unsigned char eight[8 * BytesPerPixel];
        for (std::int32_t k = 0; k < 8; ++k) {
            storePixel<BytesPerPixel>(eight, in.pendingValue, k * BytesPerPixel);
        }
        std::int32_t n = 0;
        for (; n + 8 <= count; n += 8) {
            std::memcpy(out + position, eight, sizeof eight);
            position += 8 * BytesPerPixel;
        }
        std::memcpy(out + position, eight, static_cast<std::size_t>(count - n) * BytesPerPixel);
        position += (count - n) * BytesPerPixel;
        in.pendingCount -= count;
        return position;
    }
    const std::size_t need = static_cast<std::size_t>(count) * BytesPerPixel;
    const std::size_t have = fillInput(in, need);
    const std::int32_t whole =
        have >= need ? count : static_cast<std::int32_t>(have / BytesPerPixel);
    // Exact, with no pixels written past: a raw packet cut at a row's end comes this way, and
    // the pixels it leaves for the next row. Few go singly, many through the exchange kernel.
    const std::size_t bytes = static_cast<std::size_t>(whole) * BytesPerPixel;
    if (whole <= 16) {
        for (std::int32_t n = 0; n < whole; ++n) {
            position = storePixel<BytesPerPixel>(out, in.next + n * BytesPerPixel, position);
        }
    } else {
        copySwapBlueRed(out + position, in.next, bytes, BytesPerPixel);
        position += whole * BytesPerPixel;
    }
    in.next += bytes;
    in.pendingCount -= whole;
    in.cut = whole < count;
    return position;
}

// Reads one packet's header (and a run's value) with every check and stores what fits.
template <int BytesPerPixel>
std::int32_t decodeRlePacket(unsigned char* out, std::int32_t position, std::int32_t size,
                             RleInput& in) {
    if (fillInput(in, 1) < 1) {
        in.cut = true;
        return position;
    }
    const unsigned char packetHeader = *in.next++;
    in.pendingCount = (packetHeader & 0x7F) + 1;
    in.pendingRun = (packetHeader & 0x80) != 0;
    if (in.pendingRun) {
        if (fillInput(in, BytesPerPixel) < BytesPerPixel) {
            in.pendingCount = 0;
            in.cut = true;
            return position;
        }
        std::memcpy(in.pendingValue, in.next, BytesPerPixel);
        in.next += BytesPerPixel;
    }
    return finishPendingPacket<BytesPerPixel>(out, position, size, in);
}

// Stores count (1 to 128) copies of one pixel value at out, eight pixels a step, so up to
// seven past the run get written. The pattern is built in registers: building it in a
// stack buffer and reading it back in wider words stalled every run on the store buffer.
template <int BytesPerPixel>
inline void fillRun(unsigned char* out, const unsigned char* pixel, std::int32_t count) {
    unsigned char value[BytesPerPixel];
    storePixel<BytesPerPixel>(value, pixel, 0);
    for (std::int32_t n = 0; n < count; n += 8) {
        for (std::int32_t k = 0; k < 8; ++k) {
            std::memcpy(out + (n + k) * BytesPerPixel, value, BytesPerPixel);
        }
    }
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Eight 3-byte pixels are three 8-byte words, each starting at another byte of the pixel.
template <>
inline void fillRun<3>(unsigned char* out, const unsigned char* pixel, std::int32_t count) {
    const std::uint64_t rgb = pixel[2] | (pixel[1] << 8) | (pixel[0] << 16);
    const std::uint64_t gbr = (rgb >> 8) | ((rgb & 0xFF) << 16);
    const std::uint64_t brg = (rgb >> 16) | ((rgb & 0xFFFF) << 8);
    const auto spread = [](std::uint64_t three) { return three | three << 24 | three << 48; };
    const std::uint64_t word0 = spread(rgb), word1 = spread(brg), word2 = spread(gbr);
    for (std::int32_t n = 0; n < count; n += 8) {
        unsigned char* at = out + n * 3;
        std::memcpy(at, &word0, 8);
        std::memcpy(at + 8, &word1, 8);
        std::memcpy(at + 16, &word2, 8);
    }
}

template <>
inline void fillRun<4>(unsigned char* out, const unsigned char* pixel, std::int32_t count) {
    const std::uint64_t rgba =
        pixel[2] | (pixel[1] << 8) | (pixel[0] << 16) | (std::uint64_t{pixel[3]} << 24);
    const std::uint64_t two = rgba | rgba << 32;
    for (std::int32_t n = 0; n < count; n += 8) {
        unsigned char* at = out + n * 4;
        std::memcpy(at, &two, 8);
        std::memcpy(at + 8, &two, 8);
        std::memcpy(at + 16, &two, 8);
        std::memcpy(at + 24, &two, 8);
    }
}
#endif

// The most an unchecked packet reads: its header byte, 128 raw pixels of 4 bytes, and the
// up to 4 bytes past them that a 16-byte load of the last 3-byte pixels takes in.
constexpr std::size_t RLE_MAX_PACKET = 1 + 128 * 4 + 4;
static_assert(RLE_BLOCK >= RLE_MAX_PACKET, "a block must hold any one packet");

// Whether the packet whose header is at next lies whole before end, counting what the
// unchecked decoders read past it: raw pixels go in 16-byte loads of four, at least eight
// pixels' worth, and a run's value is loaded as 16 bytes.
template <int BytesPerPixel>
inline bool packetIsWhole(const unsigned char* next, const unsigned char* end) {
    const std::size_t left = static_cast<std::size_t>(end - next);
    if (left >= RLE_MAX_PACKET) {
        return true;
    }
    if (left == 0) {
        return false;
    }
    const std::size_t count = (*next & 0x7Fu) + 1;
    if (BytesPerPixel == 1) {
        return left >= 1 + ((*next & 0x80) ? 1 : count);
    }
    if (*next & 0x80) {
        return left >= 1 + 16;
    }
    return left >= 1 + ((count + 7) & ~std::size_t{7}) * BytesPerPixel + 4;
}

// Whether `room` output bytes take the packet whose header is at next, with what the
// unchecked decoders write past it: up to seven pixels and four bytes.
template <int BytesPerPixel> inline bool packetFits(const unsigned char* next, std::int32_t room) {
    return room >= ((((*next & 0x7F) + 1) + 7) & ~7) * BytesPerPixel + 4;
}

// Decodes one packet at next into out, unchecked, and returns the bytes stored. The caller
// has made sure of packetIsWhole and packetFits: raw pixels go four at a time and runs
// eight, so up to seven past the packet get written, for the packets after it to overwrite.
template <int BytesPerPixel>
inline std::int32_t decodeWholePacket(unsigned char* out, const unsigned char*& next) {
    const unsigned char packetHeader = *next++;
    const std::int32_t count = (packetHeader & 0x7F) + 1;
    if (BytesPerPixel == 1) {
        if (packetHeader & 0x80) {
            std::memset(out, *next++, static_cast<std::size_t>(count));
        } else {
            std::memcpy(out, next, static_cast<std::size_t>(count));
            next += count;
        }
        return count;
    }
    constexpr std::int32_t B = BytesPerPixel;
    if (packetHeader & 0x80) {
        fillRun<B>(out, next, count);
        next += B;
        return count * B;
    }
    for (std::int32_t n = 0; n < count; n += 4) {
        storePixel<B>(out, next, n * B);
        storePixel<B>(out, next + B, (n + 1) * B);
        storePixel<B>(out, next + 2 * B, (n + 2) * B);
        storePixel<B>(out, next + 3 * B, (n + 3) * B);
        next += 4 * B;
    }
    next -= (-count & 3) * B; // back to the end of the packet
    return count * B;
}

// Decodes packets unchecked while they are whole in [next, end) and fit in out up to size;
// returns the position reached.
template <int BytesPerPixel>
std::int32_t decodeUnchecked(unsigned char* out, std::int32_t position, std::int32_t size,
                             const unsigned char*& next, const unsigned char* end) {
    while (packetIsWhole<BytesPerPixel>(next, end) &&
           packetFits<BytesPerPixel>(next, size - position)) {
        position += decodeWholePacket<BytesPerPixel>(out + position, next);
    }
    return position;
}

#ifdef TGA_SHUFFLE_EXCHANGE
// shortPacketMasks<B>[run]: the shuffle that turns 16 loaded bytes into four pixels, red
// first: four raw pixels as they lie, or the one pixel value of a run four times.
template <int BytesPerPixel> struct ShortPacketMasks { alignas(16) unsigned char at[2][16]; };

template <int BytesPerPixel> constexpr ShortPacketMasks<BytesPerPixel> makeShortPacketMasks() {
    ShortPacketMasks<BytesPerPixel> masks = {};
    constexpr int B = BytesPerPixel;
    for (int j = 0; j < 16; ++j) {
        const int component = j % B;
        const int from =
            component == 3 ? 3 : 2 - component; // blue-green-red becomes red-green-blue
        masks.at[0][j] = static_cast<unsigned char>(j < 4 * B ? (j / B) * B + from : 0x80);
        masks.at[1][j] = static_cast<unsigned char>(from);
    }
    return masks;
}

template <int BytesPerPixel>
constexpr ShortPacketMasks<BytesPerPixel> shortPacketMasks = makeShortPacketMasks<BytesPerPixel>();

// The same for 3- and 4-byte pixels with one branch-light path for raw packets and short
// runs: photographs are mostly packets of a few pixels, raw and run mixed at random, where
// a branch on the packet's kind is mispredicted about every other packet. Long runs keep
// their own fill.
// Decodes one packet at next into out with shuffles and returns the bytes stored, under the
// same guarantees as decodeWholePacket.
template <int BytesPerPixel>
__attribute__((target("ssse3"))) inline std::int32_t
decodeShuffledPacket(unsigned char* at, const unsigned char*& next) {
    constexpr std::int32_t B = BytesPerPixel;
    const std::int32_t packetHeader = *next;
    const std::int32_t count = (packetHeader & 0x7F) + 1;
    const std::int32_t isRun = packetHeader >> 7;
    // Mask and step chosen by arithmetic, not by branches.
    const __m128i mask =
        _mm_load_si128(reinterpret_cast<const __m128i*>(shortPacketMasks<B>.at[isRun]));
    const std::size_t step = static_cast<std::size_t>((isRun - 1) & (4 * B));
    const unsigned char* from = next + 1;
    if (count <= 8) {
        // Eight pixels whatever the count, so no loop exit to mispredict.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(first, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * B), _mm_shuffle_epi8(second, mask));
    } else if (isRun) {
        fillRun<B>(at, from, count);
    } else {
        for (std::int32_t n = 0; n < count; n += 4) {
            const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + n * B), _mm_shuffle_epi8(value, mask));
            from += step;
        }
    }
    next += 1 + B + ((isRun - 1) & ((count - 1) * B));
    return count * B;
}

// The same for 3- and 4-byte pixels with one branch-light path for raw packets and short
// runs: photographs are mostly packets of a few pixels, raw and run mixed at random, where
// a branch on the packet's kind is mispredicted about every other packet. Long runs keep
// their own fill.
template <int BytesPerPixel>
__attribute__((target("ssse3"))) std::int32_t
decodeUncheckedShuffled(unsigned char* out, std::int32_t position, std::int32_t size,
                        const unsigned char*& input, const unsigned char* end) {
    constexpr std::int32_t B = BytesPerPixel;
    // A local copy: stores through `out` could alias the caller's pointer and force a reload
    // of it, in the chain from one packet to the next.
    const unsigned char* next = input;
    // While this far from the input's end any packet is whole, and while this far from the
    // output's end any short packet fits: the loop then tests limits that do not wait for
    // the packet's header.
    if (static_cast<std::size_t>(end - next) > RLE_MAX_PACKET) {
        const unsigned char* const wholeBefore = end - RLE_MAX_PACKET;
        // Short packets are most of a photograph's: the room test waits for the header only
        // for the long ones, so that a row's last pixels need not leave the zone.
        const std::int32_t shortFitsBelow = size - (8 * B + 4);
        while (next < wholeBefore && position < shortFitsBelow) {
            if ((*next & 0x7F) >= 8 && !packetFits<B>(next, size - position)) {
                break;
            }
            position += decodeShuffledPacket<B>(out + position, next);
        }
    }
    while (packetIsWhole<B>(next, end) && packetFits<B>(next, size - position)) {
        position += decodeShuffledPacket<B>(out + position, next);
    }
    input = next;
    return position;
}
#endif

// Packets go unchecked while the input holds the next one whole and the output has room
// for it; otherwise a short block is refilled, and a packet near the end of the input or
// the output goes through the checked path.
template <int BytesPerPixel>
std::int32_t decodeRleDepth(unsigned char* out, std::int32_t size, RleInput& in) {
    constexpr std::int32_t B = BytesPerPixel;
    std::int32_t position = 0;
    if (in.pendingCount > 0 && !in.cut) {
        position = finishPendingPacket<B>(out, position, size, in);
    }
    while (size - position >= B && !in.cut) {
#ifdef TGA_SHUFFLE_EXCHANGE
        if (B > 1 && processorHasSsse3()) {
            position = decodeUncheckedShuffled<B>(out, position, size, in.next, in.end);
        } else {
            position = decodeUnchecked<B>(out, position, size, in.next, in.end);
        }
#else
        position = decodeUnchecked<B>(out, position, size, in.next, in.end);
#endif
        if (size - position < B) {
            break;
        }
        if (!in.ended && !packetIsWhole<B>(in.next, in.end)) {
            fillInput(in, RLE_MAX_PACKET);
            if (packetIsWhole<B>(in.next, in.end) && packetFits<B>(in.next, size - position)) {
                continue;
            }
        }
        position = decodeRlePacket<B>(out, position, size, in);
    }
    return position;
}

} // namespace

namespace {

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

} // namespace

void copySwapBlueRed(unsigned char* to, const unsigned char* from, std::size_t size,
                     std::int32_t bytesPerPixel, [[maybe_unused]] bool bypassCache) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) {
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
            i += streaming ? copySwapShuffled<true>(to + i, from + i, size - i)
                           : copySwapShuffled<false>(to + i, from + i, size - i);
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
#ifdef TGA_SSE2
    if (bytesPerPixel == 4) {
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
        const __m128i low = _mm_set1_epi32(0xFF);
        for (; i + 16 <= size; i += 16) {
            const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const __m128i red = _mm_and_si128(_mm_srli_epi32(value, 16), low);
            const __m128i blue = _mm_slli_epi32(_mm_and_si128(value, low), 16);
            const __m128i swapped =
                _mm_or_si128(_mm_and_si128(value, keep), _mm_or_si128(red, blue));
            if (streaming) {
                _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), swapped);
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), swapped);
            }
        }
    }
    if (streaming) {
        _mm_sfence(); // streaming stores are weakly ordered: make them visible before return
    }
#endif
    copySwapSingly(to, from, i, size, bpp);
    // A part pixel at the end, if any, as it is.
    const std::size_t whole = size - size % bpp;
    if (whole < size && to != from) {
        std::memcpy(to + whole, from + whole, size - whole);
    }
}

// 3-byte pixels go 16 a step by byte shuffles where the processor has them, else four a
// step; 4-byte pixels four at a time in one SSE2 register. On 2048 x 2048 images a loop
// over single pixels took 2.5 times (3 bytes) and 1.7 times (4 bytes) as long.
void swapBlueRed(unsigned char* pixels, std::int32_t size, std::int32_t bytesPerPixel) {
    copySwapBlueRed(pixels, pixels, static_cast<std::size_t>(size), bytesPerPixel);
}

void reversePixels(unsigned char* pixels, std::int32_t count, std::int32_t bytesPerPixel) {
    if (count < 2) {
        return;
    }
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    unsigned char* left = pixels;
    unsigned char* right = pixels + (static_cast<std::size_t>(count) - 1) * bpp;
    for (; left < right; left += bpp, right -= bpp) {
        unsigned char held[4];
        std::memcpy(held, left, bpp);
        std::memcpy(left, right, bpp);
        std::memcpy(right, held, bpp);
    }
}

RleInput rleFromStream(std::FILE* file, unsigned char* block, std::int64_t unread) {
    return RleInput{file, block, block, unread == 0, false, block, unread, 0, false, {0, 0, 0, 0}};
}

RleInput rleFromMemory(const unsigned char* data, std::size_t size) {
    // Already all read: the input has ended, so nothing is ever read into a block.
    return RleInput{nullptr, data, data + size, true, false, nullptr, 0, 0, false, {0, 0, 0, 0}};
}

std::int32_t decodeRle(unsigned char* out, std::int32_t size, std::int32_t bytesPerPixel,
                       RleInput& in) {
    switch (bytesPerPixel) {
    case 1:
        return decodeRleDepth<1>(out, size, in);
    case 3:
        return decodeRleDepth<3>(out, size, in);
    case 4:
        return decodeRleDepth<4>(out, size, in);
    default:
        return 0; // not accepted for run-length reading
    }
}

std::int32_t decodeRleStream(unsigned char* pixels, std::int32_t imageSize,
                             std::int32_t bytesPerPixel, std::FILE* file) {
    unsigned char block[RLE_BLOCK];
    RleInput in = rleFromStream(file, block);
    return decodeRle(pixels, imageSize, bytesPerPixel, in);
}

std::int32_t decodeRleMemory(unsigned char* pixels, std::int32_t imageSize,
                             std::int32_t bytesPerPixel, const unsigned char* data,
                             std::size_t size) {
    RleInput in = rleFromMemory(data, size);
    return decodeRle(pixels, imageSize, bytesPerPixel, in);
}

} // namespace tga
