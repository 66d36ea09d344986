// File to mipmapped texture: loadTexture (the loader's own mipmap chain) against the same
// load with gluBuild2DMipmaps building the chain from the loaded pixels (the loader as it
// was), beside the driver's share (glTexImage2D of the very same levels, nothing else) and
// the read alone (TGA_NO_UPLOAD). Files are written at start into a temporary folder; every
// upload goes into a fresh texture, finished with glFinish. Needs an X display.
// Usage: tga_upload_bench [--rounds N] [--quick]
// --quick: the 256 x 256 and 250 x 250 files only, 3 rounds (the smoke run).
#include "bench/bench_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_folder.h"
#include "tga_internal.h"
#include "tga_loader.h"

#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Options {
    int rounds = 15;
    bool quick = false;
};

// What a round times, for one file and one option word.
enum MeasureId { LOADER, TODAY, DRIVER, READ, MEASURE_COUNT };
const char* const measureNames[MEASURE_COUNT] = {"loader", "GLU chain", "driver", "read"};

struct Target {
    const char* label; // the tracked ratio's name, or null when none is tracked
    double limit;      // loader / GLU chain at most this
};

struct Row {
    BenchFile file;
    std::uint32_t flags;
    Target target;
    std::vector<double> times[MEASURE_COUNT]; // milliseconds, one a round
    // The levels the loader uploads, for the driver's share.
    std::vector<std::vector<unsigned char>> levels;
    std::vector<int> widths, heights;
    GLint internalFormat = 0;
    GLenum format = 0;
};

double milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// The fastest round: what the work costs when nothing else on the machine gets in its way
// (the shared machines this runs on make the median wander by a tenth).
double fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

GLint internalFormatFor(GLenum format, std::uint32_t flags) {
    if (!(flags & TGA_4BIT)) {
        return static_cast<GLint>(format);
    }
    switch (format) {
    case GL_RGB:
        return GL_RGB4;
    case GL_RGBA:
        return GL_RGBA4;
    case GL_LUMINANCE:
        return GL_LUMINANCE4;
    default:
        return GL_ALPHA4;
    }
}

void tightUnpack() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

GLuint freshTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    return name;
}

void dropTexture(GLuint name) {
    glDeleteTextures(1, &name);
}

// The loader's levels for the file, kept for the driver-only measure.
bool prepareLevels(Row& row) {
    TgaImage image = {};
    if (!loadTga(row.file.path.c_str(), &image, TGA_NO_UPLOAD)) {
        return false;
    }
    row.format = image.header.format;
    row.internalFormat = internalFormatFor(image.header.format, row.flags);
    int baseWidth = 0;
    int baseHeight = 0;
    tga::mipmapBaseSize(*tga::currentGlContext(), row.internalFormat, row.format,
                        image.header.width, image.header.height, &baseWidth, &baseHeight);
    tga::MipmapChain chain;
    if (!tga::beginMipmapChain(&chain, image.pixels, image.header.width, image.header.height,
                               image.header.bytesPerPixel, baseWidth, baseHeight)) {
        freeTgaImage(&image);
        return false;
    }
    do {
        const std::size_t bytes = static_cast<std::size_t>(chain.width) * chain.height *
                                  static_cast<std::size_t>(image.header.bytesPerPixel);
        row.levels.emplace_back(chain.pixels, chain.pixels + bytes);
        row.widths.push_back(chain.width);
        row.heights.push_back(chain.height);
    } while (tga::nextMipmapLevel(&chain));
    tga::endMipmapChain(&chain);
    freeTgaImage(&image);
    return true;
}

double timeMeasure(MeasureId id, const Row& row) {
    const char* path = row.file.path.c_str();
    TgaImage image = {};
    const GLuint name = id == READ ? 0 : freshTexture();
    const auto start = std::chrono::steady_clock::now();
    switch (id) {
    case LOADER:
        loadTexture(path, &image, row.flags | TGA_FREE);
        break;
    case TODAY:
        if (loadTga(path, &image, row.flags)) {
            tightUnpack();
            gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormatFor(image.header.format, row.flags),
                              image.header.width, image.header.height, image.header.format,
                              GL_UNSIGNED_BYTE, image.pixels);
            freeTgaImage(&image);
        }
        break;
    case DRIVER:
        tightUnpack();
        for (std::size_t level = 0; level < row.levels.size(); ++level) {
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), row.internalFormat,
                         row.widths[level], row.heights[level], 0, row.format, GL_UNSIGNED_BYTE,
                         row.levels[level].data());
        }
        break;
    default:
        loadTexture(path, &image, row.flags | TGA_NO_UPLOAD | TGA_FREE);
        break;
    }
    glFinish();
    const double spent = milliseconds(start);
    if (name != 0) {
        dropTexture(name);
    }
    return spent;
}

