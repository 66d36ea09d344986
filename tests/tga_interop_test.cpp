// Files from another writer: ImageMagick's convert turns a small image made here into
// TGA (24 and 32 bits, plain and run-length, with and without an image ID, bottom-left
// and top-left), and loadTga must give back the same pixels: a top-left file as the
// picture looks, bottom row first as GL wants it; a bottom-left one in the file's order.
#include "tests/support/convert_tool.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/texture_state.h"
#include "texture/tga_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

constexpr int WIDTH = 7; // 21- and 28-byte rows: not all a multiple of 4
constexpr int HEIGHT = 3;

// Red, green, blue, alpha of pixel (x, y), row 0 on top. Row 0 is one colour, so the
// run-length writer has a run to make; alpha varies, so the alpha channel is kept.
Bytes pixelAt(int x, int y) {
    if (y == 0) {
        return {200, 10, 30, 255};
    }
    return {static_cast<std::uint8_t>(20 * x + 5), static_cast<std::uint8_t>(70 * y),
            static_cast<std::uint8_t>(250 - 30 * x), static_cast<std::uint8_t>(40 + 30 * x)};
}

// The picture's rows, top row first when topDown, else bottom row first.
Bytes pictureRows(bool alpha, bool topDown) {
    Bytes out;
    for (int row = 0; row < HEIGHT; ++row) {
        const int y = topDown ? row : HEIGHT - 1 - row;
        for (int x = 0; x < WIDTH; ++x) {
            const Bytes p = pixelAt(x, y);
            out.insert(out.end(), p.begin(), p.begin() + (alpha ? 4 : 3));
        }
    }
    return out;
}

// The picture as PPM (no alpha) or PAM (with alpha), top row first.
Bytes pictureFile(bool alpha) {
    const std::string header =
        alpha ? "P7\nWIDTH 7\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
              : "P6\n7 3\n255\n";
    return cat({Bytes(header.begin(), header.end()), pictureRows(alpha, true)});
}

// What convert itself reads from the TGA file, turned to GL's order: bottom row first.
Bytes convertReadsBottomRowFirst(const std::string& path, bool alpha) {
    const int channels = alpha ? 4 : 3;
    return rowsReversed(convertDecode(path, channels), static_cast<std::size_t>(WIDTH) * channels);
}

struct InteropCase {
    const char* name;
    bool alpha;
    bool runLength;
    bool comment; // written as the image ID field
    bool topLeft; // -orient TopLeft: the descriptor's top-left bit set
};

void PrintTo(const InteropCase& row, std::ostream* out) {
    *out << row.name;
}

class Interop : public ::testing::TestWithParam<InteropCase> {
  protected:
    void SetUp() override {
        if (access(convertTool, X_OK) != 0) {
            GTEST_SKIP() << convertTool << " is not installed";
        }
        ASSERT_EQ(ensureTestGlContext(), 1);
    }
};

TEST_P(Interop, ConvertedFileLoadsWithItsPixels) {
    const InteropCase& row = GetParam();
    TempFile picture(pictureFile(row.alpha), row.alpha ? "picture.pam" : "picture.ppm");
    TempFile converted(Bytes{}, "converted.tga");
    std::string command = std::string(convertTool) + " '" + picture.path() + "' -depth 8 -type " +
                          (row.alpha ? "TrueColorAlpha" : "TrueColor");
    if (row.comment) {
        command += " -set comment 'made by the interop test'";
    }
    if (row.topLeft) {
        command += " -orient TopLeft";
    }
    command += row.runLength ? " -compress RLE" : " -compress None";
    command += std::string(" 'tga:") + converted.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const Bytes file = readFile(converted.path());
    ASSERT_GE(file.size(), 18u);
    ASSERT_EQ(file[2], row.runLength ? 10 : 2) << "convert wrote another image type";
    ASSERT_EQ(file[16], row.alpha ? 32 : 24) << "convert wrote another depth";
    EXPECT_EQ(file[0] != 0, row.comment) << "image ID length";
    EXPECT_EQ((file[17] & 0x20) != 0, row.topLeft) << "descriptor's top-left bit";
    // convert 6.9 stores the top row first yet leaves the descriptor's top-left bit
    // clear, so the descriptor cannot say which row comes first; the first stored pixel
    // value can, since the top row is one colour found nowhere else.
    const std::size_t firstValue = 18u + file[0] + (row.runLength ? 1 : 0);
    ASSERT_GT(file.size(), firstValue + 3);
    const Bytes top = pixelAt(0, 0), bottom = pixelAt(0, HEIGHT - 1);
    const Bytes stored(file.begin() + firstValue, file.begin() + firstValue + 3); // b, g, r
    const Bytes topStored = {top[2], top[1], top[0]};
    const Bytes bottomStored = {bottom[2], bottom[1], bottom[0]};
    const bool topDown = stored == topStored;
    ASSERT_TRUE(topDown || stored == bottomStored) << "no first row found in the file";

    bindNewTexture();
    TgaImage image = {};
    int result = 0;
    EXPECT_EQ(captureStdout([&] { result = loadTga(converted.path(), &image, 0); }), "");
    ASSERT_EQ(result, 1);
    EXPECT_EQ(image.header.width, WIDTH);
    EXPECT_EQ(image.header.height, HEIGHT);
    EXPECT_EQ(image.header.format, static_cast<GLenum>(row.alpha ? GL_RGBA : GL_RGB));
    ASSERT_NE(image.pixels, nullptr);
    const Bytes loaded(image.pixels, image.pixels + image.header.imageSize);
    freeTgaImage(&image);
    if (row.topLeft) {
        // The descriptor names the origin, so the picture comes out upright whatever the
        // writer's row order: as convert reads it back, and as it was drawn here.
        EXPECT_EQ(loaded, convertReadsBottomRowFirst(converted.path(), row.alpha));
        EXPECT_EQ(loaded, pictureRows(row.alpha, false));
    } else {
        // The descriptor says bottom-left: the rows stay in the file's order.
        EXPECT_EQ(loaded, pictureRows(row.alpha, topDown));
    }
}

const InteropCase interopCases[] = {
    {"rgb24", false, false, false, false},
    {"rgb24_run_length", false, true, false, false},
    {"rgb24_with_image_id", false, false, true, false},
    {"rgb24_top_left", false, false, false, true},
    {"rgba32", true, false, false, false},
    {"rgba32_run_length", true, true, false, false},
    {"rgba32_run_length_with_image_id", true, true, true, false},
    {"rgba32_run_length_top_left", true, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(ImageMagick, Interop, ::testing::ValuesIn(interopCases),
                         [](const ::testing::TestParamInfo<InteropCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
