// Writes the fuzz target's seed corpus into a folder: the file of every row of the
// reading table, the two scene images, and files of 32 to 64 KiB for every origin, so
// the fuzzer starts from inputs that cross the reader's 32 KiB blocks.
#include "tests/support/tga_read_cases.h"
#include "tools/tga_writer.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Fills the folder in three passes, the table's rows, then the scene images, then the generated
// long files, and counts them for the closing message. The first failure ends the run with status
// 1, leaving files already written in place. The long files come from a seeded generator whose
// pixels tgawriter encodes under a header for one kind and one origin, so a rerun feeds the
// encoder the same input. File access goes through two helpers that report failure only as false,
// so main prints the message.
static bool writeFile(const std::string& path, const Bytes& contents) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    // fclose comes first in the expression so that it runs even after a short write. It also
    // flushes buffered bytes, so a full disk may show up only here.
    return std::fclose(file) == 0 && written;
}

// Appends to contents without clearing it, so the caller passes an empty buffer. After a false
// return it may hold part of the file.
static bool readFile(const std::string& path, Bytes* contents) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        contents->insert(contents->end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end of the file and on an error; only the end-of-file flag tells
    // a whole read from a broken one.
    const bool complete = std::feof(file) != 0;
    std::fclose(file);
    return complete;
}

// Pixels as a photograph's packets come: stretches of equal pixels (runs) between
// stretches that change every pixel (raw packets), of every length up to past 128.
static Bytes photographLike(std::size_t pixels, int bytesPerPixel, std::uint32_t seed) {
    Bytes out;
    std::uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits, the least random ones of such a generator, leaves a 24-bit
        // value. The fourth byte of a 32-bit pixel, value >> 24, is therefore 0.
        return state >> 8;
    };
    while (out.size() < pixels * bytesPerPixel) {
        // Lengths run from 1 to 160 pixels. A run-length packet holds at most 128, so a stretch of
        // 160 cannot fit in one.
        const std::uint32_t stretch = 1 + next() % 160;
        const bool same = next() % 2 == 0;
        std::uint32_t value = next();
        for (std::uint32_t n = 0; n < stretch; ++n) {
            if (!same) {
                value = next();
            }
            for (int c = 0; c < bytesPerPixel; ++c) {
                out.push_back(static_cast<std::uint8_t>(value >> (8 * c)));
            }
        }
    }
    // The last stretch may overshoot, as the size is tested only between stretches; the excess is
    // cut so the pixels match the header's width and height.
    out.resize(pixels * bytesPerPixel);
    return out;
}

// Uncompressed and run-length, colour at both depths and grey, at every origin: each file
// between 32 and 64 KiB.
static std::vector<std::pair<std::string, Bytes>> longSeeds() {
    struct Kind {
        const char* name;
        int type, bits, width, height;
    };
    // Uncompressed sizes follow from the dimensions: 128 x 110 x 3 is 42240 bytes. The run-length
    // kinds start above 64 KiB, 128 x 240 x 3 being 92160, and rely on their runs to shrink into
    // range. Changing the generator or a dimension can move them out of it, which main checks.
    const Kind kinds[] = {
        {"rgb24", 2, 24, 128, 110},  {"rgba32", 2, 32, 100, 110}, {"grey8", 3, 8, 200, 230},
        {"rle24", 10, 24, 128, 240}, {"rle32", 10, 32, 110, 220}, {"rle_grey8", 11, 8, 230, 420},
    };
    const struct {
        const char* name;
        int descriptor;
    } origins[] = {
        {"bottom_left", 0x00}, {"bottom_right", 0x10}, {"top_left", 0x20}, {"top_right", 0x30}};
    std::vector<std::pair<std::string, Bytes>> seeds;
    std::uint32_t seed = 1;
    for (const Kind& kind : kinds) {
        for (const auto& origin : origins) {
            tgawriter::Header header;
            header.imageType = kind.type;
            header.width = kind.width;
            header.height = kind.height;
            header.bitsPerPixel = kind.bits;
            // The low four bits of the descriptor give the alpha depth and bits 4 and 5 the
            // origin, so a 32-bit top_right file gets 0x30 | 8 = 0x38.
            header.imageDescriptor = origin.descriptor | (kind.bits == 32 ? 8 : 0);
            const Bytes pixels = photographLike(static_cast<std::size_t>(kind.width) * kind.height,
                                                kind.bits / 8, seed++);
            seeds.emplace_back(std::string("long_") + kind.name + "_" + origin.name,
                               tgawriter::encodeFile(header, pixels));
        }
    }
    return seeds;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int written = 0;
    for (const TgaReadCase& row : tgaReadCases()) {
        if (!writeFile(folder + "/" + row.name + ".tga", row.file)) {
            std::fprintf(stderr, "write_seeds: cannot write %s in %s\n", row.name.c_str(),
                         folder.c_str());
            return 1;
        }
        ++written;
    }
    for (const char* asset : {"Veltrano1.tga", "gremio2.tga"}) {
        Bytes contents;
        // The write is tried only after a complete read, so a truncated asset never reaches the
        // corpus; both failures share one message.
        if (!readFile(std::string(ASSETS_DIR) + "/" + asset, &contents) ||
            !writeFile(folder + "/asset_" + asset, contents)) {
            std::fprintf(stderr, "write_seeds: cannot copy %s\n", asset);
            return 1;
        }
        ++written;
    }
    for (const auto& [name, contents] : longSeeds()) {
        // Exactly 32768 bytes is refused, since such a file would not reach past a first 32 KiB
        // block, while exactly 65536 is accepted.
        if (contents.size() <= 32 * 1024 || contents.size() > 64 * 1024) {
            std::fprintf(stderr, "write_seeds: %s is %zu bytes, not 32 to 64 KiB\n", name.c_str(),
                         contents.size());
            return 1;
        }
        if (!writeFile(folder + "/" + name + ".tga", contents)) {
            std::fprintf(stderr, "write_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
