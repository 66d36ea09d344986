// The plain reference TGA decoder: written for reading, not speed, and sharing no code
// with the loader, so that a fault in one does not hide in both.
#include "tests/support/tga_reference.h"

#include "tga_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using Pixels = std::vector<std::uint8_t>;

namespace {

// One pixel's bytes, blue and red exchanged when `exchange`. A loop rather than memcpy: the
// sanitizers' interceptors make a call for every pixel cost more than the rest of a load.
void copyPixel(std::uint8_t* to, const std::uint8_t* from, std::size_t pixel, bool exchange) {
    for (std::size_t i = 0; i < pixel; ++i) {
        to[i] = from[i];
    }
    // The swap touches to[2], so a caller may ask for it only when a pixel has at least three
    // bytes.
    if (exchange) {
        std::swap(to[0], to[2]);
    }
}

} // namespace

// Copies first and swaps in the destination, so one routine serves both separate buffers and
// in-place use. Pixels of one or two bytes are copied unchanged.
void referenceExchange(std::uint8_t* to, const std::uint8_t* from, std::size_t size,
                       int bytesPerPixel) {
    if (to != from) {
        std::memmove(to, from, size);
    }
    if (bytesPerPixel != 3 && bytesPerPixel != 4) {
        return;
    }
    const std::size_t pixel = static_cast<std::size_t>(bytesPerPixel);
    // The bound stops before an incomplete last pixel: with 7 bytes of 3-byte pixels, those at 0
    // and 3 are swapped and byte 6 stays as copied.
    for (std::size_t i = 0; i + pixel <= size; i += pixel) {
        std::swap(to[i], to[i + 2]);
    }
}

Pixels referenceExchanged(Pixels pixels, int bytesPerPixel) {
    referenceExchange(pixels.data(), pixels.data(), pixels.size(), bytesPerPixel);
    return pixels;
}

// Unpacks run-length packets from begin until out holds size bytes or the input ends, and returns
// how many bytes were stored. The rest of out stays zero. Pixels of three or four bytes come out
// already exchanged, so callers must not exchange them again.
std::size_t referenceDecodePackets(const std::uint8_t* input, std::size_t inputSize,
                                   std::size_t begin, std::size_t size, int bytesPerPixel,
                                   Pixels& out) {
    out.assign(size, 0);
    const std::size_t pixel = static_cast<std::size_t>(bytesPerPixel);
    std::size_t at = begin;
    std::size_t stored = 0;
    while (stored + pixel <= size && at < inputSize) {
        const int header = input[at++];
        // The low seven bits hold the count less one and the top bit marks a run: 0x82 repeats one
        // value three times, 0x02 is followed by three separate pixels.
        const int count = (header & 0x7F) + 1;
        const bool run = (header & 0x80) != 0;
        // A run whose value is cut off stores nothing, not even the bytes that are there.
        if (run && at + pixel > inputSize) {
            break;
        }
        const std::size_t value = at;
        if (run) {
            at += pixel;
        }
        // A packet longer than the room left is clipped: a count of 128 with two pixels to go
        // writes two. Row ends play no part, so a packet may span rows.
        for (int n = 0; n < count && stored + pixel <= size; ++n) {
            std::size_t from = value;
            if (!run) {
                // A raw packet cut short keeps the whole pixels already read and drops the partial
                // one.
                if (at + pixel > inputSize) {
                    return stored;
                }
                from = at;
                at += pixel;
            }
            copyPixel(&out[stored], &input[from], pixel, bytesPerPixel == 3 || bytesPerPixel == 4);
            stored += pixel;
        }
    }
    return stored;
}

// Moves pixels from file order to rows stored bottom first, each left to right. Width and
// bytesPerPixel must be positive, since their product divides the size.
Pixels referenceOriented(const Pixels& fileOrder, int width, int bytesPerPixel, int descriptor) {
    const std::size_t pixel = static_cast<std::size_t>(bytesPerPixel);
    const std::size_t columns = static_cast<std::size_t>(width);
    const std::size_t rowBytes = columns * pixel;
    const std::size_t rows = fileOrder.size() / rowBytes;
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    Pixels out(fileOrder.size());
    for (std::size_t row = 0; row < rows; ++row) {
        // With three rows and bit 0x20 set, file row 0 lands in row 2 and row 1 stays put.
        const std::size_t toRow = topDown ? rows - 1 - row : row;
        for (std::size_t x = 0; x < columns; ++x) {
            const std::size_t toX = rightToLeft ? columns - 1 - x : x;
            copyPixel(&out[toRow * rowBytes + toX * pixel], &fileOrder[row * rowBytes + x * pixel],
                      pixel, false);
        }
    }
    return out;
}

