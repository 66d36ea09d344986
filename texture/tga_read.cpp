// Reading a TGA file into a TgaImage: the header, the acceptance table, and the pixel
// data, uncompressed or run-length (decoded by the kernels in tga_pixels.cpp).
// Whatever the file says, nothing is read or written outside the pixel buffer and
// nothing is read after the end of the file; bytes the file does not hold stay zero.
#include "texture/tga_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    const TgaHeader& header = image->header;
    const std::int32_t position =
        decodeRleStream(image->pixels, header.imageSize, header.bytesPerPixel, file);
    // Past where the file ended; the unchecked packets may also have written a few pixels
    // there.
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
