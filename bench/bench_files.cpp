// The benchmark's files, drawn in code and written with the project's TGA writer.
#include "bench/bench_files.h"

#include "tools/tga_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <utility>

namespace {

// Pixel values as a file holds them (blue, green, red[, alpha]), bottom row first.
Bytes drawPicture(Picture picture, int size, int bytesPerPixel, int variant) {
    Bytes out(static_cast<std::size_t>(size) * size * bytesPerPixel);
    // Seeded from the variant alone, so drawing the same picture again gives the same bytes. The
    // check relies on this: for sizes above 256, the written file and the expected pixels come
    // from separate drawings.
    std::mt19937 random(12345 + variant);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::uniform_int_distribution<int> percent(0, 99);
    std::size_t at = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x, at += bytesPerPixel) {
            if (picture == Picture::Flat) {
                // Blocks of 300 x 200 pixels give long runs. At 2048 wide there are seven columns,
                // 0 to 6, so the factor 7 keeps block numbers distinct. Pixel (650, 450) is in
                // block 2 + 7 * 2 = 16, and its blue is 16 * 37 = 592, which the cast wraps to 80.
                const int block = (x / 300) + 7 * (y / 200);
                out[at] = static_cast<std::uint8_t>(block * 37);
                out[at + 1] = static_cast<std::uint8_t>(block * 91);
                out[at + 2] = static_cast<std::uint8_t>(block * 53);
            } else if (x > 0 && percent(random) < 30) {
                // Roughly a third of the pixels repeat their left neighbour, alpha included, which
                // gives RLE short runs among the noise. The x > 0 test keeps a row from copying
                // the end of the row before it, and the very first pixel from reading ahead of the
                // buffer.
                std::memcpy(&out[at], &out[at - bytesPerPixel], bytesPerPixel);
                continue;
            } else {
                // At size 256 the last column gives 255 * 255 / 256 = 254, so noise of up to 6 can
                // pass 255; the clamp stops it from wrapping round to black.
                const int gradient[3] = {x * 255 / size, y * 255 / size, (x + y) * 127 / size};
                for (int c = 0; c < 3; ++c) {
                    out[at + c] =
                        static_cast<std::uint8_t>(std::clamp(gradient[c] + noise(random), 0, 255));
                }
            }
            // Photo alpha runs from 200 to 249 by column, so a decoder that drops or fills in
            // alpha is noticed. Flat alpha stays constant, as a change per column would break up
            // the runs.
            if (bytesPerPixel == 4) {
                out[at + 3] =
                    static_cast<std::uint8_t>(picture == Picture::Flat ? 255 : 200 + x % 50);
            }
        }
    }
    return out;
}

// The small files share a few pictures: drawing 4000 of them would take seconds.
Bytes picturePixels(const BenchFile& file) {
    if (file.size > 256) {
        return drawPicture(file.picture, file.size, file.bytesPerPixel, file.variant);
    }
    // The key leaves out compression and origin, since neither changes the picture. Callers get a
    // copy, so glPixels can swap channels in place without spoiling the stored one.
    static std::map<std::tuple<Picture, int, int, int>, Bytes> drawn;
    const auto key = std::make_tuple(file.picture, file.size, file.bytesPerPixel, file.variant);
    auto found = drawn.find(key);
    if (found == drawn.end()) {
        found = drawn
                    .emplace(key,
                             drawPicture(file.picture, file.size, file.bytesPerPixel, file.variant))
                    .first;
    }
    return found->second;
}

// What a file of the origin stores: rows reversed for a top-left file, the pixels in each
// row for a right-to-left one.
Bytes storedOrder(const BenchFile& file, const Bytes& pixels) {
    const std::size_t bpp = static_cast<std::size_t>(file.bytesPerPixel);
    const std::size_t width = static_cast<std::size_t>(file.size);
    const std::size_t rowBytes = width * bpp;
    Bytes out(pixels.size());
    const std::size_t rows = pixels.size() / rowBytes;
    for (std::size_t y = 0; y < rows; ++y) {
        // With four rows, a top-left file's row 0 is taken from picture row 3.
        const std::uint8_t* from = &pixels[(file.topDown ? rows - 1 - y : y) * rowBytes];
        std::uint8_t* to = &out[y * rowBytes];
        if (!file.rightToLeft) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        // Mirrors whole pixels, not bytes: the channels inside a pixel keep their order.
        for (std::size_t x = 0; x < width; ++x) {
            std::memcpy(to + x * bpp, from + (width - 1 - x) * bpp, bpp);
        }
    }
    return out;
}

// Hops from packet header to packet header. The low seven bits hold the pixel count less one, and
// the high bit marks a run, which stores a single pixel. At 3 bytes a pixel, 0x83 is a run of 4
// and takes 4 bytes, while 0x03 is 4 literal pixels and takes 13. The body must hold packets and
// nothing else, or the trailing bytes are counted too.
long countPackets(const Bytes& body, int bytesPerPixel) {
    long packets = 0;
    for (std::size_t at = 0; at < body.size(); ++packets) {
        const std::size_t count = (body[at] & 0x7Fu) + 1;
        at += 1 + ((body[at] & 0x80) ? 1 : count) * bytesPerPixel;
    }
    return packets;
}

// The name has to differ for each file planned, or one would overwrite another. Uncompressed files
// are named "raw" whatever their picture, so only one picture per size, depth and origin can be
// stored that way.
BenchFile largeFile(const std::string& dir, Picture picture, int size, int bytesPerPixel, bool rle,
                    bool topDown, bool rightToLeft) {
    BenchFile file{"", picture, size, bytesPerPixel, rle, topDown, rightToLeft, 0};
    file.path = dir + "/" + std::to_string(size) + "_" + std::to_string(bytesPerPixel * 8) + "_" +
                (!rle                        ? "raw"
                 : picture == Picture::Photo ? "photo"
                                             : "flat") +
                (topDown ? "_top" : "") + (rightToLeft ? "_right" : "") + ".tga";
    return file;
}

