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
// that have SSSE3 (the build targets plain SSE2, which every SSSE3 processor has).
#if defined(TGA_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TGA_SHUFFLE_EXCHANGE 1
#include <tmmintrin.h>
#endif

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
// takes nothing.
struct ShuffleMasks {
    alignas(16) unsigned char at[3][3][16];
};

constexpr ShuffleMasks makeShuffleMasks(ShuffleKind kind) {
    ShuffleMasks masks = {};
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            for (int k = 0; k < 16; ++k) {
                const int source = shuffleSource(kind, 16 * out + k) - 16 * in;
                masks.at[out][in][k] =
                    static_cast<unsigned char>(source >= 0 && source < 16 ? source : 0x80);
            }
        }
    }
    return masks;
}

// Built at compile time: rows are exchanged one call each, and building these per call
// cost a fifth of a 2048-pixel row.
constexpr ShuffleMasks shuffleMasks = makeShuffleMasks(EXCHANGE);
template <ShuffleKind Kind> constexpr ShuffleMasks reversingMasks = makeShuffleMasks(Kind);

// Whether output register `out` takes anything from input register `in`.
constexpr bool shuffleUses(ShuffleKind kind, int out, int in) {
    for (int k = 0; k < 16; ++k) {
        const int source = shuffleSource(kind, 16 * out + k) - 16 * in;
        if (source >= 0 && source < 16) {
            return true;
        }
    }
    return false;
}

struct ShuffleUse {
    bool at[3][3];
};

constexpr ShuffleUse makeShuffleUse(ShuffleKind kind) {
    ShuffleUse use = {};
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            use.at[out][in] = shuffleUses(kind, out, in);
        }
    }
    return use;
}

template <ShuffleKind Kind> constexpr ShuffleUse shuffleUse = makeShuffleUse(Kind);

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

// Stores what the output has room for of the packet in.pending*, with every check, and
// returns the position after it. When the input ends inside raw pixels, the whole pixels
// it held are stored and in.cut is set. Mirrored: positions count from the end of out, and
// the pixels go right to left.
template <int BytesPerPixel, bool Mirrored = false>
std::int32_t finishPendingPacket(unsigned char* out, std::int32_t position, std::int32_t size,
                                 RleInput& in) {
    constexpr std::int32_t B = BytesPerPixel;
    const std::int32_t room = (size - position) / B;
    const std::int32_t count = in.pendingCount < room ? in.pendingCount : room;
    if (Mirrored && in.pendingRun) {
        // Whole steps of eight pixels that end where the run ends, when they start in out:
        // the pixels written before the run's start are the next packets' to overwrite.
        const std::int32_t filled = ((count + 7) & ~7) * B;
        if (size - position >= filled) {
            fillRun<B>(out + size - position - filled, in.pendingValue, count);
            in.pendingCount -= count;
            return position + count * B;
        }
    }
    if (in.pendingRun) {
        // Eight pixels a copy: a long run cut at a row's end comes this way once a row.
        unsigned char eight[8 * B];
        for (std::int32_t k = 0; k < 8; ++k) {
            storePixel<B>(eight, in.pendingValue, k * B);
        }
        // A run reads the same either way: mirrored, it ends where the position is.
        unsigned char* at = out + (Mirrored ? size - position - count * B : position);
        std::int32_t n = 0;
        for (; n + 8 <= count; n += 8) {
            std::memcpy(at + n * B, eight, sizeof eight);
        }
        std::memcpy(at + n * B, eight, static_cast<std::size_t>(count - n) * B);
        in.pendingCount -= count;
        return position + count * B;
    }
    const std::size_t need = static_cast<std::size_t>(count) * B;
    const std::size_t have = fillInput(in, need);
    const std::int32_t whole = have >= need ? count : static_cast<std::int32_t>(have / B);
    // Exact, with no pixels written past: a raw packet cut at a row's end comes this way, and
    // the pixels it leaves for the next row. Few go singly, many through the exchange kernel.
    const std::size_t bytes = static_cast<std::size_t>(whole) * B;
    if (whole <= 16) {
        for (std::int32_t n = 0; n < whole; ++n) {
            storePixel<B>(out, in.next + n * B,
                          Mirrored ? size - position - (n + 1) * B : position + n * B);
        }
    } else if (Mirrored) {
        copyReversed(out + size - position - whole * B, in.next, whole, B, true);
    } else {
        copySwapBlueRed(out + position, in.next, bytes, B);
    }
    position += whole * B;
    in.next += bytes;
    in.pendingCount -= whole;
    in.cut = whole < count;
    return position;
}

// Reads one packet's header (and a run's value) with every check and stores what fits.
template <int BytesPerPixel, bool Mirrored = false>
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
    return finishPendingPacket<BytesPerPixel, Mirrored>(out, position, size, in);
}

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

// Whether the packet at next fits in what is left of the output when stored right to left:
// a run is filled in steps of eight pixels that end where it ends, so the pixels up to
// seven before it get written too, for the packets after it to overwrite.
template <int BytesPerPixel>
inline bool packetFitsMirrored(const unsigned char* next, std::int32_t room) {
    return room >= ((((*next & 0x7F) + 1) + 7) & ~7) * BytesPerPixel;
}

