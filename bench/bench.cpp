// Load speed: our loadTga against stb_image, SOIL, DevIL and FreeImage, and a floor
// (the whole file in one fread plus an in-memory conversion), on TGA files written at
// start into a temporary folder. Decoders run round-robin, interleaved, in one process.
// Usage: tga_bench [--rounds N] [--small] [--file TEXT] [--profile DECODER]
// --small: the 512 x 512 files only; --file: only files whose label contains TEXT;
// --profile: no table, just DECODER on every file, N times, for a profiler to watch.
#include "texture/tga_internal.h" // the loader's pixel kernels, for the floor
#include "texture/tga_loader.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <FreeImage.h>
#include <IL/il.h>
#include <SOIL/SOIL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- the test images ----

enum class Picture { Photo, Flat };

// Pixel values as a file holds them: blue, green, red[, alpha].
// Photo: smooth gradients plus noise, where now and then a few neighbours repeat, so
// most packets are short raw ones. Flat: large blocks of one colour, so runs are long.
Bytes makePicture(Picture picture, int size, int bytesPerPixel) {
    Bytes out(static_cast<std::size_t>(size) * size * bytesPerPixel);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::uniform_int_distribution<int> percent(0, 99);
    std::size_t at = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x, at += bytesPerPixel) {
            if (picture == Picture::Flat) {
                const int block = (x / 300) + 7 * (y / 200);
                out[at] = static_cast<std::uint8_t>(block * 37);
                out[at + 1] = static_cast<std::uint8_t>(block * 91);
                out[at + 2] = static_cast<std::uint8_t>(block * 53);
            } else if (x > 0 && percent(random) < 30) {
                std::memcpy(&out[at], &out[at - bytesPerPixel], bytesPerPixel);
                continue;
            } else {
                const int gradient[3] = {x * 255 / size, y * 255 / size, (x + y) * 127 / size};
                for (int c = 0; c < 3; ++c) {
                    out[at + c] =
                        static_cast<std::uint8_t>(std::clamp(gradient[c] + noise(random), 0, 255));
                }
            }
            if (bytesPerPixel == 4) {
                out[at + 3] =
                    static_cast<std::uint8_t>(picture == Picture::Flat ? 255 : 200 + x % 50);
            }
        }
    }
    return out;
}

// Run packets for two or more equal pixels, raw packets for the rest; packets cross rows.
Bytes encodeRle(const Bytes& pixels, int bytesPerPixel) {
    Bytes out;
    const std::size_t count = pixels.size() / bytesPerPixel;
    const auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(&pixels[a * bytesPerPixel], &pixels[b * bytesPerPixel], bytesPerPixel) ==
               0;
    };
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) {
            ++run;
        }
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), &pixels[i * bytesPerPixel], &pixels[(i + 1) * bytesPerPixel]);
            i += run;
            continue;
        }
        std::size_t raw = 1;
        while (i + raw < count && raw < 128 &&
               !(i + raw + 1 < count && same(i + raw, i + raw + 1))) {
            ++raw;
        }
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        out.insert(out.end(), &pixels[i * bytesPerPixel], &pixels[(i + raw) * bytesPerPixel]);
        i += raw;
    }
    return out;
}

struct BenchFile {
    std::string label;
    std::string path;
    int size, bytesPerPixel;
    bool rle;
    Bytes rgb;    // what an RGB(A) decoder must give
    long packets; // run-length packets, 0 for uncompressed files
};

std::string fileLabel(Picture picture, int size, int bytesPerPixel, bool rle) {
    const char* kind = !rle ? "uncompressed" : picture == Picture::Photo ? "RLE photo" : "RLE flat";
    return std::to_string(size) + "x" + std::to_string(size) + " " +
           std::to_string(bytesPerPixel * 8) + "-bit " + kind;
}

