// The loader in OpenGL ES contexts, in a program that links libEGL, libGLESv2 and the loader
// and nothing else (no desktop GL, no GLX, no X): EGL on Mesa's surfaceless platform, ES 3.x
// or, with TGA_TEST_CONTEXT=egl-es2, a true ES 2.0 (and egl-es2-bare: one with the
// extensions a bare ES 2.0 driver lacks hidden; tests/support/test_context_environment.h). Textures
// are judged by what a shader samples: each level drawn 1:1 with GL_NEAREST_MIPMAP_NEAREST into a
// framebuffer of its size (which picks exactly that level) and read back with glReadPixels, the one
// way ES 2.0 has to see a texture. Every GL error, and every debug message of type error, fails the
// test that caused it.
#include "tga_loader.h"
#include "tests/support/es2_texture.h"
#include "tests/support/test_context_environment.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// The loader's own seam (tga_internal.h, which this program does not include: its GL
// headers are desktop GL's): extensions it is to take as absent.
namespace tga {
extern const char* hiddenGlExtensions;
} // namespace tga

namespace {

using Bytes = std::vector<std::uint8_t>;

// TGA_TEST_HIDE_EXTENSIONS: extensions Mesa lists but cannot hide (MESA_EXTENSION_OVERRIDE
// refuses GL_EXT_unpack_subimage), taken as absent by the loader and by this test alike.
const char* hidden() {
    return std::getenv("TGA_TEST_HIDE_EXTENSIONS");
}

int debugErrors = 0;

void GL_APIENTRY onDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                                const void*) {
    if (type == GL_DEBUG_TYPE_ERROR_KHR) {
        ++debugErrors;
        ADD_FAILURE() << "GL debug message of type error: " << message;
    }
}

const char* kind() {
    const char* name = std::getenv("TGA_TEST_CONTEXT");
    return name != nullptr && name[0] != '\0' ? name : "egl-es3";
}

int esMajor = 0;

bool makeEsContext() {
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return false;
    }
    const EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_ES_API)) {
        return false;
    }
    const EGLint major = std::strncmp(kind(), "egl-es2", 7) == 0 ? 2 : 3;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_OPENGL_DEBUG,
                                 EGL_TRUE, EGL_NONE};
    const EGLContext context =
        eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        return false;
    }
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int minor = 0;
    if (version == nullptr || std::sscanf(version, "OpenGL ES %d.%d", &esMajor, &minor) != 2) {
        return false;
    }
    std::fprintf(stderr, "GL context: %s, %s\n", kind(), version);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const auto callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKKHRPROC>(
        eglGetProcAddress("glDebugMessageCallbackKHR"));
    if (extensions != nullptr && std::strstr(extensions, "GL_KHR_debug") != nullptr &&
        callback != nullptr) {
        glEnable(GL_DEBUG_OUTPUT_KHR);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_KHR);
        callback(onDebugMessage, nullptr);
    }
    return true;
}

bool listed(const char* list, const char* name) {
    const std::size_t length = std::strlen(name);
    for (const char* at = list; at != nullptr && (at = std::strstr(at, name)) != nullptr;
         at += length) {
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) {
            return true;
        }
    }
    return false;
}

bool hasExtension(const char* name) {
    return listed(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name) &&
           !listed(hidden(), name);
}

// ---- files ----

Bytes header(int type, int width, int height, int bits, int descriptor = 0) {
    return Bytes{0,
                 0,
                 static_cast<std::uint8_t>(type),
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 static_cast<std::uint8_t>(width & 0xFF),
                 static_cast<std::uint8_t>(width >> 8),
                 static_cast<std::uint8_t>(height & 0xFF),
                 static_cast<std::uint8_t>(height >> 8),
                 static_cast<std::uint8_t>(bits),
                 static_cast<std::uint8_t>(descriptor)};
}

