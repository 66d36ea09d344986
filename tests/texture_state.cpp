// Read-back helpers for the GL suites: levels, parameters and bytes of the bound texture.
#include "tests/texture_state.h"

#include "tests/gl_context.h"
#include "tga_internal.h"

#include <gtest/gtest.h>

#include <cstdio>

// Queries the GL for whatever is bound to GL_TEXTURE_2D, so the read-back functions share no state
// but that binding and need a current context. The level count, the byte read-back and the
// fallback check all rest on boundLevel. expectNotFound runs the whole path: bind, load, then
// compare the texture with the checkerboard. Context creation runs once per process, in a static
// initializer; later calls return that first result, even a failure.
int ensureTestGlContext() {
    static const int ready = createTestGlContext();
    return ready;
}

GLuint bindNewTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    return name;
}

TextureLevel boundLevel(int level) {
    // Zeroed first, because a query the GL rejects writes nothing: a level out of range then reads
    // as width 0.
    TextureLevel out = {};
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &out.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &out.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &out.internalFormat);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &out.compressed);
    return out;
}

int boundLevelCount() {
    int count = 0;
    // Counting stops at the first gap. A full chain from 128 x 128 has levels 0 to 7 and gives 8.
    while (count < 32 && boundLevel(count).width > 0) {
        ++count;
    }
    return count;
}

Bytes boundLevelBytes(int level, GLenum format, int bytesPerPixel) {
    const TextureLevel info = boundLevel(level);
    Bytes out(static_cast<std::size_t>(info.width) * info.height * bytesPerPixel);
    // The default alignment of 4 pads rows: a 3-pixel RGB row of 9 bytes would take 12 and run
    // past the end of out. The setting stays in the context afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

GLint boundTexParameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

Bytes fallbackBytes() {
    Bytes out(tga::FALLBACK_SIZE * tga::FALLBACK_SIZE);
    tga::buildCheckerboard(out.data());
    return out;
}

int boundTextureIsFallback() {
    const TextureLevel level0 = boundLevel(0);
    // Checked before the bytes, so the read-back below is known to be 128 * 128 * 1 = 16384 bytes.
    if (level0.width != 128 || level0.height != 128 || level0.internalFormat != GL_LUMINANCE4) {
        std::fprintf(stderr, "level 0 is %d x %d, internal format 0x%X\n", level0.width,
                     level0.height, static_cast<unsigned>(level0.internalFormat));
        return 0;
    }
    if (boundLevelBytes(0, GL_LUMINANCE, 1) != fallbackBytes()) {
        std::fprintf(stderr, "level 0 does not hold the checkerboard\n");
        return 0;
    }
    return 1;
}

void expectFallbackRecord(const TgaImage& image, GLenum formatBefore) {
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.header.imageType, 3);
    EXPECT_EQ(image.header.width, 128);
    EXPECT_EQ(image.header.height, 128);
    EXPECT_EQ(image.header.bitsPerPixel, 8);
    EXPECT_EQ(image.header.bytesPerPixel, 1);
    EXPECT_EQ(image.header.imageSize, 16384);
    EXPECT_EQ(image.header.format, formatBefore);
}

void expectNotFound(const std::string& path) {
    // A fresh name keeps a checkerboard left by an earlier load from passing the last check.
    bindNewTexture();
    TgaImage image = {};
    // Starts at neither 0 nor 1, so only a value loadTga returned can meet the expectation.
    int result = -1;
    const std::string printed = captureStdout([&] { result = loadTga(path.c_str(), &image, 0); });
    EXPECT_EQ(result, 0) << path;
    EXPECT_EQ(printed, "File not found - " + path + "\n");
    EXPECT_STREQ(tgaFailureReason(), "File not found");
    EXPECT_EQ(boundTextureIsFallback(), 1) << path;
}
