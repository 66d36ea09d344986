// The options that shape a texture for a modern pipeline, judged by what a shader samples:
// TGA_SRGB (sRGB formats, chains averaged in linear light), TGA_PREMULTIPLY (premultiplied
// bytes in the record and at every level), TGA_KEEP_SIZE (level 0 at the image's own size,
// each level the area-weighted mean of the last) and TGA_NO_MIPMAPS textures that sample
// under the GL's default state. The suite runs in each kind of context (tests/CMakeLists.txt).
#include "tests/support/gl_context.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_reference.h"
#include "tests/support/texture_state.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class TextureOptions : public testing::Test {
  protected:
    void SetUp() override {
        if (!ensureTestGlContext()) {
            GTEST_SKIP() << "no GL context";
        }
        bindNewTexture();
    }
};

// OpenGL ES 2.0 has sRGB formats only with GL_EXT_sRGB (Mesa's has not): there TGA_SRGB
// gives the plain formats, and nothing samples decoded.
bool contextHasSrgb() {
    if (testGlContextEsVersion() != 2) {
        return true;
    }
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return list != nullptr && std::strstr(list, "GL_EXT_sRGB ") != nullptr;
}

const char* const noSrgb = "this OpenGL ES 2.0 has no sRGB formats (GL_EXT_sRGB)";

// A type 2 file of `pixels` (red first, bottom row first, as the record holds them).
Bytes tgaFile(int width, int height, int bytesPerPixel, const Bytes& pixels) {
    return cat({tgaHeader(2, width, height, 8 * bytesPerPixel),
                referenceExchanged(pixels, bytesPerPixel)});
}

// Loads the file into the bound texture; the record keeps its bytes.
void load(const Bytes& file, TgaImage* image, std::uint32_t flags) {
    const std::string printed = captureStdout(
        [&] { loadTextureFromMemory(file.data(), file.size(), "options", image, flags); });
    ASSERT_EQ(printed, "");
}

// The linear value a texel fetch of an sRGB byte gives, as an RGBA8 framebuffer keeps it.
int decodedByte(int srgb) {
    return static_cast<int>(std::lround(255.0 * referenceSrgbToLinear(srgb)));
}

// Whether every byte of a is within `by` of b's.
::testing::AssertionResult within(const Bytes& a, const Bytes& b, int by) {
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << a.size() << " bytes, not " << b.size();
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > by) {
            return ::testing::AssertionFailure()
                   << "byte " << i << ": " << int(a[i]) << " where " << int(b[i]) << " is expected";
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- TGA_SRGB ----

// Colour images get the sRGB formats, and a shader fetches level 0 as the file's colours
// decoded; greyscale stays linear; TGA_SRGB wins over TGA_4BIT.
TEST_F(TextureOptions, SrgbLevel0SamplesAsTheFilesColoursDecoded) {
    if (!contextHasSrgb()) {
        GTEST_SKIP() << noSrgb;
    }
    for (const int bpp : {3, 4}) {
        for (const std::uint32_t also : {0u, static_cast<std::uint32_t>(TGA_4BIT)}) {
            SCOPED_TRACE(testing::Message() << bpp << " bytes a pixel, flags " << also);
            const Bytes pixels = noiseBytes(static_cast<std::size_t>(8 * 4 * bpp), 3);
            TgaImage image = {};
            bindNewTexture();
            load(tgaFile(8, 4, bpp, pixels), &image, TGA_SRGB | also);
            EXPECT_EQ(boundLevel(0).internalFormat, bpp == 4 ? GL_SRGB8_ALPHA8 : GL_SRGB8);
            Bytes expected = expectedSamples(bpp == 4 ? GL_RGBA : GL_RGB, pixels);
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (i % 4 != 3) {
                    expected[i] = static_cast<std::uint8_t>(decodedByte(expected[i]));
                }
            }
            EXPECT_TRUE(within(sampledLevel(0), expected, 1));
            freeTgaImage(&image);
        }
    }
    TgaImage grey = {};
    const Bytes greyPixels = noiseBytes(16, 4);
    load(cat({tgaHeader(3, 4, 4, 8), greyPixels}), &grey, TGA_SRGB | TGA_LUMINANCE);
    EXPECT_EQ(sampledLevel(0), expectedSamples(GL_LUMINANCE, greyPixels));
    freeTgaImage(&grey);
}

