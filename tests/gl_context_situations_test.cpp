// The situations a program puts the loader's knowledge of contexts in, each with contexts
// of its own on one thread: window systems taken in turn (GLX after EGL and back), contexts
// remade where others were destroyed (Mesa hands the same address back), an ES context and a
// desktop one in one program, uploads the GL refuses, and what a load asks the GL once its
// context is learnt. Every load is judged by what the GL holds: the internal format, the
// swizzle and the bytes of level 0.
#include "tests/support/gl_context.h"
#include "tests/support/tga_bytes.h"
#include "tga_internal.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

void failOnDebugError(const char* message) {
    ADD_FAILURE() << "GL debug message of type error: " << message;
}

class Situations : public ::testing::Test {
  protected:
    void SetUp() override { setTestGlDebugErrorHandler(failOnDebugError); }
    void TearDown() override { setTestGlDebugErrorHandler(nullptr); }
};

// A 2 x 1 greyscale file and a 2 x 1 colour one.
const Bytes greyFile = cat({tgaHeader(3, 2, 1, 8), Bytes{10, 200}});
const Bytes colourFile = cat({tgaHeader(2, 2, 1, 24), Bytes{1, 2, 3, 4, 5, 6}});

struct Held {
    GLint internalFormat;
    GLint swizzleGreen;
    Bytes bytes; // level 0 read back as the loader's format
};

// Level 0 of the bound texture, in a desktop GL context.
Held held(GLenum format, int bytesPerPixel) {
    Held out = {};
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &out.internalFormat);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, &out.swizzleGreen);
    out.bytes.resize(static_cast<std::size_t>(2 * bytesPerPixel));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.bytes.data());
    return out;
}

// Loads both files, greyscale first, into new textures of the current context and counts
// what is not as a context of that kind must hold it. Returns the number of faults.
int loadBothAndCount(bool core, const char* what) {
    int faults = 0;
    const TempFile grey(greyFile);
    const TempFile colour(colourFile);
    GLuint texture = loadNewTexture(grey.path(), TGA_LUMINANCE | TGA_NO_MIPMAPS);
    // A core profile reads the red channel back as the grey.
    Held got = held(core ? GL_RED : GL_LUMINANCE, 1);
    const GLint greyFormat = core ? GL_R8 : GL_LUMINANCE;
    const GLint greySwizzle = core ? GL_RED : GL_GREEN; // (g, g, g, 1) from red in core
    if (got.internalFormat != greyFormat || got.swizzleGreen != greySwizzle ||
        got.bytes != (Bytes{10, 200})) {
        ADD_FAILURE() << what << ": greyscale held as 0x" << std::hex << got.internalFormat;
        ++faults;
    }
    // Colour into the same texture: the swizzle the greyscale needed must not stay.
    TgaImage image = {};
    loadTexture(colour.path(), &image, TGA_NO_MIPMAPS | TGA_FREE);
    got = held(GL_RGB, 3);
    if (got.internalFormat != GL_RGB || got.swizzleGreen != GL_GREEN ||
        got.bytes != (Bytes{3, 2, 1, 6, 5, 4})) {
        ADD_FAILURE() << what << ": colour held as 0x" << std::hex << got.internalFormat;
        ++faults;
    }
    GLint alpha = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, &alpha);
    faults += alpha != GL_ALPHA;
    if (glGetError() != GL_NO_ERROR || tgaFailureReason() != nullptr) {
        ADD_FAILURE() << what << ": a GL error or a failure";
        ++faults;
    }
    glDeleteTextures(1, &texture);
    return faults;
}

bool isCore(const char* kind) {
    return std::strstr(kind, "core") != nullptr;
}

// One thread, one window system after the other and back: the loader must find each
// context where it is, and learn each.
TEST_F(Situations, WindowSystemsInTurnOnOneThread) {
    const char* const order[] = {"egl-core", "glx", "egl", "glx-core", "egl-core", "glx"};
    for (const char* kind : order) {
        SCOPED_TRACE(kind);
        TestGlContext* context = makeTestGlContext(kind);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(loadBothAndCount(isCore(kind), kind), 0);
        makeTestGlContextCurrent(context, 0); // the next window system's turn
        destroyTestGlContext(context);
    }
}

// Contexts kept and made current in turn, of both window systems.
TEST_F(Situations, ContextsKeptAndTakenInTurn) {
    TestGlContext* egl = makeTestGlContext("egl-core");
    ASSERT_NE(egl, nullptr);
    makeTestGlContextCurrent(egl, 0);
    TestGlContext* glx = makeTestGlContext("glx");
    ASSERT_NE(glx, nullptr);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        makeTestGlContextCurrent(glx, 0);
        ASSERT_EQ(makeTestGlContextCurrent(egl, 1), 1);
        EXPECT_EQ(loadBothAndCount(true, "egl-core"), 0);
        makeTestGlContextCurrent(egl, 0);
        ASSERT_EQ(makeTestGlContextCurrent(glx, 1), 1);
        EXPECT_EQ(loadBothAndCount(false, "glx"), 0);
    }
    destroyTestGlContext(glx);
    destroyTestGlContext(egl);
}

// A program that remakes its window, compatibility and core by turns, on one thread: a new
// context often comes back at the address of the one destroyed before it. Each must be
// learnt as itself.
void remadeInPlace(const char* compatibility, const char* core) {
    std::set<const void*> addresses;
    int sameAddress = 0;
    int faults = 0;
    const void* last = nullptr;
    for (int round = 0; round < 200; ++round) {
        const char* kind = round % 2 ? core : compatibility;
        TestGlContext* context = makeTestGlContext(kind);
        ASSERT_NE(context, nullptr) << "round " << round;
        const void* address = tga::platformCurrentContext().handle;
        sameAddress += address == last;
        last = address;
        addresses.insert(address);
        faults += loadBothAndCount(isCore(kind), kind);
        destroyTestGlContext(context);
        if (faults > 0) {
            ADD_FAILURE() << "round " << round << " (" << kind << ") went wrong";
            break;
        }
    }
    EXPECT_EQ(faults, 0);
    std::printf("%s / %s: %zu addresses over 200 contexts, %d at the address of the one "
                "before\n",
                compatibility, core, addresses.size(), sameAddress);
}

