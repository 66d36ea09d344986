// The kinds read only with TGA_ANY_KIND, whose pixels change size on the way into memory:
// colour-mapped (1- or 2-byte indices into a map of 15-, 16-, 24- or 32-bit entries),
// 15- and 16-bit colour (five bits a channel), and 16-bit grey with alpha. Each file row is
// taken (raw, or decoded from run-length packets with every bound checked) and converted
// into its place, bottom row first and left to right, as the other kinds are stored.
#include "tga_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace tga {

namespace {

std::uint32_t readLe16(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0] | (at[1] << 8));
}

// Five bits to eight as x * 255 / 31, truncated: what the other decoders give byte for byte.
unsigned char expandFive(std::uint32_t five) {
    return static_cast<unsigned char>((five & 31) * 255 / 31);
}

// A 15- or 16-bit value (blue in the low five bits) as red, green, blue[, alpha].
void expandFiveBitPixel(unsigned char* to, std::uint32_t value, bool alpha) {
    to[0] = expandFive(value >> 10);
    to[1] = expandFive(value >> 5);
    to[2] = expandFive(value);
    if (alpha) {
        to[3] = (value & 0x8000) ? 255 : 0;
    }
}

// How a file's pixels of these kinds become the bytes in memory.
struct Conversion {
    enum Kind { MAPPED, FIVE_BIT, GREY_ALPHA } kind;
    int fileBytes; // a pixel in the file: 1 or 2
    int outBytes;  // in memory: 2, 3 or 4
    // The map as it goes to memory, four bytes an entry: a colour-mapped image's, or every
    // 15-bit colour for 15- and 16-bit images.
    const unsigned char* palette;
    std::uint32_t first;  // the index of the map's first entry
    std::uint32_t length; // entries
};

// Looks up `count` indices of IndexBytes bytes from `from` and stores their entries, Out
// bytes each, from `to` on (right to left when reversed). Returns false when an index names
// no entry of the map (its pixel is stored as zero). Left to right, all but the last pixel
// are stored as four bytes, the fourth overwritten by the next pixel: one store a pixel.
template <int IndexBytes, int Out>
bool lookUp(const Conversion& how, unsigned char* to, const unsigned char* from, int count,
            bool reversed) {
    // Locals: stores through `to` could alias the record's fields and force a reload of
    // each a pixel.
    const unsigned char* const palette = how.palette;
    const std::uint32_t first = how.first;
    const std::uint32_t length = how.length;
    const auto indexOf = [from](int x) {
        return IndexBytes == 1 ? static_cast<std::uint32_t>(from[x]) : readLe16(from + 2 * x);
    };
    // The smallest and largest index first, in a loop of its own the compiler can vectorize:
    // the lookups then need no test a pixel.
    // In the index's own width: at 32 bits it did not vectorize and cost more than the lookups.
    using Index = typename std::conditional<IndexBytes == 1, unsigned char, std::uint16_t>::type;
    Index lowest = static_cast<Index>(~0u), highest = 0;
    for (int x = 0; x < count; ++x) {
        const Index index = static_cast<Index>(indexOf(x));
        lowest = index < lowest ? index : lowest;
        highest = index > highest ? index : highest;
    }
    // The palette has an entry for every index the file can hold, zero where outside the map.
    const auto entryOf = [&](int x) { return palette + 4 * indexOf(x); };
    if (reversed) {
        for (int x = 0; x < count; ++x) {
            std::memcpy(to + (count - 1 - x) * Out, entryOf(x), Out);
        }
    } else {
        const int wide = Out == 3 ? count - 1 : count;
        for (int x = 0; x < wide; ++x) {
            std::memcpy(to + x * Out, entryOf(x), 4);
        }
        if (Out == 3 && count > 0) {
            std::memcpy(to + (count - 1) * 3, entryOf(count - 1), 3);
        }
    }
    return count == 0 || (lowest >= first && static_cast<std::uint32_t>(highest) - first < length);
}