struct File {
    explicit File(const Bytes& bytes) {
        static int made = 0;
        path = ::testing::TempDir() + "tga_es_" + std::to_string(getpid()) + "_" +
               std::to_string(made++) + ".tga";
        std::FILE* out = std::fopen(path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        if (out != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
    ~File() { std::remove(path.c_str()); }
    std::string path;
};

// ---- what a shader samples ----

Es2Proc lookUpEs(const char* name) {
    return reinterpret_cast<Es2Proc>(eglGetProcAddress(name));
}

// Level `level` of a texture whose level 0 is baseWidth x baseHeight, as es2SampledLevel
// draws it (tests/support/es2_texture.h); with ownFilters under the texture's own filters, at
// level 0's size.
Bytes sampledLevel(int level, int baseWidth, int baseHeight, bool ownFilters = false) {
    const int width = std::max(baseWidth >> level, 1);
    const int height = std::max(baseHeight >> level, 1);
    return es2SampledLevel(lookUpEs, level, width, height, ownFilters);
}

// What a shader must sample from the loader's bytes in `format`, as on desktop.
Bytes expectedSamples(GLenum format, const Bytes& pixels) {
    Bytes out;
    const std::size_t step = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1;
    for (std::size_t i = 0; i + step <= pixels.size(); i += step) {
        const std::uint8_t* p = &pixels[i];
        switch (format) {
        case GL_RGB:
            out.insert(out.end(), {p[0], p[1], p[2], 255});
            break;
        case GL_RGBA:
            out.insert(out.end(), {p[0], p[1], p[2], p[3]});
            break;
        case GL_LUMINANCE:
            out.insert(out.end(), {p[0], p[0], p[0], 255});
            break;
        default:
            out.insert(out.end(), {0, 0, 0, p[0]});
            break;
        }
    }
    return out;
}

Bytes bytesCat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

GLuint freshTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    return name;
}

class EsTextures : public ::testing::Test {
  public:
    static bool made;

  protected:
    void SetUp() override { ASSERT_TRUE(made) << "no OpenGL ES context"; }
    void TearDown() override {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was left";
        glDeleteTextures(1, &texture);
    }
    GLuint texture = 0;
};

bool EsTextures::made = false;

// 4 x 2 pixels of the file's order (blue, green, red[, alpha]) at every origin; the texture
// holds them bottom row first, left to right, whatever the file's order.
struct ColourCase {
    int bits;
    int descriptor;
};

class EsColour : public EsTextures, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(EsColour, LoadsExactlyAtEveryLevel) {
    const ColourCase& row = GetParam();
    const int bpp = row.bits / 8;
    const int width = 4, height = 2;
    Bytes image; // as GL wants it: bottom row first, red first
    for (int i = 0; i < width * height; ++i) {
        const std::uint8_t base = static_cast<std::uint8_t>(20 * i + 7);
        image.insert(image.end(), {base, static_cast<std::uint8_t>(base + 1),
                                   static_cast<std::uint8_t>(base + 3)});
        if (bpp == 4) {
            image.push_back(static_cast<std::uint8_t>(250 - 10 * i));
        }
    }
    Bytes file = header(2, width, height, row.bits, row.descriptor);
    const bool top = row.descriptor & 0x20, right = row.descriptor & 0x10;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = top ? height - 1 - fileRow : fileRow;
        for (int column = 0; column < width; ++column) {
            const int x = right ? width - 1 - column : column;
            const std::uint8_t* p = &image[static_cast<std::size_t>((y * width + x) * bpp)];
            file.insert(file.end(), {p[2], p[1], p[0]});
            if (bpp == 4) {
                file.push_back(p[3]);
            }
        }
    }
    const File on(file);
    const GLenum format = bpp == 4 ? GL_RGBA : GL_RGB;
    for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(TGA_NO_MIPMAPS)}) {
        SCOPED_TRACE(flags);
        texture = freshTexture();
        TgaImage record = {};
        ::testing::internal::CaptureStdout();
        loadTexture(on.path.c_str(), &record, flags | TGA_FREE);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(tgaFailureReason(), nullptr);
        EXPECT_EQ(sampledLevel(0, width, height), expectedSamples(format, image));
        if (flags == 0) {
            // Level 1 (2 x 1), the mean of each 2 x 2 block, rounded; level 2 (1 x 1).
            Bytes half;
            for (int x = 0; x < 2; ++x) {
                for (int c = 0; c < bpp; ++c) {
                    const auto at = [&](int px, int py) {
                        return image[static_cast<std::size_t>((py * width + px) * bpp + c)];
                    };
                    half.push_back(static_cast<std::uint8_t>(
                        (at(2 * x, 0) + at(2 * x + 1, 0) + at(2 * x, 1) + at(2 * x + 1, 1) + 2) /
                        4));
                }
            }
            EXPECT_EQ(sampledLevel(1, width, height), expectedSamples(format, half));
            Bytes one;
            for (int c = 0; c < bpp; ++c) {
                one.push_back(static_cast<std::uint8_t>(
                    (half[static_cast<std::size_t>(c)] + half[static_cast<std::size_t>(bpp + c)]) /
                    2));
            }
            EXPECT_EQ(sampledLevel(2, width, height), expectedSamples(format, one));
        }
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(Origins, EsColour,
                         ::testing::Values(ColourCase{24, 0}, ColourCase{24, 0x10},
                                           ColourCase{24, 0x20}, ColourCase{24, 0x30},
                                           ColourCase{32, 0x08}, ColourCase{32, 0x18},
                                           ColourCase{32, 0x28}, ColourCase{32, 0x38}),
                         [](const ::testing::TestParamInfo<ColourCase>& row) {
                             return std::to_string(row.param.bits) + "_bit_descriptor_" +
                                    std::to_string(row.param.descriptor);
                         });

TEST_F(EsTextures, GreyscaleSamplesAsLuminanceOrAlpha) {
    const Bytes grey = {0, 40, 90, 255};
    const File on(bytesCat(header(3, 2, 2, 8), grey));
    for (std::uint32_t option :
         {static_cast<std::uint32_t>(TGA_LUMINANCE), static_cast<std::uint32_t>(TGA_ALPHA)}) {
        for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(TGA_4BIT | TGA_NO_MIPMAPS),
                                    static_cast<std::uint32_t>(TGA_COMPRESS)}) {
            SCOPED_TRACE(option | flags);
            texture = freshTexture();
            TgaImage record = {};
            loadTexture(on.path.c_str(), &record, option | flags | TGA_FREE);
            EXPECT_EQ(tgaFailureReason(), nullptr);
            EXPECT_EQ(sampledLevel(0, 2, 2),
                      expectedSamples(option == TGA_ALPHA ? GL_ALPHA : GL_LUMINANCE, grey));
            glDeleteTextures(1, &texture);
            texture = 0;
        }
    }
}

