// The debug-message watch every test context shares, whoever made it (GLX, EGL, WGL): error
// messages counted and handed to the test's handler in the call that caused them.
#include "tests/support/gl_context.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include <cstring>

static void (*debugErrorHandler)(const char*) = nullptr;
static int debugErrors = 0;

void setTestGlDebugErrorHandler(void (*handler)(const char* message)) {
    debugErrorHandler = handler;
}

int testGlDebugErrorCount() {
    return debugErrors;
}

static void APIENTRY onDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei,
                                    const GLchar* message, const void*) {
    if (type != GL_DEBUG_TYPE_ERROR) {
        return;
    }
    ++debugErrors;
    std::fprintf(stderr, "gl_context: GL error: %s\n", message);
    if (debugErrorHandler != nullptr) {
        debugErrorHandler(message);
    }
}

void watchTestGlDebugMessages() {
    // GL 4.3 and ES 3.2 have it; ES 2.0 has it as GL_KHR_debug, its names ending in KHR.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    const char* callbackName = "glDebugMessageCallback";
    if (version != nullptr && std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) == 2) {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (major * 10 + minor < 32) {
            if (extensions == nullptr || std::strstr(extensions, "GL_KHR_debug") == nullptr) {
                return;
            }
            callbackName = "glDebugMessageCallbackKHR";
        }
    } else if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2 ||
               major * 10 + minor < 43) {
        return; // older contexts here go unwatched
    }
    const auto callback =
        reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(testGlProcAddress(callbackName));
    if (callback == nullptr) {
        return;
    }
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    callback(onDebugMessage, nullptr);
}
