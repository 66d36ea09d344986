// The pixel kernels of TGA reading: the blue/red exchange of uncompressed colour, and
// run-length decoding, from a stream read in blocks or from bytes already in memory.
// Nothing is read or written outside the buffers they are given.
#include "texture/tga_internal.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
// A byte-shuffle exchange for 3-byte pixels, chosen at run time on x86 processors that
// have SSSE3 (the build targets plain SSE2).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TGA_SHUFFLE_EXCHANGE 1
#include <tmmintrin.h>
#endif

namespace {

#ifdef TGA_SHUFFLE_EXCHANGE
// Swaps blue and red in 16 pixels (48 bytes) a step and returns the bytes done: each of
// the three output registers gathers its bytes from the two or three input registers
// that hold them.
__attribute__((target("ssse3"))) std::int32_t swapBlueRedShuffled(unsigned char* pixels,
                                                                  std::int32_t size) {
    // masks[out][in]: where output register `out` takes each byte from input register `in`;
    // 0x80 takes nothing. Output byte j of a pixel's 3 comes from byte j + 2 - 2 * (j % 3).
    alignas(16) unsigned char masks[3][3][16];
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            for (int k = 0; k < 16; ++k) {
                const int j = 16 * out + k;
                const int from = j + 2 - 2 * (j % 3) - 16 * in;
                masks[out][in][k] =
                    static_cast<unsigned char>(from >= 0 && from < 16 ? from : 0x80);
            }
        }
    }
    const auto mask = [&](int out, int in) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(masks[out][in]));
    };
    const __m128i m00 = mask(0, 0), m01 = mask(0, 1);
    const __m128i m10 = mask(1, 0), m11 = mask(1, 1), m12 = mask(1, 2);
    const __m128i m21 = mask(2, 1), m22 = mask(2, 2);
    std::int32_t i = 0;
    for (; i + 48 <= size; i += 48) {
        __m128i* at = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i v0 = _mm_loadu_si128(at);
        const __m128i v1 = _mm_loadu_si128(at + 1);
        const __m128i v2 = _mm_loadu_si128(at + 2);
        _mm_storeu_si128(at, _mm_or_si128(_mm_shuffle_epi8(v0, m00), _mm_shuffle_epi8(v1, m01)));
        _mm_storeu_si128(
            at + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, m10), _mm_shuffle_epi8(v1, m11)),
                                 _mm_shuffle_epi8(v2, m12)));
        _mm_storeu_si128(at + 2,
                         _mm_or_si128(_mm_shuffle_epi8(v1, m21), _mm_shuffle_epi8(v2, m22)));
    }
    return i;
}

bool processorHasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Packets are decoded from blocks read through the stream, so a packet header and a
// pixel value cost no stdio call of their own. While the block holds a packet of the
// largest size and the image has room for 128 more pixels, packets are decoded without
// checks; the last ones of the file or the image go through the checked path.
constexpr std::size_t RLE_BLOCK = 32 * 1024;
constexpr std::size_t RLE_MAX_PACKET = 1 + 128 * 4; // header byte and 128 raw pixels
static_assert(RLE_BLOCK >= RLE_MAX_PACKET, "a block must hold any one packet");

struct RleInput {
    std::FILE* file;
    const unsigned char* next; // first byte not yet decoded
    const unsigned char* end;  // one past the last byte read
    bool ended;                // a read came back short: the file has no more
    bool cut;                  // the file ended inside a packet: decoding stops
    unsigned char* block;      // RLE_BLOCK bytes that reads go into
};

// Makes `need` bytes (at most RLE_BLOCK) available at in.next if the file has them.
// Returns how many are available, which is less than `need` only at the end of the file.
std::size_t fillInput(RleInput& in, std::size_t need) {
    std::size_t have = static_cast<std::size_t>(in.end - in.next);
    if (have >= need || in.ended) {
        return have;
    }
    std::memmove(in.block, in.next, have);
    const std::size_t wanted = RLE_BLOCK - have;
    const std::size_t got = std::fread(in.block + have, 1, wanted, in.file);
    in.ended = got < wanted;
    in.next = in.block;
    in.end = in.block + have + got;
    return have + got;
}

// Stores one pixel value as read from the file (blue, green, red[, alpha]) at
// position and returns the next position.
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

// Decodes one packet at position with every check and returns the position after it.
// When the file ends before the packet does, the whole pixels it held are stored and
// in.cut is set. A packet that would run past imageSize is cut there.
template <int BytesPerPixel>
inline std::int32_t decodeRlePacket(std::int32_t position, unsigned char* pixels,
                                    std::int32_t imageSize, RleInput& in) {
    if (fillInput(in, 1) < 1) {
        in.cut = true;
        return position;
    }
    const unsigned char packetHeader = *in.next++;
    std::int32_t count = (packetHeader & 0x7F) + 1;
    const std::int32_t room = (imageSize - position) / BytesPerPixel;
    if (count > room) {
        count = room;
    }
    if (packetHeader & 0x80) {
        if (fillInput(in, BytesPerPixel) < BytesPerPixel) {
            in.cut = true;
            return position;
        }
        const unsigned char* pixel = in.next;
        in.next += BytesPerPixel;
        for (std::int32_t n = 0; n < count; ++n) {
            position = storePixel<BytesPerPixel>(pixels, pixel, position);
        }
        return position;
    }
    const std::size_t need = static_cast<std::size_t>(count) * BytesPerPixel;
    const std::size_t have = fillInput(in, need);
    const std::int32_t whole =
        have >= need ? count : static_cast<std::int32_t>(have / BytesPerPixel);
    for (std::int32_t n = 0; n < whole; ++n) {
        position = storePixel<BytesPerPixel>(pixels, in.next, position);
        in.next += BytesPerPixel;
    }
    in.cut = whole < count;
    return position;
}

