// Reading a TGA file into a TgaImage: the header, the acceptance table, and the
// uncompressed and run-length pixel data, with colour put into red-green-blue order.
// Whatever the file says, nothing is read or written outside the pixel buffer and
// nothing is read after the end of the file; bytes the file does not hold stay zero.
#include "texture/tga_internal.h"

#include <cstdint>
#include <cstdlib>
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

std::uint16_t readLe16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// The format an accepted image's bytes will have, or the reason it is refused.
struct Acceptance {
    GLenum format;
    TgaError error; // TGA_ERR_COUNT when accepted
};

Acceptance acceptImage(const TgaHeader& header, std::uint32_t flags) {
    const auto accept = [](GLenum format) { return Acceptance{format, TGA_ERR_COUNT}; };
    const auto reject = [](TgaError error) { return Acceptance{0, error}; };
    const auto greyscale = [&]() {
        if (flags & TGA_LUMINANCE) {
            return accept(GL_LUMINANCE);
        }
        if (flags & TGA_ALPHA) {
            return accept(GL_ALPHA);
        }
        return reject(TGA_ERR_GREYSCALE_NEEDS_FLAG);
    };
    switch (header.imageType) {
    case 1:
    case 9:
        return reject(TGA_ERR_COLOUR_MAPPED);
    case 2:
    case 10:
        if (header.bitsPerPixel == 24) {
            return accept(GL_RGB);
        }
        if (header.bitsPerPixel == 32) {
            return accept(GL_RGBA);
        }
        return reject(header.imageType == 2 ? TGA_ERR_UNSUPPORTED_RGB
                                            : TGA_ERR_UNSUPPORTED_COMPRESSED_RGB);
    case 3:
        return greyscale(); // depth not tested: the size check below catches below 8 bits
    case 11: {
        const Acceptance grey = greyscale();
        if (grey.error == TGA_ERR_COUNT && header.bitsPerPixel != 8) {
            return reject(TGA_ERR_UNSUPPORTED_COMPRESSED_GREY);
        }
        return grey;
    }
    default:
        return reject(TGA_ERR_UNSUPPORTED_TYPE);
    }
}

// The upload asks GL for width * height pixels, so the buffer must hold at least that,
// and imageSize must fit its signed 32 bits.
bool sizeIsValid(const TgaHeader& header) {
    if (header.width <= 0 || header.height <= 0 || header.bytesPerPixel <= 0) {
        return false;
    }
    const std::int64_t bytes = std::int64_t{header.width} * header.height * header.bytesPerPixel;
    return bytes <= INT32_MAX;
}

// The image ID field and a colour map, if any, sit between the header and the pixels.
bool skipToPixels(const TgaHeader& header, std::FILE* file) {
    long skip = header.idLength;
    if (header.colourMapType == 1) {
        skip += long{header.colourMapLength} * ((header.colourMapEntrySize + 7) / 8);
    }
    return skip == 0 || std::fseek(file, skip, SEEK_CUR) == 0;
}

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

// ---- run-length data ----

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
    unsigned char block[RLE_BLOCK];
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

} // namespace

int readTgaHeader(std::FILE* file, TgaImage* image) {
    unsigned char bytes[TGA_HEADER_SIZE];
    if (std::fread(bytes, 1, TGA_HEADER_SIZE, file) != TGA_HEADER_SIZE) {
        return 0;
    }
    TgaHeader& header = image->header;
    header.idLength = bytes[0];
    header.colourMapType = bytes[1];
    header.imageType = bytes[2];
    header.colourMapOrigin = readLe16(bytes + 3);
    header.colourMapLength = readLe16(bytes + 5);
    header.colourMapEntrySize = bytes[7];
    header.xOrigin = readLe16(bytes + 8);
    header.yOrigin = readLe16(bytes + 10);
    header.width = static_cast<std::int16_t>(readLe16(bytes + 12));
    header.height = static_cast<std::int16_t>(readLe16(bytes + 14));
    header.bitsPerPixel = bytes[16];
    header.imageDescriptor = bytes[17];
    header.bytesPerPixel = header.bitsPerPixel / 8;
    // Products above 2^31 - 1 do not fit; sizeIsValid rejects them before any allocation.
    header.imageSize = static_cast<std::int32_t>(std::int64_t{header.width} * header.height *
                                                 header.bytesPerPixel);
    return 1;
}