// Decodes packets unchecked, as decodeUnchecked does, with the pixels stored right to left
// from the end of out: position counts the bytes stored from there.
template <int BytesPerPixel>
std::int32_t decodeMirroredUnchecked(unsigned char* out, std::int32_t position, std::int32_t size,
                                     const unsigned char*& next, const unsigned char* end) {
    constexpr std::int32_t B = BytesPerPixel;
    while (packetIsWhole<B>(next, end) && packetFitsMirrored<B>(next, size - position)) {
        const unsigned char packetHeader = *next++;
        const std::int32_t count = (packetHeader & 0x7F) + 1;
        unsigned char* const runEnd = out + size - position;
        if (packetHeader & 0x80) {
            fillRun<B>(runEnd - ((count + 7) & ~7) * B, next, count);
            next += B;
        } else {
            copyReversed(runEnd - count * B, next, count, B, true);
            next += count * B;
        }
        position += count * B;
    }
    return position;
}

// The same as decodeRleDepth with the pixels stored right to left, the first at the end of
// out: a right-to-left row straight into place. Only runs and the exchange kernel, no
// shuffles for short packets: it pays for rows of long runs, where reversing the row after
// decoding would cost as much as the decoding.
template <int BytesPerPixel>
std::int32_t decodeRleMirroredDepth(unsigned char* out, std::int32_t size, RleInput& in) {
    constexpr std::int32_t B = BytesPerPixel;
    std::int32_t position = 0;
    if (in.pendingCount > 0 && !in.cut) {
        position = finishPendingPacket<B, true>(out, position, size, in);
    }
    while (size - position >= B && !in.cut) {
        position = decodeMirroredUnchecked<B>(out, position, size, in.next, in.end);
        if (size - position < B) {
            break;
        }
        if (!in.ended && !packetIsWhole<B>(in.next, in.end)) {
            fillInput(in, RLE_MAX_PACKET);
            if (packetIsWhole<B>(in.next, in.end) &&
                packetFitsMirrored<B>(in.next, size - position)) {
                continue;
            }
        }
        position = decodeRlePacket<B, true>(out, position, size, in);
    }
    return position;
}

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

#ifdef TGA_SHUFFLE_EXCHANGE
// The same for 3-byte pixels, sixteen a step: each output register gathers its bytes from
// the two or three input registers that hold them.
template <ShuffleKind Kind, bool Streaming>
__attribute__((target("ssse3"))) std::size_t
copyReversedShuffled(unsigned char* to, const unsigned char* from, std::size_t size,
                     std::size_t done) {
    __m128i mask[3][3];
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            mask[out][in] =
                _mm_load_si128(reinterpret_cast<const __m128i*>(reversingMasks<Kind>.at[out][in]));
        }
    }
    for (; done + 48 <= size; done += 48) {
        const unsigned char* source = from + size - done - 48;
        const __m128i in[3] = {load16(source), load16(source + 16), load16(source + 32)};
        for (int out = 0; out < 3; ++out) {
            __m128i value = _mm_setzero_si128();
            for (int k = 0; k < 3; ++k) {
                if (shuffleUse<Kind>.at[out][k]) {
                    value = _mm_or_si128(value, _mm_shuffle_epi8(in[k], mask[out][k]));
                }
            }
            store16<Streaming>(to + done + 16 * out, value);
        }
    }
    return done;
}
#endif

template <int B, bool Exchange>
void copyReversedDepth(unsigned char* to, const unsigned char* from, std::size_t size,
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
    if constexpr (B == 3) {
#ifdef TGA_SHUFFLE_EXCHANGE
        constexpr ShuffleKind kind = Exchange ? REVERSE_EXCHANGE : REVERSE;
        if (processorHasSsse3()) {
            done = streaming ? copyReversedShuffled<kind, true>(to, from, size, done)
                             : copyReversedShuffled<kind, false>(to, from, size, done);
        }
#endif
    } else {
        done = streaming ? copyReversedSse2<B, Exchange, true>(to, from, size, done)
                         : copyReversedSse2<B, Exchange, false>(to, from, size, done);
    }
    copyReversedSingly<B, Exchange>(to, from, size, done, size);
    if (streaming) {
        _mm_sfence(); // streaming stores are weakly ordered: make them visible before return
    }
#else
    copyReversedSingly<B, Exchange>(to, from, size, done, size);
#endif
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

void copyReversed(unsigned char* to, const unsigned char* from, std::int32_t count,
                  std::int32_t bytesPerPixel, bool exchange, bool bypassCache) {
    if (count <= 0) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(count) * bytesPerPixel;
    switch (bytesPerPixel * 2 + (exchange ? 1 : 0)) {
    case 2:
    case 3:
        return copyReversedDepth<1, false>(to, from, size, bypassCache);
    case 6:
        return copyReversedDepth<3, false>(to, from, size, bypassCache);
    case 7:
        return copyReversedDepth<3, true>(to, from, size, bypassCache);
    case 8:
        return copyReversedDepth<4, false>(to, from, size, bypassCache);
    case 9:
        return copyReversedDepth<4, true>(to, from, size, bypassCache);
    default: // other sizes are not read; the bytes of each pixel as they are
        for (std::int32_t q = 0; q < count; ++q) {
            std::memcpy(to + static_cast<std::size_t>(q) * bytesPerPixel,
                        from + static_cast<std::size_t>(count - 1 - q) * bytesPerPixel,
                        static_cast<std::size_t>(bytesPerPixel));
        }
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

std::int32_t decodeRleMirrored(unsigned char* out, std::int32_t size, std::int32_t bytesPerPixel,
                               RleInput& in) {
    switch (bytesPerPixel) {
    case 1:
        return decodeRleMirroredDepth<1>(out, size, in);
    case 3:
        return decodeRleMirroredDepth<3>(out, size, in);
    case 4:
        return decodeRleMirroredDepth<4>(out, size, in);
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
