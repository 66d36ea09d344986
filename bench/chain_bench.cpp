// The mipmap chains of TGA_SRGB (averaged in linear light) and TGA_KEEP_SIZE (from the
// image's own size, halved by area) against the plain chain of the same image: the chain
// alone (CPU, every level made, nothing uploaded) and the whole load as a program sees it
// (loadTexture, file to mipmapped texture, glFinish). Goal: each within 1.5 times the plain
// one. Files are written at start into a temporary folder. Needs an X display.
// Usage: tga_chain_bench [--rounds N] [--quick]
// --quick: the 250 x 250 file only, 3 rounds (the smoke run).
#include "bench/bench_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_folder.h"
#include "tga_internal.h"
#include "tga_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double GOAL = 1.5;

struct Variant {
    const char* name;
    std::uint32_t flags;
};

// The plain chain first: the others are measured against it.
const Variant variants[] = {{"plain", 0},
                            {"TGA_SRGB", TGA_SRGB},
                            {"TGA_KEEP_SIZE", TGA_KEEP_SIZE},
                            {"both", TGA_SRGB | TGA_KEEP_SIZE}};
constexpr int VARIANTS = sizeof variants / sizeof variants[0];

double milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

double fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Every level of the chain the flags make for the image, as the upload would make it in
// this context; the pixels are only read.
double timeChain(const TgaImage& image, std::uint32_t flags) {
    const TgaHeader& h = image.header;
    unsigned options = 0;
    if ((flags & TGA_SRGB) && h.bytesPerPixel >= 3) {
        options |= tga::CHAIN_LINEAR_LIGHT;
    }
    if (flags & TGA_KEEP_SIZE) {
        options |= tga::CHAIN_OWN_SIZE;
    }
    const auto start = std::chrono::steady_clock::now();
    int baseWidth = h.width;
    int baseHeight = h.height;
    if (!(options & tga::CHAIN_OWN_SIZE)) {
        tga::mipmapBaseSize(*tga::currentGlContext(), static_cast<GLint>(h.format), h.format,
                            h.width, h.height, &baseWidth, &baseHeight);
    }
    tga::MipmapChain chain;
    if (!tga::beginMipmapChain(&chain, image.pixels, h.width, h.height, h.bytesPerPixel, baseWidth,
                               baseHeight, options)) {
        return 0;
    }
    unsigned sum = 0;
    do {
        sum += chain.pixels[0]; // the level is made; nothing more is asked of it
    } while (tga::nextMipmapLevel(&chain));
    tga::endMipmapChain(&chain);
    const double spent = milliseconds(start);
    return sum == 0xFFFFFFFFu ? 0 : spent;
}

double timeLoad(const std::string& path, std::uint32_t flags) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    TgaImage image = {};
    const auto start = std::chrono::steady_clock::now();
    loadTexture(path.c_str(), &image, flags | TGA_FREE);
    glFinish();
    const double spent = milliseconds(start);
    glDeleteTextures(1, &name);
    return spent;
}

struct Row {
    BenchFile file;
    std::vector<double> chain[VARIANTS];
    std::vector<double> load[VARIANTS];
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            rounds = std::min(rounds, 3);
        } else {
            std::fprintf(stderr, "usage: tga_chain_bench [--rounds N] [--quick]\n");
            return 2;
        }
    }
    if (!createTestGlContext()) {
        return 1;
    }
    TempFolder dir("tga_chain_bench");
    struct Plan {
        int size;
        int bytesPerPixel;
    };
    // Powers of two (the plain chain keeps level 0) and sides GLU scales (1000 to 1024, 250
    // to 256), where the own-size chain keeps the image and halves odd sides by area.
    const Plan plans[] = {{2048, 3}, {2048, 4}, {1000, 3}, {250, 3}, {250, 4}};
    std::vector<Row> rows;
    for (const Plan& plan : plans) {
        if (quick && plan.size != 250) {
            continue;
        }
        Row row;
        row.file = BenchFile{dir.path() + "/" + std::to_string(plan.size) + "_" +
                                 std::to_string(plan.bytesPerPixel) + ".tga",
                             Picture::Photo,
                             plan.size,
                             plan.bytesPerPixel,
                             false,
                             false,
                             false,
                             0};
        if (!writeBenchFile(row.file)) {
            return 1;
        }
        rows.push_back(row);
    }
    std::printf("renderer: %s; %d rounds, the fastest of each in ms\n", glGetString(GL_RENDERER),
                rounds);
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            TgaImage image = {};
            if (!loadTga(row.file.path.c_str(), &image, TGA_NO_UPLOAD)) {
                return 1;
            }
            for (int v = 0; v < VARIANTS; ++v) {
                row.chain[v].push_back(timeChain(image, variants[v].flags));
                row.load[v].push_back(timeLoad(row.file.path, variants[v].flags));
            }
            freeTgaImage(&image);
        }
    }
    std::printf("\n%-24s %-14s %9s %7s %9s %7s\n", "file", "flags", "chain", "ratio", "load",
                "ratio");
    int missed = 0;
    for (const Row& row : rows) {
        const double plainChain = fastest(row.chain[0]);
        const double plainLoad = fastest(row.load[0]);
        for (int v = 0; v < VARIANTS; ++v) {
            const double chain = fastest(row.chain[v]);
            const double load = fastest(row.load[v]);
            std::printf("%-24s %-14s %9.2f %7.2f %9.2f %7.2f\n", fileLabel(row.file).c_str(),
                        variants[v].name, chain, chain / plainChain, load, load / plainLoad);
            missed += v > 0 && load / plainLoad > GOAL;
        }
    }
    std::printf("\nwhole loads against the plain one, goal %.1f: %s\n", GOAL,
                missed == 0 ? "met" : "missed");
    destroyTestGlContext();
    return 0;
}
