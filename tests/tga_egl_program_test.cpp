// The loader in a program that makes its context as GLFW and SDL do on Wayland: libEGL
// opened at run time with RTLD_LOCAL (out of dlsym(RTLD_DEFAULT)'s reach), never linked, and
// no GLX and no X display in the process. The loader must find that context by itself.
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

bool loaded(const char* library) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking never
    // loads it. A handle obtained this way adds a reference, which dlclose gives back.
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// A name the library lacks comes back as a null pointer of the requested type, so callers test the
// result before calling through it.
template <typename Function> Function symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

// Mesa's surfaceless platform, desktop GL, everything reached through the one handle.
bool makeContextThroughDlopenedEgl() {
    // The handle stays open on success, because the context must remain usable after this function
    // returns.
    void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (egl == nullptr) {
        ADD_FAILURE() << "cannot open libEGL.so.1";
        return false;
    }
    // ASSERT_ macros need a void function. This one returns bool, hence EXPECT here and
    // ADD_FAILURE with return false below.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "eglGetCurrentContext"), nullptr)
        << "libEGL is in the global scope: this test would not show what it means to";
    const auto getProcAddress = symbol<PFNEGLGETPROCADDRESSPROC>(egl, "eglGetProcAddress");
    // Extension functions need not be exported by the library, so this one comes from
    // eglGetProcAddress rather than dlsym.
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        getProcAddress("eglGetPlatformDisplayEXT"));
    const auto initialize = symbol<PFNEGLINITIALIZEPROC>(egl, "eglInitialize");
    const auto bindApi = symbol<PFNEGLBINDAPIPROC>(egl, "eglBindAPI");
    const auto createContext = symbol<PFNEGLCREATECONTEXTPROC>(egl, "eglCreateContext");
    const auto makeCurrent = symbol<PFNEGLMAKECURRENTPROC>(egl, "eglMakeCurrent");
    if (!getPlatformDisplay || !initialize || !bindApi || !createContext || !makeCurrent) {
        ADD_FAILURE() << "libEGL lacks an entry point";
        return false;
    }
    const EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // The order matters: the display must be initialized before a context is created, and EGL
    // creates OpenGL ES contexts unless desktop GL is bound first.
    if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor) ||
        !bindApi(EGL_OPENGL_API)) {
        ADD_FAILURE() << "no surfaceless EGL display with desktop GL";
        return false;
    }
    // No config and no surface: the test only fills textures and reads them back, so it needs
    // nothing to draw to.
    const EGLContext context = createContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT ||
        !makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        ADD_FAILURE() << "cannot make the EGL context current";
        return false;
    }
    return true;
}

// Reads level 0 of whichever texture is bound, so the checks using it rely on the loader leaving
// its new texture bound.
GLint levelWidth() {
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

TEST(EglProgram, TexturesInAContextFromADlopenedEglWithoutX) {
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run without DISPLAY: no X to fall back on";
    ASSERT_FALSE(loaded("libGLX.so.0")) << "the loader must not bring GLX into the program";

    // 2 x 1, 24 bits, blue-green-red in the file.
    const unsigned char file[] = {0, 0, 2, 0, 0,  0, 0,  0,  0,  0,  0,  0,
                                  2, 0, 1, 0, 24, 0, 10, 20, 30, 40, 50, 60};
    const std::string path =
        ::testing::TempDir() + "egl_program_" + std::to_string(getpid()) + ".tga";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file, 1, sizeof file, out), sizeof file);
    std::fclose(out);

    // Files read before there is any EGL in the process (a program loading its assets
    // first): the loader looks for a context then and finds none, which must not keep it
    // from finding the one made after.
    TgaImage before = {};
    ASSERT_EQ(loadTga(path.c_str(), &before, TGA_NO_UPLOAD), 1);
    freeTgaImage(&before);
    testing::internal::CaptureStdout();
    loadTexture(path.c_str(), &before, TGA_FREE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No current GL context - " + path + "\n");

    ASSERT_TRUE(makeContextThroughDlopenedEgl());
    EXPECT_FALSE(loaded("libGLX.so.0"));

    const GLuint texture = loadNewTexture(path.c_str(), TGA_NO_MIPMAPS);
    std::remove(path.c_str());
    EXPECT_NE(texture, 0u);
    EXPECT_EQ(tgaFailureReason(), nullptr);
    EXPECT_EQ(levelWidth(), 2);
    unsigned char texels[6] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    const unsigned char expected[6] = {30, 20, 10, 60, 50, 40};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(texels[i], expected[i]) << "byte " << i;
    }

    // A missing file gets its line and the checkerboard, not an empty texture.
    testing::internal::CaptureStdout();
    loadNewTexture("missing.tga", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File not found - missing.tga\n");
    EXPECT_EQ(levelWidth(), 128);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