// ES's 16-bit formats: each channel within its 4-bit (RGBA) or 5/6-bit (RGB) rounding.
TEST_F(EsTextures, FourBitSamplesWithinItsRounding) {
    Bytes rgba;
    for (int i = 0; i < 16; ++i) {
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(17 * i), static_cast<std::uint8_t>(255 - 13 * i),
                     static_cast<std::uint8_t>(7 * i), static_cast<std::uint8_t>(100 + 9 * i)});
    }
    for (int bits : {24, 32}) {
        const int bpp = bits / 8;
        Bytes file = header(2, 4, 4, bits, bits == 32 ? 8 : 0);
        Bytes image;
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* p = &rgba[static_cast<std::size_t>(i * 4)];
            file.insert(file.end(), {p[2], p[1], p[0]});
            image.insert(image.end(), {p[0], p[1], p[2]});
            if (bpp == 4) {
                file.push_back(p[3]);
                image.push_back(p[3]);
            }
        }
        const File on(file);
        for (std::uint32_t flags : {static_cast<std::uint32_t>(TGA_4BIT),
                                    static_cast<std::uint32_t>(TGA_4BIT | TGA_NO_MIPMAPS)}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, flags " + std::to_string(flags));
            texture = freshTexture();
            TgaImage record = {};
            loadTexture(on.path.c_str(), &record, flags | TGA_FREE);
            EXPECT_EQ(tgaFailureReason(), nullptr);
            const Bytes samples = sampledLevel(0, 4, 4);
            const Bytes expected = expectedSamples(bpp == 4 ? GL_RGBA : GL_RGB, image);
            ASSERT_EQ(samples.size(), expected.size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const int channel = static_cast<int>(i % 4);
                // Half a step of the channel's bits, and one for the conversion back.
                const int bitsOf = bpp == 4 ? 4 : channel == 1 ? 6 : 5;
                const int tolerance =
                    channel == 3 && bpp == 3 ? 0 : 255 / ((1 << bitsOf) - 1) / 2 + 1;
                EXPECT_NEAR(samples[i], expected[i], tolerance) << "byte " << i;
            }
            glDeleteTextures(1, &texture);
            texture = 0;
        }
    }
}