// Every 15-bit colour, four bytes an entry in memory order (red, green, blue, zero alpha):
// one load a pixel in place of three divisions. 128 KiB, built a load (some 30 microseconds)
// for its images' sake only.
constexpr std::size_t FIVE_BIT_COLOURS = 32768;

unsigned char* makeFiveBitTable() {
    unsigned char* table = static_cast<unsigned char*>(std::malloc(FIVE_BIT_COLOURS * 4));
    if (table != nullptr) {
        for (std::uint32_t value = 0; value < FIVE_BIT_COLOURS; ++value) {
            expandFiveBitPixel(table + 4 * value, value, true);
        }
    }
    return table;
}

// Expands `count` 15- or 16-bit pixels from `from` into `to` (Out bytes each, the fourth the
// alpha bit), right to left when reversed; as lookUp, one four-byte store a pixel, the last
// pixel of three bytes stored exactly.
template <int Out>
bool expandFiveBitPixels(const Conversion& how, unsigned char* to, const unsigned char* from,
                         int count, bool reversed) {
    const unsigned char* const table = how.palette;
    const unsigned char opaqueBytes[4] = {0, 0, 0, 255};
    std::uint32_t opaque;
    std::memcpy(&opaque, opaqueBytes, 4);
    const auto pixelOf = [from, table, opaque](int x) {
        const std::uint32_t value = readLe16(from + 2 * x);
        std::uint32_t pixel;
        std::memcpy(&pixel, table + 4 * (value & 0x7FFF), 4);
        return Out == 4 && (value & 0x8000) ? pixel | opaque : pixel;
    };
    if (reversed) {
        for (int x = 0; x < count; ++x) {
            const std::uint32_t pixel = pixelOf(x);
            std::memcpy(to + (count - 1 - x) * Out, &pixel, Out);
        }
        return true;
    }
    const int wide = Out == 3 ? count - 1 : count;
    for (int x = 0; x < wide; ++x) {
        const std::uint32_t pixel = pixelOf(x);
        std::memcpy(to + x * Out, &pixel, 4);
    }
    if (Out == 3 && count > 0) {
        const std::uint32_t pixel = pixelOf(count - 1);
        std::memcpy(to + (count - 1) * 3, &pixel, 3);
    }
    return true;
}

// Converts `count` pixels of the file from `from` into `to`, right to left when reversed.
// Returns false when an index names no entry of the map.
bool convertPixels(const Conversion& how, unsigned char* to, const unsigned char* from, int count,
                   bool reversed) {
    const int out = how.outBytes;
    const int step = reversed ? -out : out;
    unsigned char* at = reversed ? to + (count - 1) * out : to;
    switch (how.kind) {
    case Conversion::MAPPED:
        if (how.fileBytes == 1) {
            return out == 3 ? lookUp<1, 3>(how, to, from, count, reversed)
                            : lookUp<1, 4>(how, to, from, count, reversed);
        }
        return out == 3 ? lookUp<2, 3>(how, to, from, count, reversed)
                        : lookUp<2, 4>(how, to, from, count, reversed);
    case Conversion::FIVE_BIT:
        return out == 3 ? expandFiveBitPixels<3>(how, to, from, count, reversed)
                        : expandFiveBitPixels<4>(how, to, from, count, reversed);
    case Conversion::GREY_ALPHA:
        for (int x = 0; x < count; ++x, at += step) {
            at[0] = from[2 * x];
            at[1] = from[2 * x + 1];
        }
        break;
    }
    return true;
}

// Where the file's rows go: bottom row first, each row left to right.
struct Rows {
    std::int32_t width, height;
    std::size_t fileRowBytes, outRowBytes;
    bool topDown, rightToLeft, zeroed;
};