std::vector<Row> planRows(const std::string& dir, bool quick) {
    struct Plan {
        int size;
        int bytesPerPixel;
        bool rle;
        const char* label4; // tracked with TGA_4BIT
        double limit4;
        const char* label0; // tracked with flags 0
        double limit0;
    };
    const Plan plans[] = {
        {2048, 3, false, "2048x2048 24-bit, TGA_4BIT", 0.92, "2048x2048 24-bit, flags 0", 0.85},
        {2048, 4, true, nullptr, 0, "2048x2048 32-bit RLE photo, flags 0", 0.85},
        {1024, 3, false, nullptr, 0, nullptr, 0},
        {256, 3, false, nullptr, 0, nullptr, 0},
        {250, 3, false, "250x250 24-bit, TGA_4BIT", 0.70, nullptr, 0},
    };
    std::vector<Row> rows;
    for (const Plan& plan : plans) {
        if (quick && plan.size > 256) {
            continue;
        }
        BenchFile file{dir + "/" + std::to_string(plan.size) + "_" +
                           std::to_string(plan.bytesPerPixel) + (plan.rle ? "_rle" : "") + ".tga",
                       Picture::Photo,
                       plan.size,
                       plan.bytesPerPixel,
                       plan.rle,
                       false,
                       false,
                       0};
        for (const std::uint32_t flags : {static_cast<std::uint32_t>(TGA_4BIT), 0u}) {
            Row row;
            row.file = file;
            row.flags = flags;
            row.target =
                flags ? Target{plan.label4, plan.limit4} : Target{plan.label0, plan.limit0};
            rows.push_back(row);
        }
    }
    return rows;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
            options.rounds = std::min(options.rounds, 3);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: tga_upload_bench [--rounds N] [--quick]\n");
        return 2;
    }
    if (!createTestGlContext()) {
        return 1;
    }
    const std::string dir = makeTempFolder("tga_upload_bench");
    if (dir.empty()) {
        return 1;
    }
    std::vector<Row> rows = planRows(dir, options.quick);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].file.path == rows[i - 1].file.path) {
            rows[i].file = rows[i - 1].file; // written already
        } else if (!writeBenchFile(rows[i].file)) {
            return 1;
        }
        if (!prepareLevels(rows[i])) {
            std::fprintf(stderr, "cannot load %s\n", rows[i].file.path.c_str());
            return 1;
        }
    }
    std::printf("renderer: %s; %d rounds, the fastest of each in ms\n", glGetString(GL_RENDERER),
                options.rounds);
    // Rounds interleave the measures, so a slower spell of the machine falls on all alike.
    for (int round = 0; round < options.rounds; ++round) {
        for (Row& row : rows) {
            for (int id = 0; id < MEASURE_COUNT; ++id) {
                row.times[id].push_back(timeMeasure(static_cast<MeasureId>(id), row));
            }
        }
    }
    std::printf("\n%-32s %-9s %9s %9s %9s %9s %9s %12s\n", "file", "flags", "loader", "GLU chain",
                "driver", "read", "ratio", "chain's CPU");
    for (const Row& row : rows) {
        double m[MEASURE_COUNT];
        for (int id = 0; id < MEASURE_COUNT; ++id) {
            m[id] = fastest(row.times[id]);
        }
        // What the loader spends beside reading the file and the driver's own work.
        const double chain = m[LOADER] - m[DRIVER] - m[READ];
        std::printf("%-32s %-9s %9.2f %9.2f %9.2f %9.2f %9.3f %12.2f\n",
                    fileLabel(row.file).c_str(), row.flags ? "TGA_4BIT" : "0", m[LOADER], m[TODAY],
                    m[DRIVER], m[READ], m[LOADER] / m[TODAY], chain);
    }
    std::printf("\ntracked ratios (loader / GLU chain, file to mipmapped texture):\n");
    for (const Row& row : rows) {
        if (row.target.label == nullptr) {
            continue;
        }
        const double ratio = fastest(row.times[LOADER]) / fastest(row.times[TODAY]);
        if (options.quick) {
            // Three rounds of small files say too little to call a ratio met or missed.
            std::printf("  %-40s %.3f, limit %.2f (a quick run: not judged)\n", row.target.label,
                        ratio, row.target.limit);
        } else if (ratio <= row.target.limit) {
            std::printf("  %-40s %.3f, limit %.2f: met\n", row.target.label, ratio,
                        row.target.limit);
        } else {
            std::printf("  %-40s %.3f, limit %.2f: missed by %.3f\n", row.target.label, ratio,
                        row.target.limit, ratio - row.target.limit);
        }
    }
    for (const Row& row : rows) {
        unlink(row.file.path.c_str());
    }
    rmdir(dir.c_str());
    destroyTestGlContext();
    return 0;
}
