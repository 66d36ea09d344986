// Run-length decoding (types 10 and 11) from a load's input (a file read in blocks, or bytes
// in memory), colour exchanged as it is stored, into rows left to right or right to left.
// Which tier runs, and what it buys on a 2048 x 2048 photo (mostly packets of a few
// pixels) decoded from memory, 24-bit (32-bit):
//   checked        decodeRlePacket: every read and write bounded, one packet at a time; for
//                  a packet near the end of the input or of the output. Alone: 19.5 ms (16.3).
//   unchecked      decodeUnchecked: while the input holds the next packet whole and the
//                  output has room for it and what it writes past, nothing is checked
//                  inside the packet; runs are filled eight pixels a step. 8.7 ms (8.3).
//   shuffled       decodeUncheckedShuffled, in its place for 3- and 4-byte pixels where the
//                  processor has SSSE3: raw packets and short runs by one branch-light byte
//                  shuffle. 5.3 ms (5.2); walked in pointer-sized arithmetic, 8 to 10 % less
//                  at -O2 and -O3 alike (packets of 1 to 6 pixels, raw and run at random).
//   right to left  decodeRleMirrored, chosen by the reader for rows of long runs in
//                  right-to-left files: packets stored from the row's end down, so the row
//                  needs no second pass. A flat picture's rows: 0.44 ms, where decoding
//                  them and copying them reversed took 1.5 (left to right: 0.41); on the
//                  photo it would take 15.9 ms against 6.6, so short packets do not use it.
// The figures: best of 15, the checked tier alone by a build whose packets never count as
// whole; TGA_PLAIN_KERNELS builds the checked and unchecked tiers alone. Nothing is read or
// written outside the buffers given.
#include "tga_kernels.h"
#include "tga_simd.h"

#include <cstdint>
#include <cstring>