namespace {

// A 15- or 16-bit value as red, green, blue (and alpha from its top bit): five bits to
// eight as x * 255 / 31, truncated.
void referenceFiveBit(Pixels& out, int value, bool alpha) {
    // Shifts run from red down to blue, which gives RGB order without a later exchange. A field of
    // 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
    for (const int shift : {10, 5, 0}) {
        out.push_back(static_cast<std::uint8_t>(((value >> shift) & 31) * 255 / 31));
    }
    if (alpha) {
        out.push_back((value & 0x8000) ? 255 : 0);
    }
}

// The kinds only TGA_ANY_KIND reads, whose pixels change size: colour-mapped, 15- and 16-bit
// colour, 16-bit grey with alpha. Empty when the load must fail (the map cut short, an index
// outside it).
Pixels referenceChangedKind(const std::uint8_t* file, std::size_t size) {
    const auto le16 = [&](std::size_t at) { return file[at] | (file[at + 1] << 8); };
    const int imageType = file[2];
    // Sides are read as signed, so 0x8000 and above turn negative. Both must be positive by now:
    // they are cast to size_t below with no further check.
    const int width = static_cast<std::int16_t>(le16(12));
    const int height = static_cast<std::int16_t>(le16(14));
    const int bits = file[16];
    const int descriptor = file[17];
    const bool mapped = imageType == 1 || imageType == 9;
    const bool grey = imageType == 3 || imageType == 11;
    // Rounding up gives a 15-bit pixel its two bytes; plain division would give one.
    const int fileBytes = (bits + 7) / 8;
    const int entryBits = file[7];
    const int entryBytes = (entryBits + 7) / 8;
    const bool oneAlphaBit = (descriptor & 0x0F) == 1;
    int outBytes = 2;
    if (!grey) {
        const int colourBits = mapped ? entryBits : bits;
        // A 16-bit colour gains an alpha byte only when the descriptor's low four bits equal 1. A
        // 15-bit colour always gives three bytes.
        outBytes = colourBits == 32 || (colourBits == 16 && oneAlphaBit) ? 4 : 3;
    }
    const std::size_t mapAt = 18 + std::size_t{file[0]};
    const std::size_t mapLength = mapped ? static_cast<std::size_t>(le16(5)) : 0;
    // Pixel data starts after the 18-byte header, the file[0] bytes that follow it and the map,
    // which is skipped even when the image does not use it. A map of 256 three-byte entries takes
    // 768 bytes.
    const std::size_t begin = mapAt + (file[1] == 1 ? static_cast<std::size_t>(le16(5)) *
                                                          static_cast<std::size_t>(entryBytes)
                                                    : 0);
    // A map that ends exactly at the end of the file passes; the image then has no stored pixels
    // and comes out all zero.
    if (mapped && begin > size) {
        return {};
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Pixels inFile(pixels * static_cast<std::size_t>(fileBytes), 0);
    std::size_t stored = 0;
    // With one- or two-byte file pixels the decoder exchanges nothing, so indices and packed
    // values keep their file byte order.
    if (imageType >= 9) {
        stored = referenceDecodePackets(file, size, begin, inFile.size(), fileBytes, inFile);
    } else if (begin < size) {
        stored = std::min(inFile.size(), size - begin);
        std::copy(file + begin, file + begin + stored, inFile.begin());
    }
    // Rounds down, so a pixel cut in half counts as absent: 5 bytes of two-byte pixels make 2
    // whole ones.
    const std::size_t whole = stored / static_cast<std::size_t>(fileBytes);
    Pixels converted;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &inFile[i * static_cast<std::size_t>(fileBytes)];
        const std::size_t before = converted.size();
        // Absent pixels become zeros in the output format directly. Converting a zero index
        // instead would fetch a map colour, or fail the load when the map starts above 0.
        if (i >= whole) {
            converted.resize(before + static_cast<std::size_t>(outBytes), 0);
        } else if (grey) {
            converted.push_back(p[0]);
            converted.push_back(p[1]);
        } else if (!mapped) {
            referenceFiveBit(converted, p[0] | (p[1] << 8), outBytes == 4);
        } else {
            const std::size_t index =
                fileBytes == 1 ? p[0] : static_cast<std::size_t>(p[0] | (p[1] << 8));
            const std::size_t first = static_cast<std::size_t>(le16(3));
            // The map covers indices from first up to first + mapLength - 1: a start of 10 and a
            // length of 4 admit 10 to 13. One index outside discards the pixels converted so far.
            if (index < first || index - first >= mapLength) {
                return {};
            }
            const std::uint8_t* e =
                file + mapAt + (index - first) * static_cast<std::size_t>(entryBytes);
            if (entryBytes == 2) {
                referenceFiveBit(converted, e[0] | (e[1] << 8), outBytes == 4);
            } else {
                // Entries are stored blue first, so they are read backwards to give red, green,
                // blue.
                converted.insert(converted.end(), {e[2], e[1], e[0]});
                if (entryBytes == 4) {
                    converted.push_back(e[3]);
                }
            }
        }
    }
    // Orientation comes after conversion, so it must step by outBytes, not by the file's pixel
    // size.
    return referenceOriented(converted, width, outBytes, descriptor);
}

} // namespace

