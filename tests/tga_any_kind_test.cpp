// The kinds TGA_ANY_KIND opens, in files from independent writers: ImageMagick's convert
// and Pillow write colour-mapped (raw and run-length), 16-bit colour, 8-bit grey and 16-bit
// grey with alpha files of a picture made here, at several origins, at test time; loadTga
// must give exactly what stb_image decodes (and, for right-to-left files, which stb_image
// does not turn, what convert decodes), in GL's order, bottom row first. No GL context.
#include "tests/support/convert_tool.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_read_cases.h"
#include "tests/support/tga_reference.h"
#include "texture/tga_loader.h"

#include <gtest/gtest.h>

// Our own static copy, TGA only: it cannot clash with another stb_image in the process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

constexpr int WIDTH = 9;
constexpr int HEIGHT = 5;
const char* const python = "/usr/bin/python3"; // Debian's, with python3-pil

// The picture, top row first, red-green-blue: fourteen colours, so a palette holds it, and
// a top row of one colour, so the run-length writers make runs.
Bytes picture() {
    Bytes out;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const int shade = y == 0 ? 0 : (x / 3) + 3 * (y - 1) + 1;
            out.push_back(static_cast<std::uint8_t>(y == 0 ? 200 : 17 * shade));
            out.push_back(static_cast<std::uint8_t>(y == 0 ? 40 : 250 - 13 * shade));
            out.push_back(static_cast<std::uint8_t>(y == 0 ? 90 : (shade * 97) % 256));
        }
    }
    return out;
}

Bytes pictureFile() {
    const std::string header =
        "P6\n" + std::to_string(WIDTH) + " " + std::to_string(HEIGHT) + "\n255\n";
    return cat({Bytes(header.begin(), header.end()), picture()});
}

struct Writing {
    const char* name;
    const char* command; // {in} and {out} stand for the picture and the TGA file
    int imageType;       // what the writer must have written
    int bitsPerPixel;
    GLenum format; // what loadTga gives
};

void PrintTo(const Writing& row, std::ostream* out) {
    *out << row.name;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at; (at = text.find(what)) != std::string::npos;) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Pillow: the picture opened, turned into `mode`, saved with `options`.
#define PILLOW(mode, options)                                                                      \
    "/usr/bin/python3 -c \"from PIL import Image; Image.open('{in}').convert('" mode "')"          \
    ".save('{out}', format='TGA'" options ")\""

const Writing writings[] = {
    {"convert_palette", "/usr/bin/convert {in} -type Palette -compress None tga:{out}", 1, 8,
     GL_RGB},
    {"convert_palette_rle", "/usr/bin/convert {in} -type Palette -compress RLE tga:{out}", 9, 8,
     GL_RGB},
    {"convert_palette_top_left",
     "/usr/bin/convert {in} -type Palette -orient TopLeft -compress None tga:{out}", 1, 8, GL_RGB},
    {"convert_palette_rle_top_left",
     "/usr/bin/convert {in} -type Palette -orient TopLeft -compress RLE tga:{out}", 9, 8, GL_RGB},
    {"convert_rgb16",
     "/usr/bin/convert {in} -depth 5 -define tga:bits-per-sample=5 -compress None tga:{out}", 2, 16,
     GL_RGB},
    {"convert_rgb16_rle",
     "/usr/bin/convert {in} -depth 5 -define tga:bits-per-sample=5 -compress RLE tga:{out}", 10, 16,
     GL_RGB},
    {"convert_grey8", "/usr/bin/convert {in} -colorspace Gray -type Grayscale tga:{out}", 3, 8,
     GL_LUMINANCE},
    {"pillow_palette", PILLOW("P", ""), 1, 8, GL_RGB},
    {"pillow_palette_rle", PILLOW("P", ", compression='tga_rle'"), 9, 8, GL_RGB},
    {"pillow_palette_top_left", PILLOW("P", ", orientation=1"), 1, 8, GL_RGB},
    {"pillow_palette_rle_top_left", PILLOW("P", ", compression='tga_rle', orientation=1"), 9, 8,
     GL_RGB},
    {"pillow_grey_alpha", PILLOW("LA", ""), 3, 16, GL_LUMINANCE_ALPHA},
    {"pillow_grey_alpha_rle", PILLOW("LA", ", compression='tga_rle'"), 11, 16, GL_LUMINANCE_ALPHA},
    {"pillow_grey_alpha_top_left", PILLOW("LA", ", orientation=1"), 3, 16, GL_LUMINANCE_ALPHA},
    {"pillow_grey8_rle_top_left", PILLOW("L", ", compression='tga_rle', orientation=1"), 11, 8,
     GL_LUMINANCE},
};