namespace tga {

namespace {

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
#pragma GCC unroll 8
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
    std::int32_t n = 0;
#ifdef TGA_SSE2
    // Sixteen pixels a step in three registers while that writes no further than steps of
    // eight would.
    const __m128i first =
        _mm_set_epi64x(static_cast<long long>(word1), static_cast<long long>(word0));
    const __m128i second =
        _mm_set_epi64x(static_cast<long long>(word0), static_cast<long long>(word2));
    const __m128i third =
        _mm_set_epi64x(static_cast<long long>(word2), static_cast<long long>(word1));
    for (; n + 8 < count; n += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(out + n * 3);
        _mm_storeu_si128(at, first);
        _mm_storeu_si128(at + 1, second);
        _mm_storeu_si128(at + 2, third);
    }
#endif
    for (; n < count; n += 8) {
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
#ifdef TGA_SSE2
    const __m128i four = _mm_set1_epi64x(static_cast<long long>(two));
    for (std::int32_t n = 0; n < count; n += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(out + n * 4);
        _mm_storeu_si128(at, four);
        _mm_storeu_si128(at + 1, four);
    }
#else
    for (std::int32_t n = 0; n < count; n += 8) {
        unsigned char* at = out + n * 4;
        std::memcpy(at, &two, 8);
        std::memcpy(at + 8, &two, 8);
        std::memcpy(at + 16, &two, 8);
        std::memcpy(at + 24, &two, 8);
    }
#endif
}
#endif

// Stores what the output has room for of the packet in.pending*, with every check, and
// returns the position after it. When the input ends inside raw pixels, the whole pixels
// it held are stored and state.cut is set. Mirrored: positions count from the end of out, and
// the pixels go right to left.
template <int BytesPerPixel, bool Mirrored = false>
std::int32_t finishPendingPacket(unsigned char* out, std::int32_t position, std::int32_t size,
                                 Input& in, RleState& state) {
    constexpr std::int32_t B = BytesPerPixel;
    const std::int32_t room = (size - position) / B;
    const std::int32_t count = state.pendingCount < room ? state.pendingCount : room;
    if (Mirrored && state.pendingRun) {
        // Whole steps of eight pixels that end where the run ends, when they start in out:
        // the pixels written before the run's start are the next packets' to overwrite.
        const std::int32_t filled = ((count + 7) & ~7) * B;
        if (size - position >= filled) {
            fillRun<B>(out + size - position - filled, state.pendingValue, count);
            state.pendingCount -= count;
            return position + count * B;
        }
    }
    if (state.pendingRun) {
        // Eight pixels a copy: a long run cut at a row's end comes this way once a row.
        unsigned char eight[8 * B];
        for (std::int32_t k = 0; k < 8; ++k) {
            storePixel<B>(eight, state.pendingValue, k * B);
        }
        // A run reads the same either way: mirrored, it ends where the position is.
        unsigned char* at = out + (Mirrored ? size - position - count * B : position);
        std::int32_t n = 0;
        for (; n + 8 <= count; n += 8) {
            std::memcpy(at + n * B, eight, sizeof eight);
        }
        std::memcpy(at + n * B, eight, static_cast<std::size_t>(count - n) * B);
        state.pendingCount -= count;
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
    state.pendingCount -= whole;
    state.cut = whole < count;
    return position;
}

// Reads one packet's header (and a run's value) with every check and stores what fits.
template <int BytesPerPixel, bool Mirrored = false>
std::int32_t decodeRlePacket(unsigned char* out, std::int32_t position, std::int32_t size,
                             Input& in, RleState& state) {
    if (fillInput(in, 1) < 1) {
        state.cut = true;
        return position;
    }
    const unsigned char packetHeader = *in.next++;
    state.pendingCount = (packetHeader & 0x7F) + 1;
    state.pendingRun = (packetHeader & 0x80) != 0;
    if (state.pendingRun) {
        if (fillInput(in, BytesPerPixel) < BytesPerPixel) {
            state.pendingCount = 0;
            state.cut = true;
            return position;
        }
        std::memcpy(state.pendingValue, in.next, BytesPerPixel);
        in.next += BytesPerPixel;
    }
    return finishPendingPacket<BytesPerPixel, Mirrored>(out, position, size, in, state);
}

// The most an unchecked packet reads: its header byte, 128 raw pixels of 4 bytes, and the
// up to 4 bytes past them that a 16-byte load of the last 3-byte pixels takes in.
constexpr std::size_t RLE_MOST_READ_BY_PACKET = 1 + 128 * 4 + 4;
static_assert(READ_BLOCK >= RLE_MOST_READ_BY_PACKET, "a block must hold any one packet");

// Whether the packet whose header is at next lies whole before end, counting what the
// unchecked decoders read past it: raw pixels go in 16-byte loads of four, at least eight
// pixels' worth, and a run's value is loaded as 16 bytes.
template <int BytesPerPixel>
inline bool packetIsWhole(const unsigned char* next, const unsigned char* end) {
    const std::size_t left = static_cast<std::size_t>(end - next);
    if (left >= RLE_MOST_READ_BY_PACKET) {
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

// Decodes one packet at next into at with shuffles and moves both past it, under the same
// guarantees as decodeWholePacket. Its arithmetic is pointer-sized: from one packet's
// header to the next packet's, the chain that bounds the loop, nothing is widened.
template <int BytesPerPixel>
__attribute__((target("ssse3"))) inline void decodeShuffledPacket(unsigned char*& at,
                                                                  const unsigned char*& next) {
    constexpr std::size_t B = BytesPerPixel;
    const std::size_t packetHeader = *next;
    const std::size_t countLess1 = packetHeader & 0x7F;
    const std::size_t isRun = packetHeader >> 7;
    // Mask and step chosen by arithmetic, not by branches: rawMask is all ones for a raw
    // packet, zero for a run.
    const std::size_t rawMask = isRun - 1;
    const __m128i mask =
        _mm_load_si128(reinterpret_cast<const __m128i*>(shortPacketMasks<BytesPerPixel>.at[isRun]));
    const std::size_t step = rawMask & (4 * B);
    const unsigned char* from = next + 1;
    if (countLess1 < 8) {
        // Eight pixels whatever the count, so no loop exit to mispredict.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(first, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * B), _mm_shuffle_epi8(second, mask));
    } else if (isRun) {
        fillRun<BytesPerPixel>(at, from, static_cast<std::int32_t>(countLess1 + 1));
    } else {
        for (std::size_t n = 0; n <= countLess1; n += 4) {
            const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + n * B), _mm_shuffle_epi8(value, mask));
            from += step;
        }
    }
    next += 1 + B + (rawMask & (countLess1 * B));
    at += (countLess1 + 1) * B;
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
    // Local copies: stores through `out` could alias the caller's pointer and force a reload
    // of it, in the chain from one packet to the next.
    const unsigned char* next = input;
    unsigned char* at = out + position;
    unsigned char* const outEnd = out + size;
    // While this far from the input's end any packet is whole, and while this far from the
    // output's end any short packet fits: the loop then tests limits that do not wait for
    // the packet's header.
    if (static_cast<std::size_t>(end - next) > RLE_MOST_READ_BY_PACKET) {
        const unsigned char* const wholeBefore = end - RLE_MOST_READ_BY_PACKET;
        // Short packets are most of a photograph's: the room test waits for the header only
        // for the long ones, so that a row's last pixels need not leave the zone.
        while (next < wholeBefore && outEnd - at > 8 * B + 4) {
            if ((*next & 0x7F) >= 8 &&
                !packetFits<B>(next, static_cast<std::int32_t>(outEnd - at))) {
                break;
            }
            decodeShuffledPacket<B>(at, next);
        }
    }
    while (packetIsWhole<B>(next, end) &&
           packetFits<B>(next, static_cast<std::int32_t>(outEnd - at))) {
        decodeShuffledPacket<B>(at, next);
    }
    input = next;
    return static_cast<std::int32_t>(at - out);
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

// The same as decodeRleSized (below) with the pixels stored right to left, the first at the end of
// out: a right-to-left row straight into place. Only runs and the exchange kernel, no
// shuffles for short packets: it pays for rows of long runs, where reversing the row after
// decoding would cost as much as the decoding.
template <int BytesPerPixel>
std::int32_t decodeRleMirroredSized(unsigned char* out, std::int32_t size, Input& in,
                                    RleState& state) {
    constexpr std::int32_t B = BytesPerPixel;
    std::int32_t position = 0;
    if (state.pendingCount > 0 && !state.cut) {
        position = finishPendingPacket<B, true>(out, position, size, in, state);
    }
    while (size - position >= B && !state.cut) {
        position = decodeMirroredUnchecked<B>(out, position, size, in.next, in.end);
        if (size - position < B) {
            break;
        }
        if (!in.ended && !packetIsWhole<B>(in.next, in.end)) {
            fillInput(in, RLE_MOST_READ_BY_PACKET);
            if (packetIsWhole<B>(in.next, in.end) &&
                packetFitsMirrored<B>(in.next, size - position)) {
                continue;
            }
        }
        position = decodeRlePacket<B, true>(out, position, size, in, state);
    }
    return position;
}

// Packets go unchecked while the input holds the next one whole and the output has room
// for it; otherwise a short block is refilled, and a packet near the end of the input or
// the output goes through the checked path.
template <int BytesPerPixel>
std::int32_t decodeRleSized(unsigned char* out, std::int32_t size, Input& in, RleState& state) {
    constexpr std::int32_t B = BytesPerPixel;
    std::int32_t position = 0;
    if (state.pendingCount > 0 && !state.cut) {
        position = finishPendingPacket<B>(out, position, size, in, state);
    }
    while (size - position >= B && !state.cut) {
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
            fillInput(in, RLE_MOST_READ_BY_PACKET);
            if (packetIsWhole<B>(in.next, in.end) && packetFits<B>(in.next, size - position)) {
                continue;
            }
        }
        position = decodeRlePacket<B>(out, position, size, in, state);
    }
    return position;
}

} // namespace

std::int32_t decodeRle(unsigned char* out, std::int32_t size, std::int32_t bytesPerPixel, Input& in,
                       RleState& state) {
    switch (bytesPerPixel) {
    case 1:
        return decodeRleSized<1>(out, size, in, state);
    case 3:
        return decodeRleSized<3>(out, size, in, state);
    case 4:
        return decodeRleSized<4>(out, size, in, state);
    default:
        return 0; // not accepted for run-length reading
    }
}

std::int32_t decodeRleMirrored(unsigned char* out, std::int32_t size, std::int32_t bytesPerPixel,
                               Input& in, RleState& state) {
    switch (bytesPerPixel) {
    case 1:
        return decodeRleMirroredSized<1>(out, size, in, state);
    case 3:
        return decodeRleMirroredSized<3>(out, size, in, state);
    case 4:
        return decodeRleMirroredSized<4>(out, size, in, state);
    default:
        return 0; // not accepted for run-length reading
    }
}

} // namespace tga
