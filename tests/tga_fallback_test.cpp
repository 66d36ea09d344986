// The fallback: the checkerboard's bytes, and what a failed load leaves in the bound
// texture (a full mipmap chain that samples as luminance, GL_LUMINANCE4 where the context
// has it; no filter set) and in the record. Runs in each kind of context.
#include "tests/support/tga_bytes.h"
#include "tests/support/texture_state.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

unsigned char at(const Bytes& board, int row, int column) {
    return board[static_cast<std::size_t>(row) * 128 + column];
}

TEST(Checkerboard, CornersAndSquareEdges) {
    const Bytes board = fallbackBytes();
    EXPECT_EQ(at(board, 0, 0), 255);
    EXPECT_EQ(at(board, 0, 15), 255);
    EXPECT_EQ(at(board, 0, 16), 0);
    EXPECT_EQ(at(board, 16, 0), 0);
    EXPECT_EQ(at(board, 16, 16), 255);
    EXPECT_EQ(at(board, 127, 127), 255);
    EXPECT_EQ(at(board, 127, 0), 0);
}

// 8 x 8 squares of 16 pixels, white where the square's row and column have one parity.
TEST(Checkerboard, WholeBoard) {
    Bytes expected(128 * 128);
    for (int row = 0; row < 128; ++row) {
        for (int column = 0; column < 128; ++column) {
            const bool white = (row / 16 + column / 16) % 2 == 0;
            expected[static_cast<std::size_t>(row) * 128 + column] = white ? 255 : 0;
        }
    }
    EXPECT_EQ(fallbackBytes(), expected);
}

class Fallback : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ensureTestGlContext(), 1);
        texture = bindNewTexture();
    }
    void TearDown() override { glDeleteTextures(1, &texture); }

    // A rejected 16-bit file, loaded with options the fallback must ignore.
    std::string failLoad(std::uint32_t flags) {
        TempFile file(cat({tgaHeader(2, 2, 2, 16), Bytes(8, 0)}));
        const std::string printed = captureStdout([&] { loadTexture(file.path(), &image, flags); });
        return printed == "Unsupported RGB format - " + std::string(file.path()) + "\n" ? "ok"
                                                                                        : printed;
    }

    GLuint texture = 0;
    TgaImage image = {};
};

TEST_F(Fallback, FullLuminanceChainWhateverTheOptions) {
    for (std::uint32_t flags : {0, TGA_NO_MIPMAPS | TGA_COMPRESS, TGA_4BIT | TGA_NO_UPLOAD}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(failLoad(flags), "ok");
        ASSERT_EQ(boundLevelCount(), 8); // 128 down to 1
        for (int level = 0; level < 8; ++level) {
            const TextureLevel info = boundLevel(level);
            EXPECT_EQ(info.width, 128 >> level);
            EXPECT_EQ(info.height, 128 >> level);
            if (!testContextIsCore()) {
                EXPECT_EQ(info.internalFormat, GL_LUMINANCE4);
            }
            const Bytes samples = sampledLevel(level);
            for (std::size_t i = 0; i < samples.size(); i += 4) {
                ASSERT_EQ(samples[i + 1], samples[i]) << "level " << level << " texel " << i / 4;
                ASSERT_EQ(samples[i + 2], samples[i]) << "level " << level << " texel " << i / 4;
                ASSERT_EQ(samples[i + 3], 255) << "level " << level << " texel " << i / 4;
            }
        }
        EXPECT_EQ(boundTextureIsFallback(), 1);
    }
}

// A colour image before it in the same texture changes nothing: the checkerboard still
// samples grey, and a colour image after it is not tinted by what the fallback set.
TEST_F(Fallback, SamplesAsLuminanceWhateverTheTextureHeldBeforeAndAfter) {
    TempFile colour(cat({tgaHeader(2, 1, 1, 24), Bytes{10, 20, 30}}));
    EXPECT_EQ(captureStdout([&] { loadTexture(colour.path(), &image, TGA_NO_MIPMAPS); }), "");
    freeTgaImage(&image);
    EXPECT_EQ(failLoad(0), "ok");
    EXPECT_EQ(boundTextureIsFallback(), 1);
    EXPECT_EQ(captureStdout([&] { loadTexture(colour.path(), &image, TGA_NO_MIPMAPS); }), "");
    EXPECT_EQ(sampledLevel(0), (Bytes{30, 20, 10, 255}));
    freeTgaImage(&image);
}

TEST_F(Fallback, SetsNoFilter) {
    EXPECT_EQ(failLoad(0), "ok");
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    bindNewTexture();
    setTextureParameters(GL_LINEAR, GL_NEAREST, GL_MODULATE);
    EXPECT_EQ(failLoad(0), "ok");
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
}

TEST_F(Fallback, RecordTakesTheCheckerboardsSize) {
    image.header.format = GL_RGBA;
    EXPECT_EQ(failLoad(0), "ok");
    expectFallbackRecord(image, GL_RGBA);
}

// Under the default minification filter the chain makes the texture complete, so a
// square drawn with it shows the squares rather than an incomplete texture's black.
TEST_F(Fallback, DrawsAsACheckerboardUnderDefaultFilters) {
    EXPECT_EQ(failLoad(0), "ok");
    ASSERT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    // 64 pixels show 128 texels: a square is 8 pixels; read square centres.
    const Bytes drawn = drawnTexture(64);
    const auto red = [&](int x, int y) { return static_cast<int>(drawn[(y * 64 + x) * 4]); };
    EXPECT_GE(red(4, 4), 250);
    EXPECT_LE(red(12, 4), 5);
    EXPECT_LE(red(4, 12), 5);
    EXPECT_GE(red(12, 12), 250);
    EXPECT_GE(red(60, 60), 250);
    EXPECT_EQ(drawn[(4 * 64 + 4) * 4 + 3], 255);
}

} // namespace