unsigned char* rowInMemory(const Rows& rows, unsigned char* pixels, std::int32_t fileRow) {
    const std::int32_t row = rows.topDown ? rows.height - 1 - fileRow : fileRow;
    return pixels + static_cast<std::size_t>(row) * rows.outRowBytes;
}

// One file row of `have` file pixels (the rest not in the file: zero) into its place.
bool storeRow(const Rows& rows, const Conversion& how, unsigned char* pixels, std::int32_t fileRow,
              const unsigned char* from, std::int32_t have) {
    unsigned char* to = rowInMemory(rows, pixels, fileRow);
    const std::size_t missing = static_cast<std::size_t>(rows.width - have) * how.outBytes;
    // Right to left, the file's first pixels are at the row's end: the missing ones at its start.
    std::memset(rows.rightToLeft ? to : to + rows.outRowBytes - missing, 0, missing);
    return convertPixels(how, rows.rightToLeft ? to + missing : to, from, have, rows.rightToLeft);
}

// The rows from fileRow on were not in the file: zero where they go.
void zeroRowsFrom(const Rows& rows, unsigned char* pixels, std::int32_t fileRow) {
    const std::size_t count = static_cast<std::size_t>(rows.height - fileRow);
    if (count == 0 || rows.zeroed) {
        return;
    }
    const std::size_t start =
        rows.topDown ? 0 : static_cast<std::size_t>(fileRow) * rows.outRowBytes;
    zeroLargeRange(pixels + start, count * rows.outRowBytes);
}

// Raw rows (types 1, 2, 3) are read in chunks of about this many bytes, each converted
// while in cache: a read a row cost a system call every 2 KiB (2048 x 2048 colour-mapped:
// 4.6 ms, against 0.7 for the 24-bit file read in place).
constexpr std::size_t RAW_CHUNK_BYTES = 128 * 1024;

// Raw rows: from the bytes at hand, then read a chunk at a time.
int readRawRows(const Rows& rows, const Conversion& how, unsigned char* pixels, Input& in,
                bool* inside) {
    const std::size_t rowBytes = rows.fileRowBytes;
    const std::size_t chunkRows = rowBytes < RAW_CHUNK_BYTES ? RAW_CHUNK_BYTES / rowBytes : 1;
    unsigned char* chunk = static_cast<unsigned char*>(std::malloc(chunkRows * rowBytes));
    if (chunk == nullptr) {
        return 0;
    }
    std::int32_t fileRow = 0;
    while (fileRow < rows.height) {
        const std::size_t want =
            std::min(chunkRows, static_cast<std::size_t>(rows.height - fileRow));
        const unsigned char* from = in.next;
        std::size_t got = want * rowBytes;
        if (bytesAtHand(in) >= got) {
            in.next += got;
        } else {
            got = readInput(in, chunk, got);
            from = chunk;
        }
        for (std::size_t r = 0; r * rowBytes < got; ++r, ++fileRow) {
            const std::size_t have = std::min(rowBytes, got - r * rowBytes);
            *inside = storeRow(rows, how, pixels, fileRow, from + r * rowBytes,
                               static_cast<std::int32_t>(have / how.fileBytes)) &&
                      *inside;
        }
        if (got < want * rowBytes) {
            break;
        }
    }
    std::free(chunk);
    zeroRowsFrom(rows, pixels, fileRow);
    return 1;
}

// The longest packet's pixels, at two bytes a pixel.
constexpr std::size_t ROW_SLACK = 128 * 2;