// Under TGA_COMPRESS, where the context compresses (desktop GL), the compressed sRGB formats:
// stored compressed, in one of GL_COMPRESSED_SRGB*'s formats (Mesa picks S3TC's), and a flat
// colour that survives compression samples as itself decoded.
TEST_F(TextureOptions, SrgbWithCompressionIsCompressedSrgb) {
    if (testGlContextEsVersion() != 0) {
        GTEST_SKIP() << "OpenGL ES has no generic compressed formats";
    }
    Bytes magenta;
    for (int i = 0; i < 8 * 8; ++i) {
        magenta.insert(magenta.end(), {255, 0, 255});
    }
    TgaImage image = {};
    load(tgaFile(8, 8, 3, magenta), &image, TGA_SRGB | TGA_COMPRESS | TGA_FREE);
    const TextureLevel level0 = boundLevel(0);
    EXPECT_EQ(level0.compressed, 1);
    EXPECT_GE(level0.internalFormat, GL_COMPRESSED_SRGB); // 0x8C48 ... 0x8C4F
    EXPECT_LE(level0.internalFormat, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT);
    EXPECT_TRUE(within(sampledLevel(0), expectedSamples(GL_RGB, magenta), 1));
}

// A black and white checker's smaller levels fetch as linear 0.5 (byte 128 once decoded),
// not as sRGB 0.5 (linear 0.21, byte 55): by GLU's rule, and from the image's own size.
TEST_F(TextureOptions, SrgbChainOfACheckerIsTheLinearMean) {
    if (!contextHasSrgb()) {
        GTEST_SKIP() << noSrgb;
    }
    for (const std::uint32_t also : {0u, static_cast<std::uint32_t>(TGA_KEEP_SIZE)}) {
        SCOPED_TRACE(testing::Message() << "flags " << also);
        Bytes checker(64 * 64 * 3);
        for (int i = 0; i < 64 * 64; ++i) {
            const std::uint8_t v = (i % 64 + i / 64) % 2 == 0 ? 255 : 0;
            checker[3 * i] = checker[3 * i + 1] = checker[3 * i + 2] = v;
        }
        TgaImage image = {};
        bindNewTexture();
        load(tgaFile(64, 64, 3, checker), &image, TGA_SRGB | also | TGA_FREE);
        const std::vector<Bytes> levels = sampledLevels();
        ASSERT_EQ(levels.size(), 7u);
        for (std::size_t level = 1; level < levels.size(); ++level) {
            Bytes expected;
            for (std::size_t i = 0; i < levels[level].size() / 4; ++i) {
                expected.insert(expected.end(), {128, 128, 128, 255});
            }
            EXPECT_TRUE(within(levels[level], expected, 1)) << "level " << level;
        }
    }
}

// ---- TGA_PREMULTIPLY ----

