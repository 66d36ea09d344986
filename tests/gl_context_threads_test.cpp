// What the loader learns of a context belongs to that context, in its thread: two threads,
// each with a context of its own current (GLX compatibility in one, EGL core profile in the
// other), load greyscale files at once, over and over. Each must get its own context's
// formats (GL_LUMINANCE there, GL_R8 here) and leave no GL error, however their loads
// interleave: a profile learnt once for the process, or another thread's, fails here.
#include "tests/support/tga_bytes.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>
#include <atomic>
#include <string>
#include <thread>

namespace {

bool makeGlxCompatibilityContext() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (configs == nullptr || count == 0) {
        return false;
    }
    const int size[] = {GLX_PBUFFER_WIDTH, 8, GLX_PBUFFER_HEIGHT, 8, None};
    const GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], size);
    const GLXContext context =
        glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    XFree(configs);
    return context != nullptr && glXMakeContextCurrent(display, pbuffer, pbuffer, context);
}

bool makeEglCoreContext() {
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return false;
    }
    const EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API)) {
        return false;
    }
    const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION,
                           3,
                           EGL_CONTEXT_MINOR_VERSION,
                           3,
                           EGL_CONTEXT_OPENGL_PROFILE_MASK,
                           EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                           EGL_NONE};
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, core);
    return context != EGL_NO_CONTEXT &&
           eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

struct Outcome {
    bool madeContext = false;
    int wrongFormats = 0;
    int glErrors = 0;
    int failedLoads = 0;
};

// Loads `path` into a fresh texture `rounds` times, as luminance and as alpha by turns, and
// counts what is not as this thread's context should have it.
void loadInTurn(const std::string& path, GLint expectedFormat, int rounds, std::atomic<int>* ready,
                Outcome* out) {
    ready->fetch_add(1);
    while (ready->load() < 2) {
        std::this_thread::yield(); // both contexts current before any load
    }
    for (int i = 0; i < rounds; ++i) {
        GLuint texture =
            loadNewTexture(path.c_str(), (i % 2 ? TGA_ALPHA : TGA_LUMINANCE) | TGA_NO_MIPMAPS);
        GLint format = 0, width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        const GLint expected =
            expectedFormat != 0 ? expectedFormat : (i % 2 ? GL_ALPHA : GL_LUMINANCE);
        out->failedLoads += width != 2;
        out->wrongFormats += format != expected;
        out->glErrors += glGetError() != GL_NO_ERROR;
        glDeleteTextures(1, &texture);
    }
}

TEST(ContextsInThreads, EachThreadUploadsForItsOwnContext) {
    TempFile file(cat({tgaHeader(3, 2, 1, 8), Bytes{10, 200}}));
    const std::string path = file.path();
    std::atomic<int> ready{0};
    Outcome compatibility, core;
    std::thread glxThread([&] {
        compatibility.madeContext = makeGlxCompatibilityContext();
        if (!compatibility.madeContext) {
            ready.fetch_add(1);
            return;
        }
        loadInTurn(path, 0, 400, &ready, &compatibility);
    });
    std::thread eglThread([&] {
        core.madeContext = makeEglCoreContext();
        if (!core.madeContext) {
            ready.fetch_add(1);
            return;
        }
        loadInTurn(path, GL_R8, 400, &ready, &core);
    });
    glxThread.join();
    eglThread.join();
    ASSERT_TRUE(compatibility.madeContext) << "no GLX context (is DISPLAY set?)";
    ASSERT_TRUE(core.madeContext) << "no EGL core context";
    EXPECT_EQ(compatibility.failedLoads, 0);
    EXPECT_EQ(compatibility.wrongFormats, 0);
    EXPECT_EQ(compatibility.glErrors, 0);
    EXPECT_EQ(core.failedLoads, 0);
    EXPECT_EQ(core.wrongFormats, 0);
    EXPECT_EQ(core.glErrors, 0);
}

} // namespace
