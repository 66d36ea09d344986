// The fallback: what a failed load leaves in the bound texture (a full mipmap chain that
// samples as luminance, the checkerboard in level 0, GL_LUMINANCE4 where the context has it;
// no filter set), or with TGA_NO_UPLOAD the texture as it was, and in the record. Runs in
// each kind of context.
#include "tests/support/tga_bytes.h"
#include "tests/support/gl_context.h"
#include "tests/support/texture_state.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    for (std::uint32_t flags : {0, TGA_NO_MIPMAPS | TGA_COMPRESS, TGA_4BIT | TGA_FREE}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(failLoad(flags), "ok");
        ASSERT_EQ(boundLevelCount(), 8); // 128 down to 1
        for (int level = 0; level < 8; ++level) {
            const TextureLevel info = boundLevel(level);
            EXPECT_EQ(info.width, 128 >> level);
            EXPECT_EQ(info.height, 128 >> level);
            if (!testGlContextIsCore()) { // ES has no 4-bit luminance: plain GL_LUMINANCE
                EXPECT_EQ(info.internalFormat,
                          testGlContextEsVersion() != 0 ? GL_LUMINANCE : GL_LUMINANCE4);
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

// A program reading pixels for its own use with some texture bound keeps that texture when
// the read fails: every entry point that reads, from a file and from memory, a missing file
// and a refused one. The record and the reason say what failed, and the line is as ever.
TEST_F(Fallback, NoUploadLeavesTheBoundTextureAsItWas) {
    const Bytes refused = cat({tgaHeader(2, 2, 2, 16), Bytes(8, 0)});
    TempFile file(refused);
    const std::string missing = std::string(file.path()) + ".missing";
    const unsigned char texels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Way {
        const char* name;
        std::string line;
        void (*load)(const char* path, const Bytes& bytes, TgaImage* record);
    };
    const Way ways[] = {
        {"loadTga", "Unsupported RGB format - " + std::string(file.path()) + "\n",
         [](const char* path, const Bytes&, TgaImage* record) {
             EXPECT_EQ(loadTga(path, record, TGA_NO_UPLOAD), 0);
         }},
        {"loadTga, missing", "File not found - " + missing + "\n",
         [](const char* path, const Bytes&, TgaImage* record) {
             EXPECT_EQ(loadTga((std::string(path) + ".missing").c_str(), record, TGA_NO_UPLOAD), 0);
         }},
        {"loadTgaFromMemory", "Unsupported RGB format - bytes\n",
         [](const char*, const Bytes& bytes, TgaImage* record) {
             EXPECT_EQ(loadTgaFromMemory(bytes.data(), bytes.size(), "bytes", record,
                                         TGA_NO_UPLOAD | TGA_LUMINANCE),
                       0);
         }},
        {"loadTexture", "Unsupported RGB format - " + std::string(file.path()) + "\n",
         [](const char* path, const Bytes&, TgaImage* record) {
             loadTexture(path, record, TGA_NO_UPLOAD);
         }},
        {"loadTextureFromMemory", "Unsupported RGB format - bytes\n",
         [](const char*, const Bytes& bytes, TgaImage* record) {
             loadTextureFromMemory(bytes.data(), bytes.size(), "bytes", record, TGA_NO_UPLOAD);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        const Bytes before = sampledLevel(0);
        image.header.format = GL_RGB;
        EXPECT_EQ(captureStdout([&] { way.load(file.path(), refused, &image); }), way.line);
        EXPECT_NE(tgaFailureReason(), nullptr);
        expectFallbackRecord(image, GL_RGB);
        const TextureLevel level0 = boundLevel(0);
        EXPECT_EQ(level0.width, 2);
        EXPECT_EQ(level0.height, 2);
        EXPECT_EQ(boundLevelCount(), 1);
        EXPECT_EQ(sampledLevel(0), before);
    }
}

// loadNewTexture's texture is its own: the fallback goes into it whatever the flags say.
TEST_F(Fallback, LoadNewTextureTakesTheFallbackWithNoUploadToo) {
    TempFile file(cat({tgaHeader(2, 2, 2, 16), Bytes(8, 0)}));
    GLuint made = 0;
    EXPECT_EQ(captureStdout([&] { made = loadNewTexture(file.path(), TGA_NO_UPLOAD); }),
              "Unsupported RGB format - " + std::string(file.path()) + "\n");
    EXPECT_EQ(boundTextureIsFallback(), 1);
    glDeleteTextures(1, &made);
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
