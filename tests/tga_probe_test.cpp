// The compression probe: the real lookup on Mesa, a load with no context current after a
// probed one, and a GL that lacks one of the two entry points. compressionAvailable never
// returns to 1, so the lacking GL is played in a child process of its own.
#include "tests/support/gl_context.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/texture_state.h"
#include "tga_internal.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* missingName = nullptr;

// The real lookup, except that missingName is not there.
tga::GlProc lookupWithoutMissingName(const tga::GlContext& gl, const char* name) {
    return std::strcmp(name, missingName) == 0 ? nullptr : tga::lookupGlEntryPoint(gl, name);
}

// Loads a 2 x 2 file of the given depth into a new texture and returns level 0's
// internal format and compressed flag.
TextureLevel loadAndUpload(int bitsPerPixel, std::uint32_t flags) {
    TempFile file(cat({tgaHeader(2, 2, 2, bitsPerPixel), Bytes(16, 0x55)}));
    bindNewTexture();
    TgaImage image = {};
    captureStdout([&] { loadTexture(file.path(), &image, flags | TGA_FREE); });
    return boundLevel(0);
}

class CompressionProbe : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ensureTestGlContext(), 1); }
};

// Desktop GL's generic compressed formats: OpenGL ES has none (OffInOpenGlEs).
class DesktopCompressionProbe : public CompressionProbe {
  protected:
    void SetUp() override {
        CompressionProbe::SetUp();
        if (testGlContextEsVersion() != 0) {
            GTEST_SKIP() << "OpenGL ES has no generic compressed formats";
        }
    }
};

// ES has no generic compressed formats: the first load there clears compressionAvailable,
// as the README says, and TGA_COMPRESS gives the plain formats.
TEST_F(CompressionProbe, OffInOpenGlEs) {
    if (testGlContextEsVersion() == 0) {
        GTEST_SKIP() << "desktop GL has them";
    }
    EXPECT_EQ(compressionAvailable, 1);
    const TextureLevel rgba = loadAndUpload(32, TGA_COMPRESS);
    EXPECT_EQ(compressionAvailable, 0);
    EXPECT_EQ(rgba.compressed, 0);
    EXPECT_EQ(rgba.internalFormat, GL_RGBA);
    EXPECT_EQ(tga::lookupGlEntryPoint(*tga::currentGlContext(), "glCompressedTexImage2DARB"),
              nullptr);
}

TEST_F(DesktopCompressionProbe, RealLookupFindsBothNamesOnMesa) {
    const tga::GlContext& gl = *tga::currentGlContext();
    EXPECT_NE(tga::lookupGlEntryPoint(gl, "glCompressedTexImage2DARB"), nullptr);
    EXPECT_NE(tga::lookupGlEntryPoint(gl, "glGetCompressedTexImageARB"), nullptr);
}

// GLX hands out a stub even for this name; the lookup must not. (WGL answers null.)
TEST_F(CompressionProbe, RealLookupHasNoMadeUpName) {
    const char* madeUp = "glCompressedTexImage2DXYZ";
#ifndef _WIN32
    EXPECT_NE(tga::platformProcAddress(madeUp), nullptr);
#endif
    const tga::GlContext& gl = *tga::currentGlContext();
    EXPECT_EQ(tga::lookupGlEntryPoint(gl, madeUp), nullptr);
    EXPECT_EQ(tga::lookupGlEntryPoint(gl, ""), nullptr);
}

TEST_F(DesktopCompressionProbe, StaysOnWithTheRealLookup) {
    ASSERT_EQ(tga::glEntryPointLookup, &tga::lookupGlEntryPoint);
    captureStdout([] {
        TgaImage image = {};
        loadTga("missing.tga", &image, 0); // a failed load probes too
    });
    EXPECT_EQ(compressionAvailable, 1);
    const TextureLevel rgba = loadAndUpload(32, TGA_4BIT | TGA_COMPRESS);
    EXPECT_EQ(compressionAvailable, 1);
    EXPECT_EQ(rgba.compressed, 1);
}

// A program that loads between its contexts: with none current the probe learns nothing,
// so compression stays as the probed context left it, and the next upload compresses.
TEST_F(DesktopCompressionProbe, StaysOnThroughALoadWithoutAContext) {
    ASSERT_EQ(tga::glEntryPointLookup, &tga::lookupGlEntryPoint);
    loadAndUpload(24, 0); // probes the context
    ASSERT_EQ(compressionAvailable, 1);
    ASSERT_EQ(makeTestGlContextCurrent(0), 1);
    const void* current = tga::platformCurrentContext().handle;
    const TempFile file(cat({tgaHeader(2, 2, 2, 32), Bytes(16, 0x55)}));
    TgaImage image = {};
    captureStdout([&] {
        loadTexture(file.path(), &image, TGA_COMPRESS | TGA_FREE);
        loadTexture("missing.tga", &image, TGA_COMPRESS);
    });
    const int availableWithoutContext = compressionAvailable;
    ASSERT_EQ(makeTestGlContextCurrent(1), 1);
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(availableWithoutContext, 1);
    const TextureLevel rgba = loadAndUpload(32, TGA_COMPRESS);
    EXPECT_EQ(compressionAvailable, 1);
    EXPECT_EQ(rgba.compressed, 1);
}

// In the child: one load with missingName absent, then the real lookup again.
// Returns 0 when compression went off for good; says on stderr what did not.
int compressionGoesOffForGood() {
    if (!ensureTestGlContext()) {
        return 2;
    }
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "without %s: %s\n", missingName, what);
            ++failures;
        }
    };
    check(compressionAvailable == 1, "compressionAvailable starts at 1");
    tga::glEntryPointLookup = lookupWithoutMissingName;
    loadAndUpload(24, 0);
    check(compressionAvailable == 0, "one load turns compressionAvailable off");
    tga::glEntryPointLookup = tga::lookupGlEntryPoint;
    const TextureLevel rgba = loadAndUpload(32, TGA_4BIT | TGA_COMPRESS);
    check(compressionAvailable == 0, "it stays off with the real lookup back");
    // OpenGL ES 2.0: 4_4_4_4 pixels in the unsized format.
    const GLint fourBit = testGlContextEsVersion() == 2 ? GL_RGBA : GL_RGBA4;
    check(rgba.internalFormat == fourBit && rgba.compressed == 0,
          "TGA_4BIT | TGA_COMPRESS on RGBA gives GL_RGBA4");
    const TextureLevel rgb = loadAndUpload(24, TGA_COMPRESS);
    check(rgb.internalFormat == GL_RGB && rgb.compressed == 0,
          "TGA_COMPRESS alone on RGB gives GL_RGB");
    return failures == 0 ? 0 : 1;
}

class CompressionProbeDeathTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CompressionProbeDeathTest, OneMissingNameTurnsCompressionOffForGood) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    missingName = GetParam();
    EXPECT_EXIT(std::exit(compressionGoesOffForGood()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, CompressionProbeDeathTest,
                         ::testing::Values("glCompressedTexImage2DARB",
                                           "glGetCompressedTexImageARB"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             return std::string("without_") + row.param;
                         });

} // namespace