// Builds the expected pixels in order: decode, exchange, orient, premultiply. The 18 header bytes
// are read unchecked, so file must hold at least those.
Pixels referenceImage(const std::uint8_t* file, std::size_t size, std::uint32_t flags) {
    const auto le16 = [&](int at) { return file[at] | (file[at + 1] << 8); };
    const int imageType = file[2];
    const bool changesSize =
        imageType == 1 || imageType == 9 ||
        ((imageType == 2 || imageType == 10) && (file[16] == 15 || file[16] == 16)) ||
        ((imageType == 3 || imageType == 11) && file[16] == 16);
    // This return comes before the premultiply step, so TGA_PREMULTIPLY has no effect on these
    // kinds.
    if ((flags & TGA_ANY_KIND) && changesSize) {
        return referenceChangedKind(file, size);
    }
    const int width = static_cast<std::int16_t>(le16(12));
    const int height = static_cast<std::int16_t>(le16(14));
    const int bytesPerPixel = file[16] / 8;
    const int descriptor = file[17];
    std::size_t begin = 18 + std::size_t{file[0]};
    if (file[1] == 1) {
        begin += static_cast<std::size_t>(le16(5)) * static_cast<std::size_t>((file[7] + 7) / 8);
    }
    const std::size_t imageBytes = static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) *
                                   static_cast<std::size_t>(bytesPerPixel);
    Pixels inFileOrder(imageBytes, 0);
    if (imageType == 10 || imageType == 11) {
        // The returned count is not needed, because bytes past it are already zero.
        referenceDecodePackets(file, size, begin, imageBytes, bytesPerPixel, inFileOrder);
    } else {
        // A pixel the file ends inside is exchanged with the zeros that complete it.
        if (begin < size) {
            std::memcpy(inFileOrder.data(), file + begin, std::min(imageBytes, size - begin));
        }
        // A 3-byte pixel cut after blue and green is B, G, 0 here and becomes 0, G, B. The packet
        // decoder, by contrast, drops a cut pixel entirely.
        referenceExchange(inFileOrder.data(), inFileOrder.data(), imageBytes, bytesPerPixel);
    }
    Pixels out = referenceOriented(inFileOrder, width, bytesPerPixel, descriptor);
    const bool colour = imageType == 2 || imageType == 10;
    if ((flags & TGA_PREMULTIPLY) && colour && bytesPerPixel == 4) {
        return referencePremultiplied(std::move(out), (flags & TGA_SRGB) != 0);
    }
    return out;
}

