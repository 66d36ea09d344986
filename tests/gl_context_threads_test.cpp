// What the loader learns of a context belongs to that context, in its thread: two threads,
// each with a context of its own current (GLX compatibility in one, EGL core profile in the
// other), load greyscale files at once, over and over. Each must get its own context's
// formats (GL_LUMINANCE there, GL_R8 here) and leave no GL error, however their loads
// interleave: a profile learnt once for the process, or another thread's, fails here.
#include "tests/support/gl_context.h"
#include "tests/support/tga_bytes.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace {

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
    // Contexts are made and destroyed one at a time: Mesa opens its driver then, and two
    // threads doing that at once race inside the dynamic loader (ThreadSanitizer says so),
    // which is no part of what the loads share.
    std::mutex contextMaking;
    const auto loadWith = [&](const char* kind, GLint expectedFormat, Outcome* out) {
        TestGlContext* context = nullptr;
        {
            const std::lock_guard<std::mutex> hold(contextMaking);
            context = makeTestGlContext(kind);
        }
        out->madeContext = context != nullptr;
        if (context == nullptr) {
            ready.fetch_add(1);
            return;
        }
        loadInTurn(path, expectedFormat, 400, &ready, out);
        const std::lock_guard<std::mutex> hold(contextMaking);
        destroyTestGlContext(context);
    };
    std::thread glxThread(loadWith, "glx", 0, &compatibility);
    std::thread eglThread(loadWith, "egl-core", GL_R8, &core);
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