// Mixed depths and compression, as a game's many small textures are; all bottom-left.
Workload smallFileSet(const std::string& dir, int size, int count) {
    Workload set;
    set.label = std::to_string(count) + " x " + std::to_string(size) + "x" + std::to_string(size) +
                " (24/32-bit, raw/RLE photo)";
    set.smallFiles = true;
    for (int i = 0; i < count; ++i) {
        // Depth alternates and compression changes every second file: 24-bit raw, 32-bit raw,
        // 24-bit RLE, 32-bit RLE. Since i % 8 also settles both of these, a set draws at most
        // eight different pictures.
        BenchFile file{"",    Picture::Photo, size, i % 2 ? 4 : 3, (i / 2) % 2 == 1,
                       false, false,          i % 8};
        file.path = dir + "/small" + std::to_string(size) + "_" + std::to_string(i) + ".tga";
        set.files.push_back(file);
    }
    return set;
}

} // namespace

// The --file option searches this text, so rewording it changes which filters match.
std::string fileLabel(const BenchFile& file) {
    const char* kind = !file.rle                        ? "uncompressed"
                       : file.picture == Picture::Photo ? "RLE photo"
                                                        : "RLE flat";
    return std::to_string(file.size) + "x" + std::to_string(file.size) + " " +
           std::to_string(file.bytesPerPixel * 8) + "-bit " + kind +
           (file.topDown ? " top-left" : "") + (file.rightToLeft ? " bottom-right" : "");
}

// The expected result for a file of any origin: bottom row first, left to right, red before blue.
// It skips storedOrder, so a decoder has to undo the stored order itself to match.
Bytes glPixels(const BenchFile& file) {
    Bytes pixels = picturePixels(file);
    for (std::size_t i = 0; i < pixels.size(); i += file.bytesPerPixel) {
        std::swap(pixels[i], pixels[i + 2]);
    }
    return pixels;
}

bool writeBenchFile(BenchFile& file) {
    tgawriter::Header header;
    // TGA image types: 10 is run-length encoded true colour, 2 is uncompressed true colour.
    header.imageType = file.rle ? 10 : 2;
    header.width = file.size;
    header.height = file.size;
    header.bitsPerPixel = file.bytesPerPixel * 8;
    // The descriptor's low four bits give the number of alpha bits per pixel, and the origin flags
    // are added above them.
    header.imageDescriptor = (file.bytesPerPixel == 4 ? 8 : 0) |
                             (file.topDown ? tgawriter::TOP_DOWN : 0) |
                             (file.rightToLeft ? tgawriter::RIGHT_TO_LEFT : 0);
    const Bytes stored = storedOrder(file, picturePixels(file));
    const Bytes bytes = tgawriter::encodeFile(header, stored);
    file.fileBytes = bytes.size();
    file.packets = 0;
    if (file.rle) {
        // Packets are counted from straight after the header, which holds as long as the encoder
        // puts no image ID or colour map in between.
        file.packets = countPackets(Bytes(bytes.begin() + tgawriter::HEADER_SIZE, bytes.end()),
                                    file.bytesPerPixel);
    }
    return tgawriter::writeFile(file.path, bytes);
}

// Files are only planned here; their sizes and packet counts are known once writeBenchFile has
// run.
std::vector<Workload> planWorkloads(const Selection& selection, const std::string& dir) {
    std::vector<Workload> workloads;
    // Returns the workload's index, or -1 when the filter drops it.
    const auto add = [&](const BenchFile& file, int twin) {
        Workload one{fileLabel(file), {file}, false, twin};
        if (one.label.find(selection.filter) == std::string::npos) {
            return -1;
        }
        // The twin is kept as an index because a pointer into the vector would dangle when it
        // grows.
        workloads.push_back(one);
        return static_cast<int>(workloads.size()) - 1;
    };
    struct Kind {
        Picture picture;
        bool rle;
    };
    const Kind kinds[] = {{Picture::Photo, false}, {Picture::Photo, true}, {Picture::Flat, true}};
    for (int size : {2048, 512}) {
        if (size == 2048 && !selection.largeFiles) {
            continue;
        }
        for (const Kind& kind : kinds) {
            for (int bytesPerPixel : {3, 4}) {
                // The bottom-left file goes in first, so that its index exists for the two that
                // refer to it. If the filter drops it, as "top-left" does, the others carry -1 and
                // have no twin.
                const int bottomLeft = add(
                    largeFile(dir, kind.picture, size, bytesPerPixel, kind.rle, false, false), -1);
                // The same picture stored top row first, and each row right to left, for
                // the comparison with bottom-left.
                add(largeFile(dir, kind.picture, size, bytesPerPixel, kind.rle, true, false),
                    bottomLeft);
                add(largeFile(dir, kind.picture, size, bytesPerPixel, kind.rle, false, true),
                    bottomLeft);
            }
        }
    }
    // A count of 0 adds no set at all, rather than an empty one: the benchmark's main reads
    // files[0] of each small-file set.
    if (selection.smallFileCount > 0) {
        for (int size : {64, 256}) {
            Workload set = smallFileSet(dir, size, selection.smallFileCount);
            if (set.label.find(selection.filter) != std::string::npos) {
                workloads.push_back(set);
            }
        }
    }
    return workloads;
}