BenchFile writeFile(const std::string& dir, Picture picture, int size, int bytesPerPixel,
                    bool rle) {
    BenchFile file;
    file.label = fileLabel(picture, size, bytesPerPixel, rle);
    file.path = dir + "/" + std::to_string(size) + "_" + std::to_string(bytesPerPixel * 8) + "_" +
                (!rle                        ? "raw"
                 : picture == Picture::Photo ? "photo"
                                             : "flat") +
                ".tga";
    file.size = size;
    file.bytesPerPixel = bytesPerPixel;
    file.rle = rle;
    const Bytes bgr = makePicture(picture, size, bytesPerPixel);
    file.rgb = bgr;
    for (std::size_t i = 0; i < file.rgb.size(); i += bytesPerPixel) {
        std::swap(file.rgb[i], file.rgb[i + 2]);
    }
    // Top-left origin (descriptor bit 5), so no decoder that honours it flips the rows.
    Bytes header(18, 0);
    header[2] = rle ? 10 : 2;
    header[12] = static_cast<std::uint8_t>(size & 0xFF);
    header[13] = static_cast<std::uint8_t>(size >> 8);
    header[14] = header[12];
    header[15] = header[13];
    header[16] = static_cast<std::uint8_t>(bytesPerPixel * 8);
    header[17] = static_cast<std::uint8_t>(0x20 | (bytesPerPixel == 4 ? 8 : 0));
    const Bytes body = rle ? encodeRle(bgr, bytesPerPixel) : bgr;
    file.packets = 0;
    for (std::size_t at = 0; rle && at < body.size(); ++file.packets) {
        const int count = (body[at] & 0x7F) + 1;
        at += 1 + static_cast<std::size_t>((body[at] & 0x80) ? 1 : count) * bytesPerPixel;
    }
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    if (out == nullptr || std::fwrite(header.data(), 1, header.size(), out) != header.size() ||
        std::fwrite(body.data(), 1, body.size(), out) != body.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", file.path.c_str());
        if (out != nullptr) {
            std::remove(file.path.c_str());
        }
        file.path.clear(); // the caller stops and cleans up
    }
    return file;
}

// ---- the floor: all bytes in memory first ----

// The result of one decode: the pixel bytes, how they are ordered, and how to free them.
struct Decoded {
    const unsigned char* pixels = nullptr;
    bool bgr = false;      // blue first: the decoder skipped the exchange
    bool bottomUp = false; // rows last to first
    void (*release)(Decoded&) = nullptr;
    void* owner = nullptr;
    TgaImage image{};
};

void releaseMalloc(Decoded& d) {
    std::free(d.owner);
}

// One fread of the whole file into a fresh buffer; uncompressed: the exchange in place;
// run-length: the decode into a fresh buffer. Both are the loader's own kernels, so the
// ratio to the floor is what the stream and the checks cost.
Decoded floorDecode(const BenchFile& file) {
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    std::fseek(in, 0, SEEK_END);
    const long length = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    unsigned char* data = static_cast<unsigned char*>(std::malloc(length));
    const std::size_t got = std::fread(data, 1, length, in);
    std::fclose(in);
    const std::size_t imageSize =
        static_cast<std::size_t>(file.size) * file.size * file.bytesPerPixel;
    Decoded d;
    d.release = releaseMalloc;
    if (!file.rle) {
        swapBlueRed(data + 18, static_cast<std::int32_t>(std::min(imageSize, got - 18)),
                    file.bytesPerPixel);
        d.pixels = data + 18;
        d.owner = data;
        return d;
    }
    unsigned char* out = static_cast<unsigned char*>(std::malloc(imageSize));
    decodeRleMemory(out, static_cast<std::int32_t>(imageSize), file.bytesPerPixel, data + 18,
                    got - 18);
    std::free(data);
    d.pixels = out;
    d.owner = out;
    return d;
}

// ---- the decoders ----

void releaseOurs(Decoded& d) {
    freeTgaImage(&d.image);
}
void releaseStb(Decoded& d) {
    stbi_image_free(d.owner);
}
void releaseSoil(Decoded& d) {
    SOIL_free_image_data(static_cast<unsigned char*>(d.owner));
}
void releaseFreeImage(Decoded& d) {
    FreeImage_Unload(static_cast<FIBITMAP*>(d.owner));
}

Decoded oursDecode(const BenchFile& file) {
    Decoded d;
    d.release = releaseOurs;
    if (loadTga(file.path.c_str(), &d.image, 0)) {
        d.pixels = d.image.pixels;
    }
    return d;
}

Decoded stbDecode(const BenchFile& file) {
    Decoded d;
    int w, h, channels;
    d.owner = stbi_load(file.path.c_str(), &w, &h, &channels, 0);
    d.pixels = static_cast<unsigned char*>(d.owner);
    d.release = releaseStb;
    return d;
}

Decoded soilDecode(const BenchFile& file) {
    Decoded d;
    int w, h, channels;
    d.owner = SOIL_load_image(file.path.c_str(), &w, &h, &channels, SOIL_LOAD_AUTO);
    d.pixels = static_cast<unsigned char*>(d.owner);
    d.release = releaseSoil;
    return d;
}