TEST_F(Situations, ContextsRemadeInPlaceOnGlx) {
    remadeInPlace("glx", "glx-core");
}

TEST_F(Situations, ContextsRemadeInPlaceOnEgl) {
    remadeInPlace("egl", "egl-core");
}

// An ES context has no generic compression; a desktop one later in the same program still
// compresses when asked, while compressionAvailable tells the program some context lacked it.
TEST_F(Situations, CompressionIsEachContextsOwn) {
    const TempFile colour(colourFile);
    TestGlContext* es = makeTestGlContext("egl-es3");
    ASSERT_NE(es, nullptr);
    GLuint texture = loadNewTexture(colour.path(), TGA_COMPRESS);
    EXPECT_EQ(tgaFailureReason(), nullptr);
    EXPECT_EQ(compressionAvailable, 0);
    glDeleteTextures(1, &texture);
    destroyTestGlContext(es);

    TestGlContext* desktop = makeTestGlContext("egl");
    ASSERT_NE(desktop, nullptr);
    texture = loadNewTexture(colour.path(), TGA_COMPRESS | TGA_NO_MIPMAPS);
    GLint compressed = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    EXPECT_EQ(compressed, 1);
    EXPECT_EQ(compressionAvailable, 0);
    glDeleteTextures(1, &texture);
    destroyTestGlContext(desktop);
}

// A texture whose storage is immutable (glTexStorage2D) takes no glTexImage2D: the GL
// refuses the mipmapped upload, the level-0 one and the fallback alike. Each refusal is said
// once, with no GL error left behind; the record keeps its pixels.
TEST_F(Situations, UploadsTheGlRefuses) {
    TestGlContext* context = makeTestGlContext("glx-core");
    ASSERT_NE(context, nullptr);
    setTestGlDebugErrorHandler(nullptr); // the refusals are the GL's errors, on purpose
    const auto texStorage =
        reinterpret_cast<PFNGLTEXSTORAGE2DPROC>(testGlProcAddress("glTexStorage2D"));
    ASSERT_NE(texStorage, nullptr);
    const TempFile colour(colourFile);
    for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(TGA_NO_MIPMAPS)}) {
        SCOPED_TRACE(flags);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        texStorage(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
        TgaImage image = {};
        const std::string printed =
            captureStdout([&] { loadTexture(colour.path(), &image, flags); });
        EXPECT_EQ(printed, std::string("Texture upload failed - ") + colour.path() + "\n");
        EXPECT_STREQ(tgaFailureReason(), "Texture upload failed");
        EXPECT_NE(image.pixels, nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        freeTgaImage(&image);
        // The fallback alone, refused too: its line, nothing left behind.
        EXPECT_EQ(captureStdout([&] { loadTexture("missing.tga", &image, flags); }),
                  "File not found - missing.tga\n");
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        freeTgaImage(&image);
        glDeleteTextures(1, &texture);
    }
    setTestGlDebugErrorHandler(failOnDebugError);
    destroyTestGlContext(context);
}

// What a load asks the GL, counted through the context's own functions: once its context is
// learnt, a TGA_NO_MIPMAPS load asks only for the caller's unpack state (which it puts back),
// the GL's error flag, and the version that tells a context remade in place from the one
// learnt (a version naming its profile needs nothing more).
std::vector<GLenum> asked;
void APIENTRY countedGetIntegerv(GLenum name, GLint* value) {
    asked.push_back(name);
    glGetIntegerv(name, value);
}
const GLubyte* APIENTRY countedGetString(GLenum name) {
    asked.push_back(name);
    return glGetString(name);
}

TEST_F(Situations, LoadsAskNothingTheContextsRecordHolds) {
    for (const char* kind : {"glx", "glx-core", "egl-core"}) {
        SCOPED_TRACE(kind);
        TestGlContext* context = makeTestGlContext(kind);
        ASSERT_NE(context, nullptr);
        const TempFile colour(colourFile);
        TgaImage image = {};
        loadTexture(colour.path(), &image, TGA_NO_MIPMAPS | TGA_FREE); // learns the context
        auto* gl = const_cast<tga::GlContext*>(tga::currentGlContext());
        ASSERT_NE(gl, nullptr);
        const tga::GlFunctions real = gl->f;
        gl->f.getIntegerv = countedGetIntegerv;
        gl->f.getString = countedGetString;
        asked.clear();
        loadTexture(colour.path(), &image, TGA_NO_MIPMAPS | TGA_FREE);
        gl->f = real;
        const std::set<GLenum> unpackState = {GL_UNPACK_ALIGNMENT,           GL_UNPACK_ROW_LENGTH,
                                              GL_UNPACK_SKIP_ROWS,           GL_UNPACK_SKIP_PIXELS,
                                              GL_UNPACK_SWAP_BYTES,          GL_UNPACK_LSB_FIRST,
                                              GL_PIXEL_UNPACK_BUFFER_BINDING};
        int versions = 0;
        for (GLenum name : asked) {
            if (name == GL_VERSION) {
                ++versions;
            } else {
                EXPECT_EQ(unpackState.count(name), 1u) << "asked for 0x" << std::hex << name;
            }
        }
        EXPECT_LE(versions, 2); // the probe's and the upload's check
        destroyTestGlContext(context);
    }
}

} // namespace