// A half-transparent red square on transparent black: the record's bytes premultiplied
// (also under TGA_NO_UPLOAD), and in every level a texel's red is its alpha (red times
// alpha), never darker: the chain is built from premultiplied bytes. With TGA_SRGB the
// multiplication is in linear light, so the decoded red is the alpha.
TEST_F(TextureOptions, PremultipliedRedKeepsItsColourDownTheChain) {
    const int side = 32;
    Bytes pixels(side * side * 4, 0);
    for (int y = 8; y < 24; ++y) {
        for (int x = 5; x < 21; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * side + x) * 4];
            p[0] = 255;
            p[3] = 128;
        }
    }
    const Bytes file = tgaFile(side, side, 4, pixels);
    for (const std::uint32_t also :
         {0u, static_cast<std::uint32_t>(TGA_SRGB), static_cast<std::uint32_t>(TGA_KEEP_SIZE)}) {
        SCOPED_TRACE(testing::Message() << "flags " << also);
        const bool srgb = (also & TGA_SRGB) != 0;
        if (srgb && !contextHasSrgb()) {
            continue; // noSrgb
        }
        TgaImage record = {};
        EXPECT_EQ(loadTgaFromMemory(file.data(), file.size(), "square", &record,
                                    TGA_PREMULTIPLY | TGA_NO_UPLOAD | also),
                  1);
        ASSERT_NE(record.pixels, nullptr);
        const Bytes bytes(record.pixels, record.pixels + record.header.imageSize);
        EXPECT_EQ(bytes, referencePremultiplied(pixels, srgb));
        freeTgaImage(&record);

        TgaImage image = {};
        bindNewTexture();
        load(file, &image, TGA_PREMULTIPLY | also | TGA_FREE);
        const std::vector<Bytes> levels = sampledLevels();
        ASSERT_EQ(levels.size(), 6u);
        for (std::size_t level = 0; level < levels.size(); ++level) {
            const Bytes& texels = levels[level];
            for (std::size_t i = 0; i < texels.size(); i += 4) {
                ASSERT_NEAR(texels[i], texels[i + 3], srgb ? 1 : 0)
                    << "level " << level << " texel " << i / 4;
                ASSERT_EQ(texels[i + 1], 0);
                ASSERT_EQ(texels[i + 2], 0);
            }
        }
    }
}

// Without alpha nothing changes.
TEST_F(TextureOptions, PremultiplyLeavesImagesWithoutAlpha) {
    const Bytes pixels = noiseBytes(4 * 4 * 3, 9);
    TgaImage record = {};
    const Bytes file = tgaFile(4, 4, 3, pixels);
    ASSERT_EQ(loadTgaFromMemory(file.data(), file.size(), "rgb", &record,
                                TGA_PREMULTIPLY | TGA_SRGB | TGA_NO_UPLOAD),
              1);
    EXPECT_EQ(Bytes(record.pixels, record.pixels + record.header.imageSize), pixels);
    freeTgaImage(&record);
}

// ---- TGA_KEEP_SIZE ----

// 250 x 250 keeps its size at level 0, byte for byte, and every level after is the area-
// weighted mean of the one before: 125, 62, 31, 15, 7, 3, 1. In linear light with TGA_SRGB.
TEST_F(TextureOptions, KeepSizeChainFromTheImagesOwnSize) {
    for (const std::uint32_t also : {0u, static_cast<std::uint32_t>(TGA_SRGB)}) {
        SCOPED_TRACE(testing::Message() << "flags " << also);
        if ((also & TGA_SRGB) && !contextHasSrgb()) {
            continue; // noSrgb
        }
        const Bytes pixels = noiseBytes(250 * 250 * 4, 11);
        TgaImage image = {};
        bindNewTexture();
        load(tgaFile(250, 250, 4, pixels), &image, TGA_KEEP_SIZE | also | TGA_FREE);
        const int sides[] = {250, 125, 62, 31, 15, 7, 3, 1};
        ASSERT_EQ(boundLevelCount(), 8);
        for (int level = 0; level < 8; ++level) {
            EXPECT_EQ(boundLevel(level).width, sides[level]);
            EXPECT_EQ(boundLevel(level).height, sides[level]);
        }
        const bool srgb = (also & TGA_SRGB) != 0;
        if (srgb && testGlContextEsVersion() != 0) {
            // ES reads a level back only as a shader samples it: decoded. Each level against
            // the reference chain from the image, decoded (within 2: one step of rounding
            // apart at a tie, carried down).
            ReferenceLevel expected{250, 250, pixels};
            for (int level = 0; level < 8; ++level) {
                if (level > 0) {
                    std::vector<bool> nearTie;
                    expected = referenceHalving(expected, 4, true, &nearTie);
                }
                Bytes decoded = expected.pixels;
                for (std::size_t i = 0; i < decoded.size(); ++i) {
                    if (i % 4 != 3) {
                        decoded[i] = static_cast<std::uint8_t>(decodedByte(decoded[i]));
                    }
                }
                EXPECT_TRUE(within(sampledLevel(level), decoded, 2)) << "level " << level;
            }
            continue;
        }
        // The bytes the GL holds (sRGB formats keep the bytes as given).
        ReferenceLevel before{250, 250, boundLevelBytes(0, GL_RGBA, 4)};
        EXPECT_EQ(before.pixels, pixels);
        for (int level = 1; level < 8; ++level) {
            std::vector<bool> nearTie;
            const ReferenceLevel expected = referenceHalving(before, 4, srgb, &nearTie);
            const Bytes held = boundLevelBytes(level, GL_RGBA, 4);
            for (std::size_t i = 0; i < held.size(); ++i) {
                ASSERT_TRUE(held[i] == expected.pixels[i] ||
                            (nearTie[i] && std::abs(held[i] - expected.pixels[i]) == 1))
                    << "level " << level << " byte " << i << ": " << int(held[i]) << " not "
                    << int(expected.pixels[i]);
            }
            before = ReferenceLevel{expected.width, expected.height, held};
        }
        if (!(also & TGA_SRGB)) { // a shader fetches level 0 as the image
            EXPECT_EQ(sampledLevel(0), expectedSamples(GL_RGBA, pixels));
        }
    }
}