// Run-length rows (types 9, 10, 11) of 1- or 2-byte file pixels, one packet at a time, every
// bound checked: a packet may cross rows, and the input may end anywhere.
int decodeRleRows(const Rows& rows, const Conversion& how, unsigned char* pixels, Input& in,
                  bool* inside) {
    // ROW_SLACK past the row: a whole packet is copied at a fixed size (below).
    unsigned char* row = static_cast<unsigned char*>(std::malloc(rows.fileRowBytes + ROW_SLACK));
    if (row == nullptr) {
        return 0;
    }
    const std::size_t size = static_cast<std::size_t>(how.fileBytes);
    std::int32_t pending = 0; // pixels of the packet at hand still to store
    bool run = false;
    unsigned char value[2] = {0, 0};
    bool ended = false;
    std::int32_t fileRow = 0;
    for (; fileRow < rows.height && !ended; ++fileRow) {
        std::int32_t have = 0;
        while (have < rows.width) {
            // A packet that fits the row, with the longest one's bytes at hand: copied at the
            // longest packet's size, which the compiler does inline (a call a short packet
            // was most of the time), the bytes past it overwritten by the next packets.
            if (pending == 0 && have + 128 <= rows.width && bytesAtHand(in) > ROW_SLACK) {
                const unsigned char packet = *in.next++;
                const std::int32_t count = (packet & 0x7F) + 1;
                unsigned char* to = row + static_cast<std::size_t>(have) * size;
                if ((packet & 0x80) == 0) {
                    std::memcpy(to, in.next, ROW_SLACK);
                    in.next += static_cast<std::size_t>(count) * size;
                } else if (size == 1) {
                    std::memset(to, *in.next++, 128);
                } else {
                    for (std::int32_t k = 0; k < count; ++k) {
                        std::memcpy(to + 2 * k, in.next, 2);
                    }
                    in.next += 2;
                }
                have += count;
                continue;
            }
            if (pending == 0) {
                if (fillInput(in, 1 + size) < 1) {
                    ended = true;
                    break;
                }
                const unsigned char packet = *in.next++;
                pending = (packet & 0x7F) + 1;
                run = (packet & 0x80) != 0;
                if (run) {
                    if (bytesAtHand(in) < size) {
                        ended = true;
                        break;
                    }
                    std::memcpy(value, in.next, size);
                    in.next += size;
                }
            }
            const std::int32_t take = std::min(pending, rows.width - have);
            unsigned char* to = row + static_cast<std::size_t>(have) * size;
            if (run) {
                if (size == 1) {
                    std::memset(to, value[0], static_cast<std::size_t>(take));
                } else {
                    for (std::int32_t k = 0; k < take; ++k) {
                        std::memcpy(to + 2 * k, value, 2);
                    }
                }
                have += take;
                pending -= take;
                continue;
            }
            const std::size_t want = static_cast<std::size_t>(take) * size;
            const std::size_t got = std::min(fillInput(in, want), want);
            std::memcpy(to, in.next, got - got % size);
            in.next += got - got % size;
            const std::int32_t whole = static_cast<std::int32_t>(got / size);
            have += whole;
            pending -= whole;
            if (whole < take) {
                ended = true;
                break;
            }
        }
        *inside = storeRow(rows, how, pixels, fileRow, row, have) && *inside;
    }
    std::free(row);
    zeroRowsFrom(rows, pixels, fileRow);
    return 1;
}

// The colour map, from where the input stands, as four bytes an entry in memory order, at
// the place of its index: `slots` entries (256 or 65536, every index the file can hold),
// zero where the map names none. Returns 0 with *failure set when the map is not all in the
// file or memory runs out.
unsigned char* readPalette(const TgaHeader& header, Input& in, bool alpha, std::size_t slots,
                           Failure* failure) {
    const std::size_t entryBytes = (header.colourMapEntrySize + 7) / 8;
    const std::size_t length = header.colourMapLength;
    const std::size_t first = header.colourMapOrigin;
    // At most 65535 entries of four bytes in, 65536 out: 256 KiB each, whatever the file.
    unsigned char* raw = static_cast<unsigned char*>(std::malloc(length * entryBytes + 1));
    unsigned char* palette = static_cast<unsigned char*>(std::calloc(slots, 4));
    if (raw == nullptr || palette == nullptr) {
        std::free(raw);
        std::free(palette);
        *failure = OUT_OF_MEMORY;
        return nullptr;
    }
    if (readInput(in, raw, length * entryBytes) < length * entryBytes) {
        std::free(raw);
        std::free(palette);
        *failure = in.failed ? READ_ERROR : TRUNCATED_MAP;
        return nullptr;
    }
    // Entries past the last index the file can hold are never looked up.
    for (std::size_t i = 0; i < length && first + i < slots; ++i) {
        const unsigned char* entry = raw + i * entryBytes;
        unsigned char* to = palette + 4 * (first + i);
        if (entryBytes == 2) {
            expandFiveBitPixel(to, readLe16(entry), alpha);
        } else {
            to[0] = entry[2];
            to[1] = entry[1];
            to[2] = entry[0];
            to[3] = entryBytes == 4 ? entry[3] : 0;
        }
    }
    std::free(raw);
    return palette;
}

} // namespace