// A missing file: its line, and the checkerboard sampled as luminance with its whole chain
// (a chain that is not whole samples as (0, 0, 0, 1) under a mipmap filter).
TEST_F(EsTextures, MissingFileGivesTheCheckerboardWithItsChain) {
    texture = freshTexture();
    TgaImage record = {};
    ::testing::internal::CaptureStdout();
    loadTexture("missing.tga", &record, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "File not found - missing.tga\n");
    EXPECT_STREQ(tgaFailureReason(), "File not found");
    Bytes checkerboard;
    for (int i = 0; i < 128; ++i) {
        for (int j = 0; j < 128; ++j) {
            checkerboard.push_back(((i ^ j) & 16) ? 0 : 255);
        }
    }
    EXPECT_EQ(sampledLevel(0, 128, 128), expectedSamples(GL_LUMINANCE, checkerboard));
    for (int level = 1; level < 8; ++level) {
        const Bytes samples = sampledLevel(level, 128, 128);
        for (std::size_t i = 0; i < samples.size(); i += 4) {
            ASSERT_EQ(samples[i + 1], samples[i]) << "level " << level;
            ASSERT_EQ(samples[i + 2], samples[i]) << "level " << level;
            ASSERT_EQ(samples[i + 3], 255) << "level " << level;
        }
        if (level == 7) {
            EXPECT_NEAR(samples[0], 128, 1); // half white, half black
        }
    }
    // loadNewTexture's name holds it too.
    ::testing::internal::CaptureStdout();
    const GLuint name = loadNewTexture("missing.tga", TGA_4BIT);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(name, 0u);
    EXPECT_EQ(sampledLevel(0, 128, 128), expectedSamples(GL_LUMINANCE, checkerboard));
    glDeleteTextures(1, &name);
}

// The caller's unpack state, every name the context has, each a value of its own, is as it
// was after loads and failures; the image is read tightly packed all the same.
TEST_F(EsTextures, UnpackStateIsTheCallersAfterward) {
    std::vector<GLenum> names = {GL_UNPACK_ALIGNMENT};
    std::vector<GLint> values = {8};
    if (esMajor >= 3 || hasExtension("GL_EXT_unpack_subimage")) {
        names.insert(names.end(), {GL_UNPACK_ROW_LENGTH_EXT, GL_UNPACK_SKIP_ROWS_EXT,
                                   GL_UNPACK_SKIP_PIXELS_EXT});
        values.insert(values.end(), {9, 3, 5});
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        glPixelStorei(names[i], values[i]);
    }
    // 4 x 1: a power of two, which a bare ES 2.0 (no GL_OES_texture_npot) takes too; its
    // 12-byte rows are still no multiple of the alignment 8 set above.
    const Bytes image = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const File on(bytesCat(header(2, 4, 1, 24), Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    texture = freshTexture();
    TgaImage record = {};
    loadTexture(on.path.c_str(), &record, TGA_FREE);
    ::testing::internal::CaptureStdout();
    loadTexture("missing.tga", &record, 0);
    ::testing::internal::GetCapturedStdout();
    loadTexture(on.path.c_str(), &record, TGA_FREE | TGA_NO_MIPMAPS);
    for (std::size_t i = 0; i < names.size(); ++i) {
        GLint now = 0;
        glGetIntegerv(names[i], &now);
        EXPECT_EQ(now, values[i]) << "name 0x" << std::hex << names[i];
        glPixelStorei(names[i], names[i] == GL_UNPACK_ALIGNMENT ? 4 : 0);
    }
    EXPECT_EQ(sampledLevel(0, 4, 1), expectedSamples(GL_RGB, image));
}

// Filters only: ES has no texture environment.
TEST_F(EsTextures, SetTextureParametersSetsTheFilters) {
    texture = freshTexture();
    setTextureParameters(GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 0x1E01 /* GL_REPLACE */);
    GLint minFilter = 0, magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(magFilter, GL_NEAREST);
}

// ES has no generic compressed formats: off for callers, the plain formats for uploads.
TEST_F(EsTextures, CompressionIsOff) {
    const File on(bytesCat(header(2, 1, 1, 24), Bytes{3, 2, 1}));
    texture = freshTexture();
    TgaImage record = {};
    loadTexture(on.path.c_str(), &record, TGA_COMPRESS | TGA_FREE);
    EXPECT_EQ(tgaFailureReason(), nullptr);
    EXPECT_EQ(compressionAvailable, 0);
    EXPECT_EQ(sampledLevel(0, 1, 1), (Bytes{1, 2, 3, 255}));
}

// ---- TGA_SRGB, TGA_PREMULTIPLY, TGA_KEEP_SIZE, TGA_NO_MIPMAPS ----

// A colour image's file: pixels red first, bottom row first, as the texture holds them.
Bytes colourFile(int width, int height, int bpp, const Bytes& image) {
    Bytes file = header(2, width, height, 8 * bpp, bpp == 4 ? 8 : 0);
    for (std::size_t i = 0; i + static_cast<std::size_t>(bpp) <= image.size(); i += bpp) {
        file.insert(file.end(), {image[i + 2], image[i + 1], image[i]});
        if (bpp == 4) {
            file.push_back(image[i + 3]);
        }
    }
    return file;
}

// An sRGB byte's linear value as an RGBA8 framebuffer keeps it.
int decoded(int srgb) {
    const double c = srgb / 255.0;
    const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return static_cast<int>(std::lround(255.0 * linear));
}

bool within(const Bytes& a, const Bytes& b, int by) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > by) {
            return false;
        }
    }
    return true;
}

