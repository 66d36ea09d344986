// The kinds TGA_ANY_KIND reads against the 24-bit file of the same picture: a 2048 x 2048
// colour-mapped file (8-bit indices into 256 entries of 24 bits, raw and run-length) and a
// 16-bit one, each loaded with loadTga (TGA_NO_UPLOAD, from the page cache) beside its
// 24-bit twin. Goal: colour-mapped within 1.5 times the twin, an index lookup a pixel being
// the only extra work. Files are written at start into a temporary folder. No GL.
// Usage: tga_kinds_bench [--rounds N] [--quick]
// --quick: 256 x 256 files, 3 rounds (the smoke run).
#include "tests/support/temp_folder.h"
#include "tga_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Upper bound on a colour-mapped file's median over its twin's median. The result column spells
// the figure out as text, "met (1.5)" and "MISSED (1.5)", so a new value has to be changed there
// as well.
constexpr double GOAL = 1.5;

using Bytes = std::vector<std::uint8_t>;

// Builds the 18-byte TGA header of a square image. Two-byte fields are little-endian: size 2048
// (0x0800) is stored as 0x00, 0x08 and a map of 256 entries as 0x00, 0x01. Bytes left at zero also
// say something: no ID field, a map starting at entry 0 and, in byte 17, the bottom-left origin.
Bytes header(int type, int size, int bits, int mapLength, int entryBits) {
    Bytes h(18, 0);
    h[1] = mapLength > 0 ? 1 : 0;
    h[2] = static_cast<std::uint8_t>(type);
    h[5] = static_cast<std::uint8_t>(mapLength & 0xFF);
    h[6] = static_cast<std::uint8_t>(mapLength >> 8);
    h[7] = static_cast<std::uint8_t>(entryBits);
    h[12] = h[14] = static_cast<std::uint8_t>(size & 0xFF);
    h[13] = h[15] = static_cast<std::uint8_t>(size >> 8);
    h[16] = static_cast<std::uint8_t>(bits);
    return h;
}

// A picture of 256 colours: smooth bands and noise, so neighbours repeat now and then (the
// run-length file gets short runs and raw packets, as a photo reduced to a palette does).
std::vector<int> pictureIndices(int size) {
    std::vector<int> out(static_cast<std::size_t>(size) * size);
    // A fixed seed, so every run writes the same picture and figures from two runs compare the
    // same files.
    std::uint32_t noise = 12345;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // Bands are 16 pixels wide and shift by 3 every 16 rows: x = 40, y = 20 gives 2 + 1 *
            // 3 = 5. The top four noise bits then pick the band in 10 cases of 16, and other noise
            // bits give the index in the rest.
            const int band = ((x / 16) + (y / 16) * 3) & 0xFF;
            out[static_cast<std::size_t>(y) * size + x] =
                (noise >> 28) < 10 ? band : static_cast<int>((noise >> 8) & 0xFF);
        }
    }
    return out;
}

// One map entry in file order, blue first. The casts wrap modulo 256: entry 40 is 24, 215, 8. The
// middle byte differs for every i from 0 to 255, so two pixels match in colour exactly when their
// indices match, and both run-length files split into the same packets.
Bytes entry(int i) {
    return {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
            static_cast<std::uint8_t>(i * 13)};
}

// Run-length packets of one-byte or three-byte pixels.
Bytes runLength(const std::vector<Bytes>& pixels) {
    Bytes out;
    std::size_t i = 0;
    while (i < pixels.size()) {
        // A packet's low seven bits hold its length minus one, hence the cap of 128 here and for
        // raw packets below. A A A B C becomes 0x82 A, then 0x01 B C.
        std::size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) {
            ++run;
        }
        if (run > 1) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels[i].begin(), pixels[i].end());
            i += run;
            continue;
        }
        // Here the next pixel differs or there is none, so a raw packet holds at least one pixel
        // and the outer loop always advances. It stops at a pixel equal to the one before it: A B
        // B B gives raw A B, then a run of two B.
        std::size_t raw = 1;
        while (i + raw < pixels.size() && raw < 128 && pixels[i + raw] != pixels[i + raw - 1]) {
            ++raw;
        }
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        for (std::size_t k = 0; k < raw; ++k) {
            out.insert(out.end(), pixels[i + k].begin(), pixels[i + k].end());
        }
        i += raw;
    }
    return out;
}

// The label is also read by main: the prefix "colour-mapped" decides whether the goal applies.
struct File {
    const char* label;
    std::string path;
    int twin; // the 24-bit file it is measured against, or -1
};

