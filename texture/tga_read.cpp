// Reading a TGA image into a TgaImage, from a file or from memory through one input
// (tga_input.cpp): the header, the acceptance table, and the pixel data, uncompressed or
// run-length (decoded by the kernels in tga_rle.cpp), stored bottom row first as GL expects.
// Whatever the file says, nothing is read or written outside the pixel buffer and nothing is read
// after the end of the file; bytes the file does not hold stay zero.
#include "tga_internal.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace tga {

namespace {

std::uint16_t readLe16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Whether an image with this header is read with these flags: if it is, *format is the
// format its bytes will have in memory; if not, *refusal says why. Without TGA_ANY_KIND,
// only 24- and 32-bit colour and, on request, 8-bit grey.
bool acceptImage(const TgaHeader& header, std::uint32_t flags, GLenum* format, Failure* refusal) {
    const auto accept = [&](GLenum accepted) {
        *format = accepted;
        return true;
    };
    const auto reject = [&](Failure failure) {
        *refusal = failure;
        return false;
    };
    const bool anyKind = (flags & TGA_ANY_KIND) != 0;
    // Five bits a channel, and the top bit alpha when the descriptor declares one alpha bit.
    const auto fiveBitFormat = [&](int bits) {
        return bits == 16 && (header.imageDescriptor & 0x0F) == 1 ? GL_RGBA : GL_RGB;
    };
    // The flag is asked for first, then the depth: one grey byte a pixel is all GL is given.
    const auto greyscale = [&](Failure wrongDepth) {
        if (anyKind && header.bitsPerPixel == 16) {
            return accept(GL_LUMINANCE_ALPHA);
        }
        if (!(flags & (TGA_LUMINANCE | TGA_ALPHA))) {
            if (anyKind && header.bitsPerPixel == 8) {
                return accept(GL_LUMINANCE);
            }
            return reject(GREYSCALE_NEEDS_FLAG);
        }
        if (header.bitsPerPixel != 8) {
            return reject(wrongDepth);
        }
        return accept((flags & TGA_LUMINANCE) ? GL_LUMINANCE : GL_ALPHA);
    };
    switch (header.imageType) {
    case TGA_TYPE_COLOUR_MAPPED:
    case TGA_TYPE_RLE_COLOUR_MAPPED: {
        if (!anyKind) {
            return reject(COLOUR_MAPPED);
        }
        if (header.colourMapType != 1) {
            return reject(NO_COLOUR_MAP);
        }
        const int entry = header.colourMapEntrySize;
        if (entry != 15 && entry != 16 && entry != 24 && entry != 32) {
            return reject(UNSUPPORTED_MAP_ENTRY);
        }
        if (header.bitsPerPixel != 8 && header.bitsPerPixel != 16) {
            return reject(UNSUPPORTED_INDEX);
        }
        return accept(entry == 32 ? GL_RGBA : (entry == 24 ? GL_RGB : fiveBitFormat(entry)));
    }
    case TGA_TYPE_TRUE_COLOUR:
    case TGA_TYPE_RLE_TRUE_COLOUR:
        if (header.bitsPerPixel == 24) {
            return accept(GL_RGB);
        }
        if (header.bitsPerPixel == 32) {
            return accept(GL_RGBA);
        }
        if (anyKind && (header.bitsPerPixel == 15 || header.bitsPerPixel == 16)) {
            return accept(fiveBitFormat(header.bitsPerPixel));
        }
        return reject(header.imageType == TGA_TYPE_TRUE_COLOUR ? UNSUPPORTED_RGB
                                                               : UNSUPPORTED_COMPRESSED_RGB);
    case TGA_TYPE_GREYSCALE:
        return greyscale(UNSUPPORTED_GREY);
    case TGA_TYPE_RLE_GREYSCALE:
        return greyscale(UNSUPPORTED_COMPRESSED_GREY);
    default:
        return reject(UNSUPPORTED_TYPE);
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
long bytesBeforePixels(const TgaHeader& header) {
    long skip = header.idLength;
    if (header.colourMapType == 1) {
        skip += long{header.colourMapLength} * ((header.colourMapEntrySize + 7) / 8);
    }
    return skip;
}

// Where the file's rows and pixels go in memory: bottom row first, each row left to right.
struct Layout {
    std::int32_t width, height, bytesPerPixel;
    std::size_t rowBytes;
    bool topDown;     // rows stored top row first: reversed in memory
    bool rightToLeft; // pixels stored right to left: reversed in each row
    bool zeroed;      // the buffer came zeroed: bytes nothing has written are zero already
};

Layout layoutOf(const TgaHeader& header, bool zeroed) {
    const std::size_t rowBytes = static_cast<std::size_t>(header.width) * header.bytesPerPixel;
    return Layout{header.width,
                  header.height,
                  header.bytesPerPixel,
                  rowBytes,
                  (header.imageDescriptor & TGA_TOP_ORIGIN) != 0,
                  (header.imageDescriptor & TGA_RIGHT_ORIGIN) != 0,
                  zeroed};
}

// Zeroes bytes that nothing has written, unless the buffer came zeroed: its pages the file
// does not reach are then never touched at all.
void zeroUnwritten(const Layout& layout, unsigned char* at, std::size_t size) {
    if (!layout.zeroed) {
        zeroLargeRange(at, size);
    }
}

unsigned char* memoryRow(const Layout& layout, unsigned char* pixels, std::int32_t fileRow) {
    const std::int32_t row = layout.topDown ? layout.height - 1 - fileRow : fileRow;
    return pixels + static_cast<std::size_t>(row) * layout.rowBytes;
}

// The file's rows from firstMissing on were not in it: zero where they go.
void zeroMissingRows(const Layout& layout, unsigned char* pixels, std::int32_t firstMissing) {
    const std::size_t rows = static_cast<std::size_t>(layout.height - firstMissing);
    if (rows == 0) {
        return;
    }
    const std::size_t start = layout.topDown ? 0 : firstMissing * layout.rowBytes;
    zeroUnwritten(layout, pixels + start, rows * layout.rowBytes);
}

// Large images whose rows do not keep their order and their pixels' order are stored with
// streaming stores, from rows read into a buffer that stays in cache: each byte of the image
// is written once, never read in first, and in any order at the same cost, where ordinary
// stores in an order the prefetchers do not follow read every line in (top-down rows 2.9
// times ascending ones). Rows that keep their order are read straight into place and
// exchanged there while in cache, which measured faster than the same bounce with
// streaming stores (2048 x 2048, 32-bit, repeated loads: 1.35 ms against 1.55). Below this
// size the image stays in cache anyway.
constexpr std::size_t BYPASS_CACHE_BYTES = 4 * 1024 * 1024;

bool bypassesCache(const Layout& layout) {
    return (layout.topDown || layout.rightToLeft) &&
           static_cast<std::size_t>(layout.height) * layout.rowBytes >= BYPASS_CACHE_BYTES;
}

// Converts `rows` whole rows of the file, from file row `first` on, from src into place.
// src may be where the rows go when they keep their order and their pixels' order.
void storeRows(const Layout& layout, unsigned char* pixels, std::int32_t first,
               const unsigned char* src, std::size_t rows) {
    if (!layout.topDown && !layout.rightToLeft) {
        copySwapBlueRed(pixels + first * layout.rowBytes, src, rows * layout.rowBytes,
                        layout.bytesPerPixel);
        return;
    }
    const bool bypassCache = bypassesCache(layout);
    // Top-down rows go last first, so that memory is written upwards (over the rows at
    // hand in src) as where the rows keep their order.
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t r = layout.topDown ? rows - 1 - k : k;
        unsigned char* to = memoryRow(layout, pixels, first + static_cast<std::int32_t>(r));
        const unsigned char* from = src + r * layout.rowBytes;
        if (layout.rightToLeft) {
            // Reversed as it is exchanged: one pass. It reads each row backwards, which the
            // prefetchers do not follow either: the next row is asked for first (2048 x 2048
            // from a mapping: 1.5 to 2 times bottom-left's time without, 0.9 to 1.1 with).
            if (k + 1 < rows) {
                prefetchPixels(layout.topDown ? from - layout.rowBytes : from + layout.rowBytes,
                               layout.rowBytes);
            }
            copyReversed(to, from, layout.width, layout.bytesPerPixel, true, bypassCache);
        } else {
            copySwapBlueRed(to, from, layout.rowBytes, layout.bytesPerPixel, bypassCache);
        }
    }
}

// Uncompressed rows are taken in chunks that stay in cache while they are converted: where
// the bytes are at hand (all of them, from memory) they are converted from there; else,
// where the rows keep their order and their pixels' order, read into place in chunks of
// IN_PLACE_CHUNK_BYTES and converted there (2048 x 2048 at 24 bits,
// repeated loads: 96 KiB 2.6 ms, 256 KiB 2.3, 1 MiB 2.2 but slower first loads); else read
// through a buffer of CHUNK_BYTES, below glibc's threshold for a mapping of its own.
constexpr std::size_t IN_PLACE_CHUNK_BYTES = 256 * 1024;
constexpr std::size_t CHUNK_BYTES = 96 * 1024;

// Uncompressed rows (types 2 and 3). A row the input ends inside is stored as far as it
// goes, the rest zero. Returns 0 only when the memory for a chunk cannot be had.
int readUncompressed(const Layout& layout, unsigned char* pixels, Input& in) {
    const std::size_t rowBytes = layout.rowBytes;
    // The whole rows at hand first, converted from where they lie.
    const std::size_t rowsAtHand =
        std::min(static_cast<std::size_t>(layout.height), bytesAtHand(in) / rowBytes);
    storeRows(layout, pixels, 0, in.next, rowsAtHand);
    in.next += rowsAtHand * rowBytes;
    std::int32_t row = static_cast<std::int32_t>(rowsAtHand);
    const bool inPlace = !layout.topDown && !layout.rightToLeft;
    const std::size_t chunkBytes = inPlace ? IN_PLACE_CHUNK_BYTES : CHUNK_BYTES;
    const std::size_t chunkRows = rowBytes < chunkBytes ? chunkBytes / rowBytes : 1;
    unsigned char* chunk = nullptr;
    if (!inPlace && row < layout.height) {
        chunk = static_cast<unsigned char*>(std::malloc(chunkRows * rowBytes));
        if (chunk == nullptr) {
            return 0;
        }
    }
    while (row < layout.height) {
        const std::size_t rows = std::min(chunkRows, static_cast<std::size_t>(layout.height - row));
        unsigned char* into = inPlace ? pixels + row * rowBytes : chunk;
        const std::size_t want = rows * rowBytes;
        const std::size_t got = readInput(in, into, want);
        const std::size_t reached = (got + rowBytes - 1) / rowBytes;
        std::memset(into + got, 0, reached * rowBytes - got);
        storeRows(layout, pixels, row, into, reached);
        row += static_cast<std::int32_t>(reached);
        if (got < want) {
            break;
        }
    }
    std::free(chunk);
    if (bypassesCache(layout)) {
        fenceBypassingStores(); // once a load, after the last streaming store
    }
    zeroMissingRows(layout, pixels, row);
    return 1;
}

// Run-length packets (types 10 and 11). A file stored bottom row first, left to right, is
// decoded in one go straight into place; a top-down one a row at a time straight into where
// the row goes, so the flip costs no pass of its own. A right-to-left row is decoded into a
// row of its own and copied into place reversed; where the row before took less than an
// eighth of its size from the input (long runs), it is decoded straight into place right
// to left instead, every packet checked, which costs less than the copy. Returns 0 only
// when the memory for that row cannot be had.
int decodeRlePixels(const Layout& layout, unsigned char* pixels, Input& in) {
    RleState state = {};
    if (!layout.topDown && !layout.rightToLeft) {
        const std::size_t size = static_cast<std::size_t>(layout.height) * layout.rowBytes;
        const std::int32_t stored =
            decodeRle(pixels, static_cast<std::int32_t>(size), layout.bytesPerPixel, in, state);
        // Past where the file ended; the unchecked packets may have written a few bytes there.
        const std::size_t rest = size - static_cast<std::size_t>(stored);
        const std::size_t written = std::min(rest, RLE_WRITES_PAST);
        std::memset(pixels + stored, 0, written);
        zeroUnwritten(layout, pixels + stored + written, rest - written);
        return 1;
    }
    const std::int32_t rowBytes = static_cast<std::int32_t>(layout.rowBytes);
    unsigned char* decoded = nullptr;
    if (layout.rightToLeft) {
        decoded = static_cast<unsigned char*>(std::malloc(layout.rowBytes));
        if (decoded == nullptr) {
            return 0;
        }
    }
    bool longRuns = false;
    for (std::int32_t row = 0; row < layout.height; ++row) {
        unsigned char* to = memoryRow(layout, pixels, row);
        // The row after this one is asked for while this one decodes: rows in place one at a
        // time, top-down or right to left from their end, are stored in an order the
        // prefetchers do not follow (measured on a 2048 x 2048 flat picture right to left:
        // 1.2 to 2.0 ms without, 0.54 to 0.66 with, against 0.45 bottom-left).
        if (row + 1 < layout.height) {
            prefetchPixels(memoryRow(layout, pixels, row + 1), layout.rowBytes);
        }
        const unsigned char* const next = in.next;
        const unsigned char* const end = in.end;
        std::int32_t stored = 0;
        if (!layout.rightToLeft) {
            stored = decodeRle(to, rowBytes, layout.bytesPerPixel, in, state);
            std::memset(to + stored, 0, static_cast<std::size_t>(rowBytes - stored));
        } else if (longRuns) {
            stored = decodeRleMirrored(to, rowBytes, layout.bytesPerPixel, in, state);
            std::memset(to, 0, static_cast<std::size_t>(rowBytes - stored));
        } else {
            stored = decodeRle(decoded, rowBytes, layout.bytesPerPixel, in, state);
            std::memset(decoded + stored, 0, static_cast<std::size_t>(rowBytes - stored));
            copyReversed(to, decoded, layout.width, layout.bytesPerPixel, false);
        }
        // Unless a read moved the input in between, the row took in.next - next bytes.
        if (in.end == end && in.next >= next) {
            longRuns = (in.next - next) * 8 < rowBytes;
        }
        if (stored < rowBytes) {
            zeroMissingRows(layout, pixels, row + 1);
            break;
        }
    }
    std::free(decoded);
    return 1;
}

// Reads the pixel data, from where the input stands, into place. Returns 0 only when
// memory runs out.
int readPixelData(const TgaHeader& header, unsigned char* pixels, bool zeroed, Input& in) {
    const Layout layout = layoutOf(header, zeroed);
    if (header.imageType == TGA_TYPE_RLE_TRUE_COLOUR ||
        header.imageType == TGA_TYPE_RLE_GREYSCALE) {
        return decodeRlePixels(layout, pixels, in);
    }
    return readUncompressed(layout, pixels, in);
}

// Decodes the 18 little-endian header bytes into the record and sets the derived fields.
void readTgaHeader(const unsigned char* bytes, TgaImage* image) {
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
}

// The pixels of an accepted image of the kinds that change size: the colour map first
// (whose end the file must hold before any pixel memory is taken), then the pixels.
int loadChangedPixels(Input& in, const char* name, TgaImage* image, GLenum format) {
    TgaHeader& header = image->header;
    // A colour-mapped image reads its map; any other kind skips a map it carries, as the
    // kinds read without TGA_ANY_KIND do.
    const bool mapped = header.imageType == TGA_TYPE_COLOUR_MAPPED ||
                        header.imageType == TGA_TYPE_RLE_COLOUR_MAPPED;
    // The map must be whole, and so must the image ID before it: an ID that runs past the
    // end leaves no map at all, even one of no entries.
    Failure failure = FAILURE_COUNT;
    if (mapped) {
        unsigned char id[255];
        if (readInput(in, id, header.idLength) < header.idLength) {
            failure = TRUNCATED_MAP;
        }
    } else {
        skipInput(in, static_cast<std::size_t>(bytesBeforePixels(header)));
    }
    if (failure == FAILURE_COUNT) {
        failure = readChangedPixels(image, in);
    }
    if (failure != FAILURE_COUNT || in.failed) {
        reportLoadError(in.failed ? READ_ERROR : failure, name, image);
        return 0;
    }
    header.format = format;
    clearLoadError();
    return 1;
}

// The one way a file or bytes in memory become an image: header, acceptance, size, pixels.
// `name` is what a failure line names.
int loadFromInput(Input& in, const char* name, TgaImage* image, std::uint32_t flags) {
    if (fillInput(in, TGA_HEADER_SIZE) < TGA_HEADER_SIZE) {
        reportLoadError(in.failed ? READ_ERROR : TRUNCATED_HEADER, name, image);
        return 0;
    }
    readTgaHeader(in.next, image);
    in.next += TGA_HEADER_SIZE;
    GLenum format = 0;
    Failure refusal = UNSUPPORTED_TYPE;
    if (!acceptImage(image->header, flags, &format, &refusal)) {
        reportLoadError(refusal, name, image);
        return 0;
    }
    // What the bytes in memory take, which is not what the file's take for every kind.
    TgaHeader& header = image->header;
    header.bytesPerPixel = formatBytes(format);
    header.imageSize = static_cast<std::int32_t>(std::int64_t{header.width} * header.height *
                                                 header.bytesPerPixel);
    if (!sizeIsValid(header)) {
        reportLoadError(INVALID_SIZE, name, image);
        return 0;
    }
    if (changesPixelSize(header)) {
        return loadChangedPixels(in, name, image, format);
    }
    header.format = format;
    bool zeroed = false;
    image->pixels = allocPixelBuffer(header, &zeroed);
    skipInput(in, static_cast<std::size_t>(bytesBeforePixels(header)));
    if (image->pixels == nullptr || !readPixelData(header, image->pixels, zeroed, in)) {
        reportLoadError(OUT_OF_MEMORY, name, image);
        return 0;
    }
    // A failed read is no end of the file: the bytes after it are not known to be absent.
    if (in.failed) {
        reportLoadError(READ_ERROR, name, image);
        return 0;
    }
    if ((flags & TGA_PREMULTIPLY) && format == GL_RGBA) {
        premultiplyAlpha(image->pixels,
                         static_cast<std::size_t>(image->header.width) * image->header.height,
                         (flags & TGA_SRGB) != 0);
    }
    clearLoadError();
    return 1;
}

} // namespace

} // namespace tga