bool hasSrgb() {
    return esMajor >= 3 || hasExtension("GL_EXT_sRGB");
}

bool hasNonPowerOfTwo() {
    return esMajor >= 3 || hasExtension("GL_OES_texture_npot");
}

// Where the context has sRGB textures (ES 3, GL_EXT_sRGB) level 0 samples as the file's
// colours decoded, and a black and white checker's smaller levels as linear 0.5 (byte 128),
// not sRGB 0.5; elsewhere the plain formats, the bytes as they are.
TEST_F(EsTextures, SrgbSamplesDecodedAndAveragesInLinearLight) {
    Bytes image;
    for (int i = 0; i < 8 * 8; ++i) {
        const std::uint8_t v = (i % 8 + i / 8) % 2 == 0 ? 255 : 0;
        image.insert(image.end(), {v, v, v, static_cast<std::uint8_t>(i % 2 ? 255 : 200)});
    }
    const File on(colourFile(8, 8, 4, image));
    texture = freshTexture();
    TgaImage record = {};
    loadTexture(on.path.c_str(), &record, TGA_SRGB | TGA_FREE);
    EXPECT_EQ(tgaFailureReason(), nullptr);
    EXPECT_EQ(sampledLevel(0, 8, 8), expectedSamples(GL_RGBA, image)); // 0 and 255 decode alike
    for (int level = 1; level <= 3; ++level) {
        const Bytes texels = sampledLevel(level, 8, 8);
        // Linear 0.5 is sRGB byte 188: sampled as 128 decoded, or as 188 where the format is
        // plain. Alpha as it is: the mean of 200 and 255 is 227.5, rounded up.
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            EXPECT_NEAR(texels[i], hasSrgb() ? 128 : 188, 1) << "level " << level;
            EXPECT_EQ(texels[i + 3], 228) << "level " << level;
        }
    }
    // A colour between: decoded where the context has sRGB.
    const Bytes mid = {90, 150, 30, 255};
    const File one(colourFile(1, 1, 4, mid));
    glDeleteTextures(1, &texture);
    texture = freshTexture();
    loadTexture(one.path.c_str(), &record, TGA_SRGB | TGA_FREE);
    const Bytes expected = hasSrgb() ? Bytes{static_cast<std::uint8_t>(decoded(90)),
                                             static_cast<std::uint8_t>(decoded(150)),
                                             static_cast<std::uint8_t>(decoded(30)), 255}
                                     : mid;
    EXPECT_TRUE(within(sampledLevel(0, 1, 1), expected, 1));
}

