// The loader's mipmap chain against GLU's: for each size and pixel depth, gluBuild2DMipmaps
// fills one texture and the chain of our own is compared with what the GL then holds, level
// by level (sizes and bytes), in the same context. GLU calls desktop GL: in OpenGL ES those
// tests skip, and the chain the loader uploads is judged there (and everywhere) by what a
// shader samples, each level against the reference halving of the level above it. GLU is given a
// copy of the image with zeros after it, since its filter reads a little past the end for some
// sizes. One row differs on purpose: where GLU keeps the height and scales only the width, it gives
// its level 0's last row no weight (zeros); ours scales that row as GLU scales every other.
#include "tests/support/gl_context.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_reference.h"
#include "tests/support/texture_state.h"
#include "tga_internal.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Case {
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.width << "x" << c.height;
}

struct Depth {
    int bytesPerPixel;
    GLenum format;
    GLint internalFormat; // 8 bits a component: what the GL holds is what it was given
};

// One channel as luminance, or in a core profile (which has no luminance) as red; two as
// luminance with alpha, where GLU knows them (it knows no GL_RG, core's two channels).
std::vector<Depth> depths() {
    if (testGlContextIsCore()) {
        return {{1, GL_RED, GL_R8}, {3, GL_RGB, GL_RGB8}, {4, GL_RGBA, GL_RGBA8}};
    }
    return {{1, GL_LUMINANCE, GL_LUMINANCE8},
            {2, GL_LUMINANCE_ALPHA, GL_LUMINANCE8_ALPHA8},
            {3, GL_RGB, GL_RGB8},
            {4, GL_RGBA, GL_RGBA8}};
}

// The levels GLU defined: from level 0's size down to 1 x 1 (asking past the GL's last
// possible level would be an error).
int heldLevelCount() {
    const TextureLevel base = boundLevel(0);
    if (base.width <= 0) {
        return 0;
    }
    int count = 1;
    for (int side = std::max(base.width, base.height); side > 1; side /= 2) {
        ++count;
    }
    return count;
}

void tightUnpack() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

Bytes padded(const Bytes& pixels) {
    Bytes out = pixels;
    out.resize(pixels.size() + 64, 0);
    return out;
}

// 8 bits a component in `format`: what the GL holds is what GLU gave it.
GLint exactFormat(GLenum format) {
    switch (format) {
    case GL_RGB:
        return GL_RGB8;
    case GL_RGBA:
        return GL_RGBA8;
    case GL_LUMINANCE:
        return GL_LUMINANCE8;
    case GL_ALPHA:
        return GL_ALPHA8;
    case GL_LUMINANCE_ALPHA:
        return GL_LUMINANCE8_ALPHA8;
    default:
        return GL_R8;
    }
}

// GLU's level 0 of a width x height image, as bytes, and its size.
Bytes gluLevel0(const Bytes& pixels, int width, int height, GLenum format, int bytesPerPixel,
                TextureLevel* size) {
    const GLuint scratch = bindNewTexture();
    const Bytes image = padded(pixels);
    gluBuild2DMipmaps(GL_TEXTURE_2D, exactFormat(format), width, height, format, GL_UNSIGNED_BYTE,
                      image.data());
    *size = boundLevel(0);
    Bytes out = boundLevelBytes(0, format, bytesPerPixel);
    glDeleteTextures(1, &scratch);
    return out;
}

// GLU's chain of the image into the bound texture, its edges clamped: where GLU keeps the
// height and scales the width, level 0's last row is the image's last row scaled as GLU
// scales the others (its own scaling of a 2-row image of that row twice gives it all the
// weight), and the levels below are GLU's halvings of that level 0. Elsewhere GLU's own.
void buildClampedGluChain(const Bytes& pixels, int width, int height, GLenum format,
                          GLint internalFormat, int bytesPerPixel) {
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    tightUnpack();
    TextureLevel base = {};
    Bytes level0 = gluLevel0(pixels, width, height, format, bytesPerPixel, &base);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    if (base.height != height || base.width == width) {
        const Bytes image = padded(pixels);
        ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, width, height, format,
                                    GL_UNSIGNED_BYTE, image.data()),
                  0);
        return;
    }
    const std::size_t inRow = static_cast<std::size_t>(width) * bytesPerPixel;
    const std::size_t outRow = static_cast<std::size_t>(base.width) * bytesPerPixel;
    Bytes twice(pixels.end() - static_cast<std::ptrdiff_t>(inRow), pixels.end());
    twice.insert(twice.end(), twice.begin(), twice.end());
    TextureLevel rowsSize = {};
    const Bytes rows = gluLevel0(twice, width, 2, format, bytesPerPixel, &rowsSize);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    ASSERT_EQ(rowsSize.width, base.width);
    std::copy(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(outRow),
              level0.begin() + static_cast<std::ptrdiff_t>(outRow * (base.height - 1)));
    ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, base.width, base.height, format,
                                GL_UNSIGNED_BYTE, level0.data()),
              0);
}

