// What the GL holds after an upload, for each load option: the internal format of
// level 0, the mipmap chain, the bytes read back; then the entry points loadTexture,
// loadNewTexture and setTextureParameters.
#include "tests/tga_bytes.h"
#include "tests/texture_state.h"
#include "tga_internal.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// 4 x 4 images in each of the four pixel formats, every byte different.
struct Source {
    const char* name;
    int imageType;
    int bitsPerPixel;
    std::uint32_t loadFlags; // the greyscale flag it needs
    GLenum format;
    int bytesPerPixel;
};

const Source RGB = {"rgb", 2, 24, 0, GL_RGB, 3};
const Source RGBA = {"rgba", 10, 32, 0, GL_RGBA, 4};
const Source LUMINANCE = {"luminance", 3, 8, TGA_LUMINANCE, GL_LUMINANCE, 1};
const Source ALPHA = {"alpha", 11, 8, TGA_ALPHA, GL_ALPHA, 1};

Bytes filePixels(int count) {
    Bytes out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(7 + 11 * i);
    }
    return out;
}

// The file for a Source: uncompressed types as is, run-length ones as raw packets of 4.
Bytes sourceFile(const Source& source, int width, int height) {
    const int bytes = width * height * source.bytesPerPixel;
    const Bytes pixels = filePixels(bytes);
    Bytes out = tgaHeader(source.imageType, width, height, source.bitsPerPixel);
    if (source.imageType == 2 || source.imageType == 3) {
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
    const int packetBytes = 4 * source.bytesPerPixel;
    for (int at = 0; at < bytes; at += packetBytes) {
        out.push_back(3); // raw, 4 pixels
        out.insert(out.end(), pixels.begin() + at, pixels.begin() + at + packetBytes);
    }
    return out;
}

// The bytes the loader must hold for sourceFile: blue and red exchanged.
Bytes sourcePixels(const Source& source, int width, int height) {
    Bytes out = filePixels(width * height * source.bytesPerPixel);
    if (source.bytesPerPixel >= 3) {
        for (std::size_t i = 0; i < out.size();
             i += static_cast<std::size_t>(source.bytesPerPixel)) {
            std::swap(out[i], out[i + 2]);
        }
    }
    return out;
}

class Upload : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ensureTestGlContext(), 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        texture = bindNewTexture();
    }
    void TearDown() override { glDeleteTextures(1, &texture); }

    // loadTexture of a Source into the fixture's texture; returns what it printed.
    std::string load(const Source& source, std::uint32_t flags, int width = 4, int height = 4) {
        TempFile file(sourceFile(source, width, height));
        return captureStdout([&] { loadTexture(file.path(), &image, source.loadFlags | flags); });
    }

    GLuint texture = 0;
    TgaImage image = {};
};

struct FormatCase {
    const Source* source;
    std::uint32_t flags;
    GLint internalFormat; // level 0 as the GL reports it
    GLint compressed;
};

void PrintTo(const FormatCase& row, std::ostream* out) {
    *out << row.source->name << " flags 0x" << std::hex << row.flags;
}

class UploadFormat : public Upload, public ::testing::WithParamInterface<FormatCase> {};

// On llvmpipe a compressed request comes back as the format Mesa chose, and alpha is
// never compressed: it comes back as GL_ALPHA, which still shows that the compressed
// request replaced the 4-bit one.
const FormatCase formatCases[] = {
    {&RGB, 0, GL_RGB, 0},
    {&RGBA, 0, GL_RGBA, 0},
    {&LUMINANCE, 0, GL_LUMINANCE, 0},
    {&ALPHA, 0, GL_ALPHA, 0},
    {&RGB, TGA_4BIT, GL_RGB4, 0},
    {&RGBA, TGA_4BIT, GL_RGBA4, 0},
    {&LUMINANCE, TGA_4BIT, GL_LUMINANCE4, 0},
    {&ALPHA, TGA_4BIT, GL_ALPHA4, 0},
    {&RGB, TGA_COMPRESS, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1},
    {&RGBA, TGA_COMPRESS, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1},
    {&LUMINANCE, TGA_COMPRESS, GL_COMPRESSED_LUMINANCE_LATC1_EXT, 1},
    {&ALPHA, TGA_COMPRESS, GL_ALPHA, 0},
    {&RGB, TGA_4BIT | TGA_COMPRESS, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 1},
    {&RGBA, TGA_4BIT | TGA_COMPRESS, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1},
    {&LUMINANCE, TGA_4BIT | TGA_COMPRESS, GL_COMPRESSED_LUMINANCE_LATC1_EXT, 1},
    {&ALPHA, TGA_4BIT | TGA_COMPRESS, GL_ALPHA, 0},
};

TEST_P(UploadFormat, MipmapChainInTheChosenInternalFormat) {
    const FormatCase& row = GetParam();
    ASSERT_EQ(compressionAvailable, 1);
    EXPECT_EQ(load(*row.source, row.flags), "");
    ASSERT_EQ(boundLevelCount(), 3); // 4 x 4, 2 x 2, 1 x 1
    for (int level = 0; level < 3; ++level) {
        const TextureLevel info = boundLevel(level);
        EXPECT_EQ(info.width, 4 >> level);
        EXPECT_EQ(info.height, 4 >> level);
        EXPECT_EQ(info.internalFormat, row.internalFormat) << "level " << level;
        EXPECT_EQ(info.compressed, row.compressed) << "level " << level;
    }
    freeTgaImage(&image);
}