// DevIL keeps the file's blue-green-red; ilCopyPixels in that format copies it out as is.
Decoded devilDecode(const BenchFile& file) {
    Decoded d;
    d.bgr = true;
    d.release = releaseMalloc;
    const ILuint name = ilGenImage();
    ilBindImage(name);
    if (ilLoadImage(file.path.c_str())) {
        const ILint format = ilGetInteger(IL_IMAGE_FORMAT);
        void* out =
            std::malloc(static_cast<std::size_t>(file.size) * file.size * file.bytesPerPixel);
        ilCopyPixels(0, 0, 0, file.size, file.size, 1, format, IL_UNSIGNED_BYTE, out);
        d.bottomUp = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT;
        d.pixels = static_cast<unsigned char*>(out);
        d.owner = out;
    }
    ilDeleteImage(name);
    return d;
}

// FreeImage's bitmap is bottom-up blue-green-red; its bits are the result (rows need no
// padding at these widths).
Decoded freeImageDecode(const BenchFile& file) {
    Decoded d;
    d.bgr = true;
    d.bottomUp = true;
    d.release = releaseFreeImage;
    FIBITMAP* bitmap = FreeImage_Load(FIF_TARGA, file.path.c_str(), 0);
    d.owner = bitmap;
    d.pixels = bitmap != nullptr ? FreeImage_GetBits(bitmap) : nullptr;
    return d;
}

struct Decoder {
    const char* name;
    const char* note; // how it gets to red-green-blue
    Decoded (*decode)(const BenchFile&);
};

const Decoder decoders[] = {
    {"floor", "one fread, then in memory", floorDecode},
    {"loadTga", "exchanges", oursDecode},
    {"stb_image", "exchanges", stbDecode},
    {"SOIL", "exchanges", soilDecode},
    {"DevIL", "BGR, no exchange", devilDecode},
    {"FreeImage", "BGR, no exchange, rows bottom-up", freeImageDecode},
};
constexpr int DECODER_COUNT = sizeof decoders / sizeof decoders[0];
constexpr int FLOOR = 0, OURS = 1;