int channelsOf(GLenum format) {
    return format == GL_RGB ? 3 : format == GL_RGBA ? 4 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
}

// What stb_image decodes, `channels` a pixel, bottom row first; empty when it cannot.
Bytes stbBottomRowFirst(const std::string& path, int channels) {
    int width = 0, height = 0, got = 0;
    stbi_uc* decoded = stbi_load(path.c_str(), &width, &height, &got, channels);
    if (decoded == nullptr) {
        return {};
    }
    const Bytes topRowFirst(decoded, decoded + static_cast<std::size_t>(width) * height * channels);
    stbi_image_free(decoded);
    return rowsReversed(topRowFirst, static_cast<std::size_t>(width) * channels);
}

class Writers : public ::testing::TestWithParam<Writing> {
  protected:
    void SetUp() override {
        if (access(convertTool, X_OK) != 0 || access(python, X_OK) != 0 ||
            std::system("env -u LD_PRELOAD /usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) {
            GTEST_SKIP() << "convert or Pillow is not installed";
        }
    }
};

TEST_P(Writers, FileLoadsAsTheOtherDecodersReadIt) {
    const Writing& row = GetParam();
    TempFile in(pictureFile(), "picture.ppm");
    TempFile out(Bytes{}, std::string(row.name) + ".tga");
    // The writers run without the sanitizer runtime a sanitizer build preloads: Python's own
    // allocations are not this test's leaks.
    const std::string command =
        "env -u LD_PRELOAD " +
        replaced(replaced(row.command, "{in}", in.path()), "{out}", out.path());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes file = readFile(out.path());
    ASSERT_GE(file.size(), 18u);
    ASSERT_EQ(file[2], row.imageType) << "the writer wrote another image type";
    ASSERT_EQ(file[16], row.bitsPerPixel) << "the writer wrote another depth";

    const int channels = channelsOf(row.format);
    TgaImage image = {};
    int result = 0;
    EXPECT_EQ(
        captureStdout([&] { result = loadTga(out.path(), &image, TGA_ANY_KIND | TGA_NO_UPLOAD); }),
        "");
    ASSERT_EQ(result, 1);
    EXPECT_EQ(image.header.format, row.format);
    EXPECT_EQ(image.header.bytesPerPixel, channels);
    EXPECT_EQ(image.header.imageSize, WIDTH * HEIGHT * channels);
    const Bytes loaded(image.pixels, image.pixels + image.header.imageSize);
    freeTgaImage(&image);
    EXPECT_EQ(loaded, stbBottomRowFirst(out.path(), channels)) << "against stb_image";
    if (channels != 2) {
        const Bytes upright = convertDecode(out.path(), channels);
        EXPECT_EQ(loaded, rowsReversed(upright, static_cast<std::size_t>(WIDTH) * channels))
            << "against convert";
    }

    // Without the flag: the line of today.
    TgaImage plain = {};
    const std::string printed = captureStdout([&] { result = loadTga(out.path(), &plain, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(printed, "");
}

INSTANTIATE_TEST_SUITE_P(ImageMagickAndPillow, Writers, ::testing::ValuesIn(writings),
                         [](const ::testing::TestParamInfo<Writing>& row) {
                             return std::string(row.param.name);
                         });

// The reference decoder, which the fuzz target holds these kinds to, gives every accepted
// row of the reading table that TGA_ANY_KIND opens, and nothing for its index and map
// rejections.
TEST(AnyKindReference, GivesTheReadingTablesRows) {
    for (const TgaReadCase& row : tgaReadCases()) {
        if (!(row.flags & TGA_ANY_KIND) || row.file.size() < 18) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const bool mapFailure = row.printed.find("outside the map") != std::string::npos ||
                                row.printed.find("Truncated colour map") != std::string::npos;
        if (row.result == 1) {
            EXPECT_EQ(referenceImage(row.file, row.flags), row.pixels);
        } else if (mapFailure) {
            EXPECT_EQ(referenceImage(row.file, row.flags), Bytes{});
        }
    }
}

// Pixel values of `bytes` bytes each, `count` of them: mostly single values, now and then a
// run of up to 200 equal ones, so that run-length packets of every length up to 128, and raw
// ones, cross a row's end. Bytes are below 13, so that any byte pair indexes a small map.
Bytes runsOfValues(int count, int bytes, std::uint32_t seed) {
    const Bytes noise = noiseBytes(static_cast<std::size_t>(count) * 4 + 64, seed);
    Bytes out;
    for (std::size_t i = 0, at = 0; i < static_cast<std::size_t>(count); at += 4) {
        const std::size_t run = noise[at] % 8 == 0 ? 1 + noise[at + 1] % 200 : 1;
        for (std::size_t r = 0; r < run && i < static_cast<std::size_t>(count); ++r, ++i) {
            for (int b = 0; b < bytes; ++b) {
                out.push_back(
                    static_cast<std::uint8_t>(noise[at + 2 + static_cast<std::size_t>(b)] % 13));
            }
        }
    }
    return out;
}

// The pixel data run-length encoded: equal neighbours as runs, the rest as raw packets, each
// at most 128 pixels, packets crossing rows as writers make them.
Bytes encodeRuns(const Bytes& values, int bytes) {
    const std::size_t size = static_cast<std::size_t>(bytes);
    const std::size_t count = values.size() / size;
    const auto same = [&](std::size_t a, std::size_t b) {
        return std::equal(values.begin() + a * size, values.begin() + (a + 1) * size,
                          values.begin() + b * size);
    };
    Bytes out;
    for (std::size_t i = 0; i < count;) {
        std::size_t n = 1;
        if (i + 1 < count && same(i, i + 1)) {
            while (i + n < count && n < 128 && same(i, i + n)) {
                ++n;
            }
            out.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
            out.insert(out.end(), values.begin() + i * size, values.begin() + (i + 1) * size);
        } else {
            while (i + n < count && n < 128 && !(i + n + 1 < count && same(i + n, i + n + 1))) {
                ++n;
            }
            out.push_back(static_cast<std::uint8_t>(n - 1));
            out.insert(out.end(), values.begin() + i * size, values.begin() + (i + n) * size);
        }
        i += n;
    }
    return out;
}

// Rows wider than a packet, where the decoder copies whole packets at a fixed size: each
// run-length file gives the bytes of its uncompressed twin, at every origin, and the
// reference decoder's.
TEST(AnyKindRunLength, WideRowsGiveTheUncompressedTwinsBytes) {
    constexpr int width = 600, height = 4;
    struct Kind {
        const char* name;
        int rawType, bits, entryBits;
    };
    const Kind kinds[] = {{"indices8_entries24", 1, 8, 24},
                          {"indices8_entries32", 1, 8, 32},
                          {"indices16_entries24", 1, 16, 24},
                          {"colour16", 2, 16, 0},
                          {"colour15", 2, 15, 0},
                          {"grey_alpha16", 3, 16, 0}};
    for (const Kind& kind : kinds) {
        for (const int descriptor : {0x00, 0x20, 0x10, 0x30}) {
            SCOPED_TRACE(std::string(kind.name) + " descriptor " + std::to_string(descriptor));
            const int bytes = (kind.bits + 7) / 8;
            Bytes values =
                runsOfValues(width * height, bytes, 7u + static_cast<std::uint32_t>(descriptor));
            if (kind.bits == 16 && kind.rawType == 1) {
                for (std::size_t i = 1; i < values.size(); i += 2) {
                    values[i] = 0; // indices below the map's 13 entries
                }
            }
            const bool mapped = kind.rawType == 1;
            const int entryBytes = kind.entryBits / 8;
            const Bytes map =
                mapped ? noiseBytes(13u * static_cast<std::size_t>(entryBytes), 3) : Bytes{};
            const auto file = [&](int type, const Bytes& data) {
                return cat({tgaHeader(type, width, height, kind.bits, 0, mapped ? 1 : 0,
                                      mapped ? 13 : 0, kind.entryBits, descriptor),
                            map, data});
            };
            const Bytes raw = file(kind.rawType, values);
            const Bytes runs = file(kind.rawType + 8, encodeRuns(values, bytes));
            TgaImage fromRaw = {}, fromRuns = {};
            ASSERT_EQ(loadTgaFromMemory(raw.data(), raw.size(), "raw", &fromRaw,
                                        TGA_ANY_KIND | TGA_NO_UPLOAD),
                      1);
            ASSERT_EQ(loadTgaFromMemory(runs.data(), runs.size(), "runs", &fromRuns,
                                        TGA_ANY_KIND | TGA_NO_UPLOAD),
                      1);
            EXPECT_EQ(fromRuns.header.format, fromRaw.header.format);
            const Bytes rawPixels(fromRaw.pixels, fromRaw.pixels + fromRaw.header.imageSize);
            const Bytes runPixels(fromRuns.pixels, fromRuns.pixels + fromRuns.header.imageSize);
            EXPECT_EQ(runPixels, rawPixels);
            EXPECT_EQ(runPixels, referenceImage(runs, TGA_ANY_KIND));
            freeTgaImage(&fromRaw);
            freeTgaImage(&fromRuns);
        }
    }
}

} // namespace