bool changesPixelSize(const TgaHeader& header) {
    switch (header.imageType) {
    case TGA_TYPE_COLOUR_MAPPED:
    case TGA_TYPE_RLE_COLOUR_MAPPED:
        return true;
    case TGA_TYPE_TRUE_COLOUR:
    case TGA_TYPE_RLE_TRUE_COLOUR:
    case TGA_TYPE_GREYSCALE:
    case TGA_TYPE_RLE_GREYSCALE:
        return header.bitsPerPixel == 15 || header.bitsPerPixel == 16;
    default:
        return false;
    }
}

Failure readChangedPixels(TgaImage* image, Input& in) {
    const TgaHeader& header = image->header;
    const bool mapped = header.imageType == TGA_TYPE_COLOUR_MAPPED ||
                        header.imageType == TGA_TYPE_RLE_COLOUR_MAPPED;
    const bool grey =
        header.imageType == TGA_TYPE_GREYSCALE || header.imageType == TGA_TYPE_RLE_GREYSCALE;
    Conversion how = {mapped ? Conversion::MAPPED
                             : (grey ? Conversion::GREY_ALPHA : Conversion::FIVE_BIT),
                      (header.bitsPerPixel + 7) / 8,
                      header.bytesPerPixel,
                      nullptr,
                      header.colourMapOrigin,
                      header.colourMapLength};
    unsigned char* palette = nullptr;
    if (mapped) {
        Failure failure = OUT_OF_MEMORY;
        palette = readPalette(header, in, header.bytesPerPixel == 4,
                              how.fileBytes == 1 ? 256 : 65536, &failure);
        if (palette == nullptr) {
            return failure;
        }
    } else if (how.kind == Conversion::FIVE_BIT) {
        palette = makeFiveBitTable();
        if (palette == nullptr) {
            return OUT_OF_MEMORY;
        }
    }
    how.palette = palette;
    bool zeroed = false;
    unsigned char* const pixels = allocPixelBuffer(header, &zeroed);
    if (pixels == nullptr) {
        std::free(palette);
        return OUT_OF_MEMORY;
    }
    image->pixels = pixels;
    const Rows rows = {header.width,
                       header.height,
                       static_cast<std::size_t>(header.width) * how.fileBytes,
                       static_cast<std::size_t>(header.width) * how.outBytes,
                       (header.imageDescriptor & TGA_TOP_ORIGIN) != 0,
                       (header.imageDescriptor & TGA_RIGHT_ORIGIN) != 0,
                       zeroed};
    bool inside = true;
    const bool runLength = header.imageType >= TGA_TYPE_RLE_COLOUR_MAPPED;
    const int read = runLength ? decodeRleRows(rows, how, pixels, in, &inside)
                               : readRawRows(rows, how, pixels, in, &inside);
    std::free(palette);
    if (!read) {
        return OUT_OF_MEMORY;
    }
    return inside ? FAILURE_COUNT : INDEX_OUTSIDE_MAP;
}

} // namespace tga