// Compares our chain for `pixels` with the texture GLU made from them (edges clamped); says
// which level and byte differ first.
void expectChainIsGlus(const Bytes& pixels, const Case& size, const Depth& depth) {
    SCOPED_TRACE(testing::Message() << size << " at " << depth.bytesPerPixel << " bytes a pixel");
    const GLuint texture = bindNewTexture();
    buildClampedGluChain(pixels, size.width, size.height, depth.format, depth.internalFormat,
                         depth.bytesPerPixel);
    const int levels = heldLevelCount();

    int baseWidth = 0;
    int baseHeight = 0;
    tga::mipmapBaseSize(*tga::currentGlContext(), depth.internalFormat, depth.format, size.width,
                        size.height, &baseWidth, &baseHeight);
    tga::MipmapChain chain;
    ASSERT_EQ(tga::beginMipmapChain(&chain, pixels.data(), size.width, size.height,
                                    depth.bytesPerPixel, baseWidth, baseHeight),
              1);
    int level = 0;
    do {
        ASSERT_EQ(chain.level, level);
        ASSERT_LT(level, levels);
        const TextureLevel held = boundLevel(level);
        ASSERT_EQ(chain.width, held.width) << "level " << level;
        ASSERT_EQ(chain.height, held.height) << "level " << level;
        const Bytes expected = boundLevelBytes(level, depth.format, depth.bytesPerPixel);
        const Bytes ours(chain.pixels, chain.pixels + expected.size());
        if (ours != expected) {
            std::size_t at = 0;
            while (ours[at] == expected[at]) {
                ++at;
            }
            ADD_FAILURE() << "level " << level << " (" << held.width << "x" << held.height
                          << ") differs first at byte " << at << ": " << int(ours[at])
                          << " where GLU has " << int(expected[at]);
            break;
        }
        ++level;
    } while (tga::nextMipmapLevel(&chain));
    EXPECT_EQ(level, levels);
    tga::endMipmapChain(&chain);
    glDeleteTextures(1, &texture);
}

class MipmapChain : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (!ensureTestGlContext()) {
            GTEST_SKIP() << "no GL context";
        }
    }
};

// GLU builds its chains through desktop GL's calls, which an OpenGL ES context lacks.
bool gluWorks() {
    return testGlContextEsVersion() == 0;
}

const char* const noGlu = "GLU calls desktop GL; in OpenGL ES the chain is judged by "
                          "SampledChainIsTheReferenceHalving";