// Premultiplied red on transparent black: red is alpha in every level, green and blue 0.
TEST_F(EsTextures, PremultipliedRedKeepsItsColourDownTheChain) {
    Bytes image;
    for (int i = 0; i < 8 * 8; ++i) {
        const bool inside = i % 8 >= 2 && i % 8 < 6 && i / 8 >= 1 && i / 8 < 5;
        image.insert(image.end(), {static_cast<std::uint8_t>(inside ? 255 : 0), 0, 0,
                                   static_cast<std::uint8_t>(inside ? 128 : 0)});
    }
    const File on(colourFile(8, 8, 4, image));
    texture = freshTexture();
    TgaImage record = {};
    loadTexture(on.path.c_str(), &record, TGA_PREMULTIPLY);
    ASSERT_NE(record.pixels, nullptr);
    EXPECT_EQ(record.pixels[(1 * 8 + 2) * 4], 128); // (255 * 128 + 127) / 255
    freeTgaImage(&record);
    for (int level = 0; level <= 3; ++level) {
        const Bytes texels = sampledLevel(level, 8, 8);
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            EXPECT_EQ(texels[i], texels[i + 3]) << "level " << level;
            EXPECT_EQ(texels[i + 1], 0);
            EXPECT_EQ(texels[i + 2], 0);
        }
    }
}

// 6 x 4 keeps its size where every level may take any size (ES 3, GL_OES_texture_npot):
// level 0 samples as the image, 3 x 2 as the 2 x 2 means; elsewhere GLU's 8 x 4, which still
// samples under a mipmap filter (its chain is whole).
TEST_F(EsTextures, KeepSizeWhereTheContextTakesIt) {
    Bytes image;
    for (int i = 0; i < 6 * 4; ++i) {
        image.insert(image.end(),
                     {static_cast<std::uint8_t>(10 * i), static_cast<std::uint8_t>(250 - 9 * i),
                      static_cast<std::uint8_t>(7 * i + 3)});
    }
    const File on(colourFile(6, 4, 3, image));
    texture = freshTexture();
    TgaImage record = {};
    loadTexture(on.path.c_str(), &record, TGA_KEEP_SIZE | TGA_FREE);
    EXPECT_EQ(tgaFailureReason(), nullptr);
    if (!hasNonPowerOfTwo()) {
        const Bytes drawn = sampledLevel(0, 8, 4);
        EXPECT_NE(drawn[0] + drawn[1] + drawn[2], 0);
        return;
    }
    EXPECT_EQ(sampledLevel(0, 6, 4), expectedSamples(GL_RGB, image));
    Bytes half;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) {
                    return image[static_cast<std::size_t>((py * 6 + px) * 3 + c)];
                };
                half.push_back(static_cast<std::uint8_t>((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) +
                                                          at(2 * x, 2 * y + 1) +
                                                          at(2 * x + 1, 2 * y + 1) + 2) /
                                                         4));
            }
        }
    }
    EXPECT_EQ(sampledLevel(1, 6, 4), expectedSamples(GL_RGB, half));
}

// One level under the default minification filter (which uses mipmaps) would sample black:
// drawn under the texture's own state it shows its image, a size that is not a power of two
// too (ES 2.0 without GL_OES_texture_npot takes that only clamped to the edge, which the
// upload sets; Mesa cannot play such a driver: hiding the extension refuses the size).
TEST_F(EsTextures, SingleLevelSamplesUnderDefaultState) {
    for (const int width : {4, 6}) {
        SCOPED_TRACE(width);
        if (width == 6 && !hasNonPowerOfTwo()) {
            continue; // Mesa's ES 2.0 with GL_OES_texture_npot hidden takes no such size at all
        }
        Bytes image;
        for (int i = 0; i < width * 2; ++i) {
            image.insert(image.end(), {static_cast<std::uint8_t>(30 * i + 5), 80, 200});
        }
        const File on(colourFile(width, 2, 3, image));
        texture = freshTexture();
        TgaImage record = {};
        loadTexture(on.path.c_str(), &record, TGA_NO_MIPMAPS | TGA_FREE);
        EXPECT_EQ(tgaFailureReason(), nullptr);
        GLint minFilter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(minFilter, GL_NEAREST);
        EXPECT_EQ(sampledLevel(0, width, 2, true), expectedSamples(GL_RGB, image));
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

class EsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        applyTestContextEnvironment(kind());
        tga::hiddenGlExtensions = hidden();
        EsTextures::made = makeEsContext();
    }
    void TearDown() override { EXPECT_EQ(debugErrors, 0); }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new EsEnvironment);

} // namespace