unsigned char* allocPixelBuffer(TgaHeader header) {
    // Not zeroed here: readTgaPixels zeroes exactly what the file does not fill, so a
    // reused heap block is not cleared first only to be overwritten.
    return static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(header.imageSize)));
}

void decodeRlePixels(TgaImage* image, std::FILE* file) {
    RleInput in;
    in.file = file;
    in.next = in.end = in.block;
    in.ended = false;
    in.cut = false;
    const TgaHeader& header = image->header;
    std::int32_t position = 0;
    switch (header.bytesPerPixel) {
    case 1:
        position = decodeRleImage<1>(image->pixels, header.imageSize, in);
        break;
    case 3:
        position = decodeRleImage<3>(image->pixels, header.imageSize, in);
        break;
    case 4:
        position = decodeRleImage<4>(image->pixels, header.imageSize, in);
        break;
    default:
        break; // not accepted for run-length reading
    }
    // The unchecked packets may have written a few pixels past where the file ended.
    std::memset(image->pixels + position, 0, static_cast<std::size_t>(header.imageSize - position));
}

int readTgaPixels(TgaImage* image, std::FILE* file) {
    TgaHeader& header = image->header;
    const std::size_t imageSize = static_cast<std::size_t>(header.imageSize);
    image->pixels = allocPixelBuffer(header);
    if (image->pixels == nullptr) {
        return 0;
    }
    std::size_t got = 0;
    if (!skipToPixels(header, file)) {
        std::memset(image->pixels, 0, imageSize); // nothing past the header
        return 1;
    }
    switch (header.imageType) {
    case 2:
    case 3:
        // A file that ends early leaves the rest zero.
        got = std::fread(image->pixels, 1, imageSize, file);
        std::memset(image->pixels + got, 0, imageSize - got);
        if (header.bytesPerPixel == 3 || header.bytesPerPixel == 4) {
            // Up to the last pixel the file reached: the zeros after it need no exchange,
            // and a huge header over a short file costs no pass over the whole buffer.
            const std::size_t bpp = static_cast<std::size_t>(header.bytesPerPixel);
            const std::size_t reached = (got + bpp - 1) / bpp * bpp;
            swapBlueRed(image->pixels, static_cast<std::int32_t>(reached), header.bytesPerPixel);
        }
        break;
    case 10:
    case 11:
        decodeRlePixels(image, file);
        break;
    default:
        std::memset(image->pixels, 0, imageSize);
        break;
    }
    return 1;
}

int loadTga(const char* fileName, TgaImage* image, std::uint32_t flags) {
    probeTextureCompression();
    image->pixels = nullptr;

    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        reportLoadError(TGA_ERR_FILE_NOT_FOUND, fileName, nullptr, image);
        return 0;
    }
    if (!readTgaHeader(file, image)) {
        reportLoadError(TGA_ERR_TRUNCATED_HEADER, fileName, file, image);
        return 0;
    }
    const Acceptance acceptance = acceptImage(image->header, flags);
    if (acceptance.error != TGA_ERR_COUNT) {
        reportLoadError(acceptance.error, fileName, file, image);
        return 0;
    }
    if (!sizeIsValid(image->header)) {
        reportLoadError(TGA_ERR_INVALID_SIZE, fileName, file, image);
        return 0;
    }
    image->header.format = acceptance.format;
    if (!readTgaPixels(image, file)) {
        reportLoadError(TGA_ERR_OUT_OF_MEMORY, fileName, file, image);
        return 0;
    }
    std::fclose(file);
    return 1;
}