TEST_P(UploadFormat, LevelZeroOnlyWithNoMipmaps) {
    const FormatCase& row = GetParam();
    EXPECT_EQ(load(*row.source, row.flags | TGA_NO_MIPMAPS), "");
    EXPECT_EQ(boundLevelCount(), 1);
    const TextureLevel info = boundLevel(0);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.height, 4);
    EXPECT_EQ(info.internalFormat, row.internalFormat);
    EXPECT_EQ(info.compressed, row.compressed);
    freeTgaImage(&image);
}

INSTANTIATE_TEST_SUITE_P(Options, UploadFormat, ::testing::ValuesIn(formatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& row) {
                             std::string name = row.param.source->name;
                             if (row.param.flags & TGA_4BIT) {
                                 name += "_4bit";
                             }
                             if (row.param.flags & TGA_COMPRESS) {
                                 name += "_compress";
                             }
                             return name;
                         });

// Plain formats keep every byte: level 0 reads back as the record holds it.
TEST_F(Upload, PlainFormatsReadBackByteForByte) {
    for (const Source* source : {&RGB, &RGBA, &LUMINANCE, &ALPHA}) {
        for (std::uint32_t mipmaps : {0u, TGA_NO_MIPMAPS}) {
            SCOPED_TRACE(std::string(source->name) + (mipmaps ? " level 0 only" : " mipmapped"));
            EXPECT_EQ(load(*source, mipmaps), "");
            EXPECT_EQ(boundLevelBytes(0, source->format, source->bytesPerPixel),
                      sourcePixels(*source, 4, 4));
            freeTgaImage(&image);
        }
    }
}

// 3 x 2 RGB: 9-byte rows, read whole only at unpack alignment 1.
TEST_F(Upload, WidthNotAMultipleOf4AtLevelZeroKeepsItsSize) {
    EXPECT_EQ(load(RGB, TGA_NO_MIPMAPS, 3, 2), "");
    const TextureLevel info = boundLevel(0);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(boundLevelBytes(0, GL_RGB, 3), sourcePixels(RGB, 3, 2));
    freeTgaImage(&image);
}

// The mipmap path goes through GLU, which scales to a power of two first.
TEST_F(Upload, WidthNotAPowerOf2IsScaledForTheMipmapChain) {
    EXPECT_EQ(load(RGB, 0, 3, 2), "");
    EXPECT_EQ(boundLevel(0).width, 4);
    EXPECT_EQ(boundLevel(0).height, 2);
    EXPECT_EQ(boundLevelCount(), 3);
    freeTgaImage(&image);
}

TEST_F(Upload, NoUploadLeavesTheTextureAndKeepsTheBytes) {
    const unsigned char marker[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, marker);
    EXPECT_EQ(load(RGB, TGA_NO_UPLOAD), "");
    EXPECT_EQ(boundLevel(0).width, 1);
    EXPECT_EQ(boundLevelBytes(0, GL_RGBA, 4), (Bytes{1, 2, 3, 4}));
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.header.format, static_cast<GLenum>(GL_RGB));
    EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize), sourcePixels(RGB, 4, 4));
    freeTgaImage(&image);
}

TEST_F(Upload, NoUploadWithFreeReadsAndReleases) {
    EXPECT_EQ(load(RGBA, TGA_NO_UPLOAD | TGA_FREE), "");
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.header.imageSize, 64); // it was read
    EXPECT_EQ(boundLevel(0).width, 0);
}

TEST_F(Upload, FreeReleasesAfterTheUpload) {
    EXPECT_EQ(load(RGBA, TGA_FREE), "");
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(boundLevelBytes(0, GL_RGBA, 4), sourcePixels(RGBA, 4, 4));
}

TEST_F(Upload, RecordWithoutPixelsUploadsNothing) {
    EXPECT_EQ(load(RGB, 0), "");
    freeTgaImage(&image);
    bindNewTexture();
    uploadTexture(&image, 0);
    uploadTexture(&image, TGA_NO_MIPMAPS);
    EXPECT_EQ(boundLevel(0).width, 0);
}

TEST_F(Upload, FailedLoadUploadsOnlyTheFallback) {
    TgaImage record = {};
    const std::string printed = captureStdout(
        [&] { loadTexture("missing.tga", &record, TGA_4BIT | TGA_COMPRESS | TGA_NO_MIPMAPS); });
    EXPECT_EQ(printed, "File not found - missing.tga\n");
    EXPECT_EQ(record.pixels, nullptr);
    EXPECT_EQ(boundTextureIsFallback(), 1);
}

// loadNewTexture uploads and frees whatever TGA_NO_UPLOAD and TGA_FREE say.
TEST_F(Upload, NewTextureFromAGoodFile) {
    TempFile file(sourceFile(RGB, 4, 4));
    GLuint name = 0;
    const std::string printed =
        captureStdout([&] { name = loadNewTexture(file.path(), TGA_NO_UPLOAD | TGA_4BIT); });
    EXPECT_EQ(printed, "");
    ASSERT_NE(name, 0u);
    EXPECT_NE(name, texture);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name);
    EXPECT_EQ(boundLevel(0).internalFormat, GL_RGB4);
    EXPECT_EQ(boundLevelCount(), 3);
    glDeleteTextures(1, &name);
}

TEST_F(Upload, NewTextureFromAMissingFileHoldsTheFallback) {
    GLuint name = 0;
    const std::string printed = captureStdout([&] { name = loadNewTexture("gone.tga", 0); });
    EXPECT_EQ(printed, "File not found - gone.tga\n");
    ASSERT_NE(name, 0u);
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name);
    EXPECT_EQ(boundTextureIsFallback(), 1);
    glDeleteTextures(1, &name);
}

TEST_F(Upload, TextureParametersReadBack) {
    setTextureParameters(GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_REPLACE);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_REPLACE);
    setTextureParameters(GL_NEAREST, GL_LINEAR, GL_DECAL);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(boundTexParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_DECAL);
}

} // namespace