double referenceSrgbToLinear(int byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Returns the value on the 0 to 255 scale but unrounded, so that a caller can see how close it
// lies to a rounding tie.
double referenceLinearToSrgbScale(double linear) {
    const double c =
        linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return 255.0 * c;
}

Pixels referencePremultiplied(Pixels rgba, bool linearLight) {
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const int a = rgba[i + 3];
        for (std::size_t k = i; k < i + 3; ++k) {
            if (linearLight) {
                // Scaling in linear light gives brighter results: 200 at alpha 128 becomes 147
                // here, against 100 in the plain branch.
                const double scaled =
                    referenceLinearToSrgbScale(referenceSrgbToLinear(rgba[k]) * a / 255.0);
                rgba[k] = static_cast<std::uint8_t>(std::lround(scaled));
            } else {
                // Adding 127 before dividing rounds to nearest: 100 at alpha 127 is 12700 / 255 =
                // 49.8, and 12827 / 255 gives 50.
                rgba[k] = static_cast<std::uint8_t>((rgba[k] * a + 127) / 255);
            }
        }
    }
    return rgba;
}

namespace {

int halved(int side) {
    return side > 1 ? side / 2 : 1;
}

// The length, scaled by `out`, that output texel o's box [o * in / out, (o + 1) * in / out)
// shares with input texel [i, i + 1) along a side of `in` halved to `out`.
std::int64_t overlap(int in, int out, int o, int i) {
    // Both ranges are scaled by out to stay in integers. Halving 5 to 2, box 0 is [0, 5) and texel
    // 2 is [4, 6), so they share 1; texels 0 and 1 give 2 each, and the weights sum to 5.
    const std::int64_t low = std::max<std::int64_t>(std::int64_t{o} * in, std::int64_t{i} * out);
    const std::int64_t high =
        std::min<std::int64_t>(std::int64_t{o + 1} * in, std::int64_t{i + 1} * out);
    return high > low ? high - low : 0;
}

} // namespace

// Shrinks a level by averaging, for each output texel, the input area it covers, so odd sides lose
// no texels. nearTie must not be null; it is resized to one flag per output byte.
ReferenceLevel referenceHalving(const ReferenceLevel& in, int bpp, bool linearLight,
                                std::vector<bool>* nearTie) {
    ReferenceLevel out{halved(in.width), halved(in.height), {}};
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * bpp);
    nearTie->assign(out.pixels.size(), false);
    // Weights are in units of 1 / (out.width * out.height): they sum to the input's area.
    const std::int64_t area = std::int64_t{in.width} * in.height;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The box's texels: from o * in / out to (o + 1) * in / out, rounded out.
            const int fromY = y * in.height / out.height;
            const int fromX = x * in.width / out.width;
            const int toY = ((y + 1) * in.height + out.height - 1) / out.height;
            // For 5 to 2 the boxes cover texels 0 to 2 and 2 to 4: the middle texel belongs to
            // both, with half its weight in each.
            const int toX = ((x + 1) * in.width + out.width - 1) / out.width;
            for (int k = 0; k < bpp; ++k) {
                std::int64_t sum = 0;
                double linear = 0;
                for (int j = fromY; j < toY; ++j) {
                    const std::int64_t wy = overlap(in.height, out.height, y, j);
                    for (int i = fromX; i < toX; ++i) {
                        const std::int64_t w = wy * overlap(in.width, out.width, x, i);
                        const int value =
                            in.pixels[(static_cast<std::size_t>(j) * in.width + i) * bpp + k];
                        sum += w * value;
                        linear += static_cast<double>(w) * referenceSrgbToLinear(value);
                    }
                }
                const std::size_t at = (static_cast<std::size_t>(y) * out.width + x) * bpp + k;
                // Alpha, and pixels of one or two bytes, are averaged as plain numbers even in
                // linear light.
                if (linearLight && k < 3 && bpp >= 3) {
                    const double scaled =
                        referenceLinearToSrgbScale(linear / static_cast<double>(area));
                    // Floating-point error could tip a value near a half either way, so results
                    // within 0.01 of one, such as 127.495, are flagged.
                    out.pixels[at] = static_cast<std::uint8_t>(std::lround(scaled));
                    (*nearTie)[at] = std::fabs(scaled - std::floor(scaled) - 0.5) < 0.01;
                } else {
                    // Exact integer rounding with halves going up: a sum of 10 over an area of 4
                    // is 2.5, and (20 + 4) / 8 gives 3. The flag stays false here.
                    out.pixels[at] = static_cast<std::uint8_t>((2 * sum + area) / (2 * area));
                }
            }
        }
    }
    return out;
}