// Stores count (1 to 128) copies of one pixel value at out, eight pixels a step, so up
// to seven past the run get written. The pattern is built in registers: building it in a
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

// The bytes decodeWholePacket reads for the packet whose header is at next: raw pixels
// are read four at a time, so up to three past the packet.
template <int BytesPerPixel> inline std::size_t wholePacketBytes(const unsigned char* next) {
    const std::size_t count = (*next & 0x7Fu) + 1;
    if (*next & 0x80) {
        return 1 + BytesPerPixel;
    }
    return 1 + (BytesPerPixel == 1 ? count : ((count + 3) & ~std::size_t{3}) * BytesPerPixel);
}

// Decodes one packet at next into out, unchecked, and returns the bytes stored. The
// caller guarantees wholePacketBytes at next and room for 128 pixels at out. Raw pixels
// go four at a time and runs eight, so up to seven past the packet get written; the
// packets after it, or the zeroing of the rest, overwrite them.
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

// Returns the position where decoding stopped: imageSize, or where the file ended.
// Packets go unchecked while the block holds the next one whole (the test is one compare
// while a largest packet fits) and the image has room for 128 pixels; a packet that is
// not whole in the block refills it, and the last ones of the file or the image are
// checked.
template <int BytesPerPixel>
std::int32_t decodeRleImage(unsigned char* pixels, std::int32_t imageSize, RleInput& in) {
    std::int32_t position = 0;
    const std::int32_t lastUnchecked = imageSize - 128 * BytesPerPixel; // may be negative
    while (position < imageSize && !in.cut) {
        const unsigned char* next = in.next;
        const unsigned char* const end = in.end;
        while (position <= lastUnchecked) {
            const std::size_t left = static_cast<std::size_t>(end - next);
            if (left < RLE_MAX_PACKET &&
                (left == 0 || left < wholePacketBytes<BytesPerPixel>(next))) {
                break;
            }
            position += decodeWholePacket<BytesPerPixel>(pixels + position, next);
        }
        in.next = next;
        if (position <= lastUnchecked && !in.ended) {
            fillInput(in, RLE_MAX_PACKET);
            continue;
        }
        if (position < imageSize) {
            position = decodeRlePacket<BytesPerPixel>(position, pixels, imageSize, in);
        }
    }
    return position;
}

std::int32_t decodeRleAnyDepth(unsigned char* pixels, std::int32_t imageSize,
                               std::int32_t bytesPerPixel, RleInput& in) {
    switch (bytesPerPixel) {
    case 1:
        return decodeRleImage<1>(pixels, imageSize, in);
    case 3:
        return decodeRleImage<3>(pixels, imageSize, in);
    case 4:
        return decodeRleImage<4>(pixels, imageSize, in);
    default:
        return 0; // not accepted for run-length reading
    }
}

} // namespace

// Swaps blue and red in place: 0, bytesPerPixel, 2 * bytesPerPixel, ... below size.
// 3-byte pixels go 16 a step by byte shuffles where the processor has them, else four a
// step with no loads from bytes just stored; 4-byte pixels four at a time in one SSE2
// register. On 2048 x 2048 images a loop over single pixels took 2.5 times (3 bytes) and
// 1.7 times (4 bytes) as long.
void swapBlueRed(unsigned char* pixels, std::int32_t size, std::int32_t bytesPerPixel) {
    std::int32_t i = 0;
    if (bytesPerPixel == 3) {
#ifdef TGA_SHUFFLE_EXCHANGE
        if (processorHasSsse3()) {
            i = swapBlueRedShuffled(pixels, size);
        }
#endif
        for (; i + 12 <= size; i += 12) {
            unsigned char* at = pixels + i;
            const unsigned char b0 = at[0], b1 = at[3], b2 = at[6], b3 = at[9];
            at[0] = at[2];
            at[2] = b0;
            at[3] = at[5];
            at[5] = b1;
            at[6] = at[8];
            at[8] = b2;
            at[9] = at[11];
            at[11] = b3;
        }
    }
#ifdef __SSE2__
    if (bytesPerPixel == 4) {
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
        const __m128i low = _mm_set1_epi32(0xFF);
        for (; i + 16 <= size; i += 16) {
            __m128i* at = reinterpret_cast<__m128i*>(pixels + i);
            const __m128i value = _mm_loadu_si128(at);
            const __m128i red = _mm_and_si128(_mm_srli_epi32(value, 16), low);
            const __m128i blue = _mm_slli_epi32(_mm_and_si128(value, low), 16);
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(value, keep), _mm_or_si128(red, blue)));
        }
    }
#endif
    for (; i < size; i += bytesPerPixel) {
        const unsigned char blue = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = blue;
    }
}

std::int32_t decodeRleStream(unsigned char* pixels, std::int32_t imageSize,
                             std::int32_t bytesPerPixel, std::FILE* file) {
    unsigned char block[RLE_BLOCK];
    RleInput in = {file, block, block, false, false, block};
    return decodeRleAnyDepth(pixels, imageSize, bytesPerPixel, in);
}

std::int32_t decodeRleMemory(unsigned char* pixels, std::int32_t imageSize,
                             std::int32_t bytesPerPixel, const unsigned char* data,
                             std::size_t size) {
    // Already all read: the input has ended, so nothing is ever read into the block.
    RleInput in = {nullptr, data, data + size, true, false, nullptr};
    return decodeRleAnyDepth(pixels, imageSize, bytesPerPixel, in);
}