TEST_P(MipmapChain, EqualsGluAtEveryLevel) {
    if (!gluWorks()) {
        GTEST_SKIP() << noGlu;
    }
    const Case size = GetParam();
    for (const Depth& depth : depths()) {
        const std::size_t bytes = static_cast<std::size_t>(size.width) *
                                  static_cast<std::size_t>(size.height) *
                                  static_cast<std::size_t>(depth.bytesPerPixel);
        expectChainIsGlus(
            noiseBytes(bytes, static_cast<std::uint32_t>(size.width * 7 + size.height)), size,
            depth);
    }
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// Powers of two (the image is level 0), odd sizes (scaled up or down first), one pixel
// wide or high (the 1-D halving), sizes whose boxes span three and more pixels, 128 x 240
// (where GLU reads past the image), and sides past the GL's maximum (the proxy check halves;
// 32768 x 2 is then exactly halved, not filtered).
// Byte for byte GLU's at every size but those where GLU keeps the height and scales the
// width (240 x 128, 5 x 1, 3000 x 1 here), whose level 0's last row is mended.
INSTANTIATE_TEST_SUITE_P(Sizes, MipmapChain,
                         testing::Values(Case{1, 1}, Case{2, 2}, Case{16, 16}, Case{64, 4},
                                         Case{4, 64}, Case{256, 256}, Case{1024, 2}, Case{3, 5},
                                         Case{7, 3}, Case{33, 17}, Case{250, 250}, Case{255, 129},
                                         Case{700, 500}, Case{128, 240}, Case{240, 128},
                                         Case{191, 193}, Case{97, 1000}, Case{1, 3}, Case{1, 64},
                                         Case{1, 1000}, Case{5, 1}, Case{3000, 1}, Case{24577, 3},
                                         Case{3, 24577}, Case{40000, 5}, Case{5, 40000},
                                         Case{32768, 2}),
                         caseName);

// A flat image must stay flat through the filter's float sums: all 255 stays 255 where GLU
// keeps it so, and a grey level stays itself.
TEST_F(MipmapChain, FlatImagesEqualGlu) {
    if (!gluWorks()) {
        GTEST_SKIP() << noGlu;
    }
    for (const Case size : {Case{250, 250}, Case{97, 1000}, Case{40000, 5}}) {
        for (const std::uint8_t value : {std::uint8_t{255}, std::uint8_t{1}, std::uint8_t{128}}) {
            for (const Depth& depth : depths()) {
                const Bytes flat(static_cast<std::size_t>(size.width) * size.height *
                                     depth.bytesPerPixel,
                                 value);
                expectChainIsGlus(flat, size, depth);
            }
        }
    }
}

// A record holding `pixels` (not its own: nothing to free), as loadTga would leave it.
TgaImage recordOf(Bytes* pixels, const Case& size, GLenum format, int bytesPerPixel) {
    TgaImage image = {};
    image.header.width = static_cast<std::int16_t>(size.width);
    image.header.height = static_cast<std::int16_t>(size.height);
    image.header.bytesPerPixel = bytesPerPixel;
    image.header.bitsPerPixel = static_cast<std::uint8_t>(8 * bytesPerPixel);
    image.header.imageSize = static_cast<std::int32_t>(pixels->size());
    image.header.format = format;
    image.pixels = pixels->data();
    return image;
}

// Every level of the bound texture, sizes and bytes as read back in `format`.
struct HeldLevels {
    std::vector<TextureLevel> sizes;
    std::vector<Bytes> bytes;
};

HeldLevels boundLevels(GLenum format, int bytesPerPixel) {
    HeldLevels out;
    const int count = heldLevelCount();
    for (int level = 0; level < count; ++level) {
        out.sizes.push_back(boundLevel(level));
        out.bytes.push_back(boundLevelBytes(level, format, bytesPerPixel));
    }
    return out;
}

void expectSameLevels(const HeldLevels& ours, const HeldLevels& glus) {
    ASSERT_EQ(ours.sizes.size(), glus.sizes.size());
    for (std::size_t level = 0; level < ours.sizes.size(); ++level) {
        EXPECT_EQ(ours.sizes[level].width, glus.sizes[level].width) << "level " << level;
        EXPECT_EQ(ours.sizes[level].height, glus.sizes[level].height) << "level " << level;
        EXPECT_EQ(ours.sizes[level].internalFormat, glus.sizes[level].internalFormat);
        EXPECT_TRUE(ours.bytes[level] == glus.bytes[level]) << "level " << level;
    }
}

// uploadTexture against gluBuild2DMipmaps with the internal format the flags choose, each
// into a texture of its own: the GL holds the same at every level, 4-bit formats included.
TEST_F(MipmapChain, UploadTextureEqualsGlu) {
    if (!gluWorks()) {
        GTEST_SKIP() << noGlu;
    }
    struct Format {
        GLenum format;
        int bytesPerPixel;
        GLint fourBit;
        // What the loader hands to GL in a core profile: greyscale as red, in GL_R8.
        GLenum coreFormat;
        GLint coreInternalFormat;
        GLint coreFourBit;
    };
    const Format formats[] = {{GL_LUMINANCE, 1, GL_LUMINANCE4, GL_RED, GL_R8, GL_R8},
                              {GL_ALPHA, 1, GL_ALPHA4, GL_RED, GL_R8, GL_R8},
                              {GL_LUMINANCE_ALPHA, 2, GL_LUMINANCE4_ALPHA4, GL_RG, GL_RG8, GL_RG8},
                              {GL_RGB, 3, GL_RGB4, GL_RGB, GL_RGB, GL_RGB4},
                              {GL_RGBA, 4, GL_RGBA4, GL_RGBA, GL_RGBA, GL_RGBA4}};
    const bool core = testGlContextIsCore() != 0;
    for (const Case size : {Case{250, 250}, Case{256, 256}, Case{1, 5}, Case{33, 2}}) {
        for (const Format& f : formats) {
            if (core && f.bytesPerPixel == 2) {
                continue; // GLU knows no GL_RG
            }
            for (const std::uint32_t flags : {0u, static_cast<std::uint32_t>(TGA_4BIT)}) {
                SCOPED_TRACE(testing::Message()
                             << size << " format " << f.format << " flags " << flags);
                Bytes pixels =
                    noiseBytes(static_cast<std::size_t>(size.width) * size.height * f.bytesPerPixel,
                               static_cast<std::uint32_t>(size.width));
                TgaImage image = recordOf(&pixels, size, f.format, f.bytesPerPixel);
                const GLuint ours = bindNewTexture();
                // Pixel-store state another part of a program left: the loader reads tightly.
                glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
                uploadTexture(&image, flags);
                const GLenum format = core ? f.coreFormat : f.format;
                const bool fourBit = (flags & TGA_4BIT) != 0;
                const GLint internalFormat =
                    core ? (fourBit ? f.coreFourBit : f.coreInternalFormat)
                         : (fourBit ? f.fourBit : static_cast<GLint>(f.format));
                const HeldLevels held = boundLevels(format, f.bytesPerPixel);

                const GLuint reference = bindNewTexture();
                buildClampedGluChain(pixels, size.width, size.height, format, internalFormat,
                                     f.bytesPerPixel);
                expectSameLevels(held, boundLevels(format, f.bytesPerPixel));
                glDeleteTextures(1, &ours);
                glDeleteTextures(1, &reference);
            }
        }
    }
}

// Where GLU scales only the width, its level 0's last row has no weight and comes out
// zero, a black line along the texture's edge; ours is the image's last row scaled.
TEST_F(MipmapChain, LastRowOfAWidthOnlyScaleIsTheImages) {
    for (const Case size : {Case{240, 128}, Case{5, 1}, Case{33, 2}}) {
        SCOPED_TRACE(testing::Message() << size);
        const Bytes flat(static_cast<std::size_t>(size.width) * size.height * 3, 200);
        int baseWidth = 0;
        int baseHeight = 0;
        tga::mipmapBaseSize(*tga::currentGlContext(), GL_RGB8, GL_RGB, size.width, size.height,
                            &baseWidth, &baseHeight);
        ASSERT_EQ(baseHeight, size.height);
        tga::MipmapChain chain;
        ASSERT_EQ(tga::beginMipmapChain(&chain, flat.data(), size.width, size.height, 3, baseWidth,
                                        baseHeight),
                  1);
        const std::size_t rowBytes = static_cast<std::size_t>(baseWidth) * 3;
        const unsigned char* lastRow = chain.pixels + rowBytes * (baseHeight - 1);
        EXPECT_EQ(Bytes(lastRow, lastRow + rowBytes), Bytes(rowBytes, 200));
        tga::endMipmapChain(&chain);
    }
}

// The fallback checkerboard's chain is GLU's too.
TEST_F(MipmapChain, FallbackEqualsGlu) {
    if (!gluWorks()) {
        GTEST_SKIP() << noGlu;
    }
    const GLuint ours = bindNewTexture();
    tga::uploadFallbackTexture();
    // GL_LUMINANCE4, or in a core profile GL_R8 read as red.
    const bool core = testGlContextIsCore() != 0;
    const GLenum format = core ? GL_RED : GL_LUMINANCE;
    const HeldLevels held = boundLevels(format, 1);
    EXPECT_EQ(held.sizes.size(), 8u);

    const GLuint reference = bindNewTexture();
    tightUnpack();
    Bytes checkerboard = fallbackBytes();
    gluBuild2DMipmaps(GL_TEXTURE_2D, core ? GL_R8 : GL_LUMINANCE4, tga::FALLBACK_SIZE,
                      tga::FALLBACK_SIZE, format, GL_UNSIGNED_BYTE, checkerboard.data());
    expectSameLevels(held, boundLevels(format, 1));
    glDeleteTextures(1, &ours);
    glDeleteTextures(1, &reference);
}

// A row or column of RGBA texels halved as GLU halves one (and so the chain of our own): the
// mean of each pair, rounded down.
ReferenceLevel halvedLine(const ReferenceLevel& in) {
    ReferenceLevel out{std::max(in.width / 2, 1), std::max(in.height / 2, 1), {}};
    for (std::size_t i = 0; i + 8 <= in.pixels.size(); i += 8) {
        for (std::size_t k = 0; k < 4; ++k) {
            out.pixels.push_back(
                static_cast<std::uint8_t>((in.pixels[i + k] + in.pixels[i + 4 + k]) / 2));
        }
    }
    return out;
}

// What the GL holds of the chain uploadTexture makes, as a shader samples it, in every kind
// of context: each level below 0 the reference halving of the one above (the box filter
// rounding halves up, as GLU's; a row or column as GLU halves it), its size halved; level 0
// the image where its sides are powers of two. Sampled texels halve as the bytes they come
// from, channel by channel.
void expectSampledChainHalves(const std::vector<Bytes>& levels, int width, int height) {
    ReferenceLevel above{width, height, levels.empty() ? Bytes() : levels[0]};
    for (std::size_t level = 1; level < levels.size(); ++level) {
        std::vector<bool> nearTie;
        const bool line = above.width == 1 || above.height == 1;
        const ReferenceLevel expected =
            line ? halvedLine(above) : referenceHalving(above, 4, false, &nearTie);
        ASSERT_EQ(boundLevel(static_cast<int>(level)).width, expected.width) << "level " << level;
        ASSERT_EQ(boundLevel(static_cast<int>(level)).height, expected.height) << "level " << level;
        EXPECT_TRUE(levels[level] == expected.pixels) << "level " << level;
        above = ReferenceLevel{expected.width, expected.height, levels[level]};
    }
}

TEST_F(MipmapChain, SampledChainIsTheReferenceHalving) {
    struct Format {
        GLenum format;
        int bytesPerPixel;
    };
    const Format formats[] = {
        {GL_LUMINANCE, 1}, {GL_ALPHA, 1}, {GL_LUMINANCE_ALPHA, 2}, {GL_RGB, 3}, {GL_RGBA, 4}};
    // Powers of two, one side 1 (the 1-D halving), and sizes scaled to powers of two first.
    for (const Case size :
         {Case{16, 16}, Case{64, 4}, Case{1, 32}, Case{33, 17}, Case{250, 250}, Case{5, 1}}) {
        for (const Format& f : formats) {
            SCOPED_TRACE(testing::Message() << size << " format " << f.format);
            Bytes pixels =
                noiseBytes(static_cast<std::size_t>(size.width) * size.height * f.bytesPerPixel,
                           static_cast<std::uint32_t>(size.width + 3 * size.height));
            TgaImage image = recordOf(&pixels, size, f.format, f.bytesPerPixel);
            const GLuint texture = bindNewTexture();
            uploadTexture(&image, 0);
            const std::vector<Bytes> levels = sampledLevels();
            const TextureLevel base = boundLevel(0);
            ASSERT_FALSE(levels.empty());
            const bool powersOfTwo =
                (size.width & (size.width - 1)) == 0 && (size.height & (size.height - 1)) == 0;
            if (powersOfTwo) {
                EXPECT_EQ(base.width, size.width);
                EXPECT_EQ(base.height, size.height);
                EXPECT_TRUE(levels[0] == expectedSamples(f.format, pixels)) << "level 0";
            }
            EXPECT_EQ(static_cast<int>(levels.size()),
                      1 + static_cast<int>(std::log2(std::max(base.width, base.height))));
            expectSampledChainHalves(levels, base.width, base.height);
            glDeleteTextures(1, &texture);
        }
    }
}

// The fallback checkerboard's chain, sampled: the checkerboard, then each level the halving
// of the one above, down to 1 x 1.
TEST_F(MipmapChain, SampledFallbackChainIsTheReferenceHalving) {
    const GLuint texture = bindNewTexture();
    tga::uploadFallbackTexture();
    const std::vector<Bytes> levels = sampledLevels();
    ASSERT_EQ(levels.size(), 8u);
    EXPECT_TRUE(levels[0] == expectedSamples(GL_LUMINANCE, fallbackBytes()));
    expectSampledChainHalves(levels, tga::FALLBACK_SIZE, tga::FALLBACK_SIZE);
    glDeleteTextures(1, &texture);
}

} // namespace