void write(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The result of fclose counts too, since buffered bytes may reach the disk only then.
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// All five files come from one list of indices, so each ratio compares the same picture in two
// encodings.
std::vector<File> writeFiles(const std::string& dir, int size) {
    const std::vector<int> indices = pictureIndices(size);
    Bytes map;
    for (int i = 0; i < 256; ++i) {
        const Bytes e = entry(i);
        map.insert(map.end(), e.begin(), e.end());
    }
    std::vector<Bytes> rgb, index, five;
    for (const int i : indices) {
        rgb.push_back(entry(i));
        index.push_back({static_cast<std::uint8_t>(i)});
        const Bytes e = entry(i);
        // Five bits a channel, red on top, low byte stored first. Entry 40 (24, 215, 8) reduces to
        // blue 3, green 26, red 1, so the value is 1024 + 832 + 3 = 1859 and the bytes are 0x43,
        // 0x07.
        const int value = ((e[2] >> 3) << 10) | ((e[1] >> 3) << 5) | (e[0] >> 3);
        five.push_back(
            {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)});
    }
    const auto flat = [](const std::vector<Bytes>& pixels) {
        Bytes out;
        for (const Bytes& p : pixels) {
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    const auto joined = [](Bytes a, const Bytes& b, const Bytes& c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    // twin is a position in this list, so reordering the entries means renumbering them. A twin
    // must also stand before the files measured against it, because main fills in the medians in
    // this order.
    std::vector<File> files = {{"24-bit uncompressed", dir + "/rgb.tga", -1},
                               {"colour-mapped uncompressed", dir + "/mapped.tga", 0},
                               {"16-bit uncompressed", dir + "/rgb16.tga", 0},
                               {"24-bit RLE", dir + "/rgb_rle.tga", -1},
                               {"colour-mapped RLE", dir + "/mapped_rle.tga", 3}};
    // TGA image types: 1 is colour-mapped and 2 true-colour, and adding 8 gives their run-length
    // forms, 9 and 10. Only the mapped files pass a map.
    write(files[0].path, joined(header(2, size, 24, 0, 0), {}, flat(rgb)));
    write(files[1].path, joined(header(1, size, 8, 256, 24), map, flat(index)));
    write(files[2].path, joined(header(2, size, 16, 0, 0), {}, flat(five)));
    write(files[3].path, joined(header(10, size, 24, 0, 0), {}, runLength(rgb)));
    write(files[4].path, joined(header(9, size, 8, 256, 24), map, runLength(index)));
    return files;
}

double loadMilliseconds(const std::string& path) {
    TgaImage image = {};
    const auto start = std::chrono::steady_clock::now();
    const int loaded = loadTga(path.c_str(), &image, TGA_ANY_KIND | TGA_NO_UPLOAD);
    // The clock is read before freeTgaImage, so releasing the pixels is not part of the time.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    freeTgaImage(&image);
    if (!loaded) {
        std::fprintf(stderr, "%s did not load\n", path.c_str());
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 21;
    int size = 2048;
    for (int i = 1; i < argc; ++i) {
        // Options apply in order, so --quick after --rounds 9 still gives 3 rounds. A value atoi
        // cannot read becomes 1 round, and --rounds with no value falls through to the usage text.
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            rounds = 3;
            size = 256;
        } else {
            std::fprintf(stderr, "usage: tga_kinds_bench [--rounds N] [--quick]\n");
            return 2;
        }
    }
    TempFolder folder("tga_kinds_bench");
    const std::vector<File> files = writeFiles(folder.path(), size);
    std::vector<std::vector<double>> times(files.size());
    // Each round loads every file once, so a slow spell of the machine falls on a file and its
    // twin alike.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            times[f].push_back(loadMilliseconds(files[f].path));
        }
    }
    std::printf("TGA_ANY_KIND kinds against their 24-bit twin: %dx%d, median of %d interleaved "
                "rounds, loadTga with TGA_NO_UPLOAD from the page cache\n\n",
                size, size, rounds);
    std::printf(
        "| file | median ms | min ms | times the twin | goal |\n|---|---:|---:|---:|---|\n");
    std::vector<double> medians(files.size());
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::vector<double>& t = times[f];
        std::sort(t.begin(), t.end());
        // The middle of the sorted times: item 10 of 21. An even count takes the upper of the two
        // middle ones.
        medians[f] = t[t.size() / 2];
        if (files[f].twin < 0) {
            std::printf("| %s | %.3f | %.3f | - | - |\n", files[f].label, medians[f], t.front());
            continue;
        }
        const double ratio = medians[f] / medians[static_cast<std::size_t>(files[f].twin)];
        const bool mapped = std::strncmp(files[f].label, "colour-mapped", 13) == 0;
        std::printf("| %s | %.3f | %.3f | %.2f | %s |\n", files[f].label, medians[f], t.front(),
                    ratio, mapped ? (ratio <= GOAL ? "met (1.5)" : "MISSED (1.5)") : "-");
    }
    return 0; // figures, not a test: a busy machine must not fail a build
}