// Whether a decode gave the file's pixels, in the order the decoder says it uses.
bool matches(const BenchFile& file, const Decoded& d) {
    if (d.pixels == nullptr) {
        return false;
    }
    const std::size_t row = static_cast<std::size_t>(file.size) * file.bytesPerPixel;
    for (int y = 0; y < file.size; ++y) {
        const unsigned char* got = d.pixels + row * (d.bottomUp ? file.size - 1 - y : y);
        const unsigned char* want = &file.rgb[row * y];
        for (std::size_t x = 0; x < row; x += file.bytesPerPixel) {
            const bool same = d.bgr ? got[x] == want[x + 2] && got[x + 2] == want[x]
                                    : got[x] == want[x] && got[x + 2] == want[x + 2];
            if (!same || got[x + 1] != want[x + 1] ||
                (file.bytesPerPixel == 4 && got[x + 3] != want[x + 3])) {
                return false;
            }
        }
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double at = p * (values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - below);
}

// Removes the written files and the folder.
void removeFiles(const std::vector<BenchFile>& files, const std::string& dir) {
    for (const BenchFile& file : files) {
        std::remove(file.path.c_str());
    }
    if (rmdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
}

using Times = std::vector<std::vector<std::vector<double>>>; // [file][decoder][round], ms

void printTable(const std::vector<BenchFile>& files, const Times& times, int rounds) {
    std::printf("TGA load speed: median of %d interleaved rounds, files from the page cache, "
                "%u cores\n",
                rounds, std::thread::hardware_concurrency());
    std::printf("(IQR: 25th to 75th percentile; x floor, x loadTga: median over median, "
                "above 1 is slower. loadTga runs without a GL context: its compression probe "
                "then finds no GL and reading is unchanged.)\n\n");
    for (std::size_t f = 0; f < files.size(); ++f) {
        const BenchFile& file = files[f];
        std::printf("### %s", file.label.c_str());
        if (file.rle) {
            std::printf(" (%ld packets)", file.packets);
        }
        std::printf("\n\n| decoder | colour order | median ms | IQR ms | min ms | x floor | "
                    "x loadTga |\n|---|---|---:|---:|---:|---:|---:|\n");
        const double floorMedian = percentile(times[f][FLOOR], 0.5);
        const double oursMedian = percentile(times[f][OURS], 0.5);
        for (int k = 0; k < DECODER_COUNT; ++k) {
            const std::vector<double>& t = times[f][k];
            const double median = percentile(t, 0.5);
            std::printf("| %s | %s | %.3f | %.3f-%.3f | %.3f | %.2f | %.2f |\n", decoders[k].name,
                        decoders[k].note, median, percentile(t, 0.25), percentile(t, 0.75),
                        *std::min_element(t.begin(), t.end()), median / floorMedian,
                        median / oursMedian);
        }
        std::printf("\n");
    }

    // One line a file: every decoder's median, then how loadTga stands against the floor
    // and against the fastest peer (above 1: the peer is slower).
    std::printf("### Summary: median ms\n\n| file |");
    for (const Decoder& decoder : decoders) {
        std::printf(" %s |", decoder.name);
    }
    std::printf(" loadTga x floor | fastest peer x loadTga |\n|---|");
    for (int k = 0; k < DECODER_COUNT + 2; ++k) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::printf("| %s |", files[f].label.c_str());
        double fastestPeer = 0;
        for (int k = 0; k < DECODER_COUNT; ++k) {
            const double median = percentile(times[f][k], 0.5);
            std::printf(" %.3f |", median);
            if (k > OURS && (fastestPeer == 0 || median < fastestPeer)) {
                fastestPeer = median;
            }
        }
        const double ours = percentile(times[f][OURS], 0.5);
        std::printf(" %.2f | %.2f |\n", ours / percentile(times[f][FLOOR], 0.5),
                    fastestPeer / ours);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 41;
    bool small = false;
    const char* fileFilter = "";
    const char* profiled = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--small") == 0) {
            small = true;
        } else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
            fileFilter = argv[++i];
        } else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            profiled = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--small] [--file TEXT] [--profile DECODER]\n",
                         argv[0]);
            return 2;
        }
    }

    char dirTemplate[] = "/tmp/tga_bench_XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    std::vector<BenchFile> files;
    struct Kind {
        Picture picture;
        bool rle;
    };
    const Kind kinds[] = {{Picture::Photo, false}, {Picture::Photo, true}, {Picture::Flat, true}};
    for (int size : {2048, 512}) {
        for (const Kind& kind : kinds) {
            for (int bytesPerPixel : {3, 4}) {
                const std::string label = fileLabel(kind.picture, size, bytesPerPixel, kind.rle);
                if ((small && size != 512) || label.find(fileFilter) == std::string::npos) {
                    continue;
                }
                files.push_back(writeFile(dir, kind.picture, size, bytesPerPixel, kind.rle));
                if (files.back().path.empty()) {
                    files.pop_back();
                    removeFiles(files, dir);
                    return 1;
                }
            }
        }
    }

    ilInit();
    // No GL context: loadTga's compression probe then finds no GL and clears its flag,
    // which reading does not consult.
    bool allMatch = true;
    for (const BenchFile& file : files) {
        for (const Decoder& decoder : decoders) {
            Decoded d = decoder.decode(file); // also brings the file into the page cache
            if (!matches(file, d)) {
                std::fprintf(stderr, "%s decoded %s wrongly\n", decoder.name, file.label.c_str());
                allMatch = false;
            }
            d.release(d);
        }
    }

    if (profiled != nullptr) {
        const Decoder* decoder = nullptr;
        for (const Decoder& candidate : decoders) {
            if (std::strcmp(candidate.name, profiled) == 0) {
                decoder = &candidate;
            }
        }
        for (int round = 0; decoder != nullptr && round < rounds; ++round) {
            for (const BenchFile& file : files) {
                Decoded d = decoder->decode(file);
                d.release(d);
            }
        }
        if (decoder == nullptr) {
            std::fprintf(stderr, "no decoder named %s\n", profiled);
            allMatch = false;
        }
        rounds = 0;
    }

    // times[file][decoder][round], in milliseconds. Each file's turn in a round visits the
    // decoders in a fresh shuffled order: in a fixed or rotated order each would always
    // follow the same neighbour and inherit the heap and cache state that one leaves.
    Times times(files.size(), std::vector<std::vector<double>>(DECODER_COUNT));
    std::mt19937 shuffler(2024);
    int order[DECODER_COUNT];
    for (int k = 0; k < DECODER_COUNT; ++k) {
        order[k] = k;
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t f = 0; f < files.size(); ++f) {
            std::shuffle(order, order + DECODER_COUNT, shuffler);
            for (int which : order) {
                const auto start = std::chrono::steady_clock::now();
                Decoded d = decoders[which].decode(files[f]);
                d.release(d);
                const auto stop = std::chrono::steady_clock::now();
                times[f][which].push_back(
                    std::chrono::duration<double, std::milli>(stop - start).count());
            }
        }
    }

    if (rounds > 0) {
        printTable(files, times, rounds);
    }

    removeFiles(files, dir);
    return allMatch ? 0 : 1;
}