int loadTga(const char* fileName, TgaImage* image, uint32_t flags) {
    using namespace tga;
    probeTextureCompression();
    if (fileName == nullptr || image == nullptr) {
        reportLoadError(INVALID_ARGUMENT, fileName != nullptr ? fileName : NULL_NAME, image);
        return finishLoad(0, flags);
    }
    image->pixels = nullptr;

    PlatformFile file = {};
    std::int64_t claimedSize = 0;
    Failure cannotOpen = FILE_NOT_FOUND;
    if (!openRegularFile(fileName, &file, &claimedSize, &cannotOpen)) {
        reportLoadError(cannotOpen, fileName, image);
        return finishLoad(0, flags);
    }
    // The first read brings the header and, for a small file, all of it; the block then
    // serves the run-length reads after it.
    unsigned char block[READ_BLOCK];
    Input in = inputFromFile(file, claimedSize, block);
    refillInput(in);
    const int loaded = loadFromInput(in, fileName, image, flags);
    closeFile(file);
    return finishLoad(loaded, flags);
}

int loadTgaFromMemory(const void* data, size_t size, const char* name, TgaImage* image,
                      uint32_t flags) {
    using namespace tga;
    probeTextureCompression();
    const char* const lineName = name != nullptr ? name : MEMORY_NAME;
    if (image == nullptr || (data == nullptr && size > 0)) {
        reportLoadError(INVALID_ARGUMENT, lineName, image);
        return finishLoad(0, flags);
    }
    image->pixels = nullptr;
    Input in = inputFromMemory(static_cast<const unsigned char*>(data), size);
    return finishLoad(loadFromInput(in, lineName, image, flags), flags);
}