// Without TGA_KEEP_SIZE the same image is scaled to 256 x 256 as before.
TEST_F(TextureOptions, WithoutKeepSizeTheChainIsScaled) {
    TgaImage image = {};
    load(tgaFile(250, 250, 3, noiseBytes(250 * 250 * 3, 2)), &image, TGA_FREE);
    EXPECT_EQ(boundLevel(0).width, 256);
    EXPECT_EQ(boundLevelCount(), 9);
}

// ---- TGA_NO_MIPMAPS ----

// One level under the GL's default state (a minification filter that uses mipmaps) would
// be incomplete and draw black: drawn at its size and at half, it shows its image. A filter
// the program set itself stays; glGenerateMipmap with a mipmap filter set later works.
TEST_F(TextureOptions, SingleLevelSamplesUnderDefaultState) {
    Bytes pixels(16 * 16 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(100 + i % 3 * 40);
    }
    const Bytes file = tgaFile(16, 16, 3, pixels);
    TgaImage image = {};
    ASSERT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    load(file, &image, TGA_NO_MIPMAPS | TGA_FREE);
    EXPECT_EQ(boundLevelCount(), 1);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(drawnTexture(16), expectedSamples(GL_RGB, pixels));
    const Bytes half = drawnTexture(8);
    for (std::size_t i = 0; i < half.size(); i += 4) {
        ASSERT_EQ((Bytes{half[i], half[i + 1], half[i + 2], half[i + 3]}),
                  (Bytes{100, 140, 180, 255}));
    }

    bindNewTexture();
    setTextureParameters(GL_LINEAR, GL_NEAREST, GL_MODULATE);
    load(file, &image, TGA_NO_MIPMAPS | TGA_FREE);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    bindNewTexture();
    setTextureParameters(GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_MODULATE);
    load(file, &image, TGA_NO_MIPMAPS | TGA_FREE);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    const auto generateMipmap =
        reinterpret_cast<PFNGLGENERATEMIPMAPPROC>(testGlProcAddress("glGenerateMipmap"));
    ASSERT_NE(generateMipmap, nullptr);
    generateMipmap(GL_TEXTURE_2D);
    setTextureParameters(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_MODULATE);
    EXPECT_EQ(boundLevelCount(), 5);
    const Bytes quarter = drawnTexture(4);
    for (std::size_t i = 0; i < quarter.size(); i += 4) {
        EXPECT_NEAR(quarter[i], 100, 1);
        EXPECT_NEAR(quarter[i + 2], 180, 1);
    }
}

} // namespace
