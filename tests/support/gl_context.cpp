// Offscreen GL contexts for the GL tests and the fuzz target: GLX on a pbuffer (compatibility
// or core profile), or EGL on Mesa's surfaceless platform, which needs no X server.
#include "tests/support/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static Display* display = nullptr;
static GLXContext context = nullptr;
static GLXPbuffer pbuffer = 0;
static EGLDisplay eglDisplay = EGL_NO_DISPLAY;
static EGLContext eglContext = EGL_NO_CONTEXT;

const char* testGlContextKind() {
    const char* kind = std::getenv("TGA_TEST_CONTEXT");
    return kind != nullptr && kind[0] != '\0' ? kind : "glx";
}

static bool kindIs(const char* name) {
    return std::strcmp(testGlContextKind(), name) == 0;
}

static bool kindIsEgl() {
    return kindIs("egl") || kindIs("egl-core");
}

TestGlProc testGlProcAddress(const char* name) {
    if (kindIsEgl()) {
        return eglGetProcAddress(name);
    }
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

int testGlContextIsCore() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3) {
        return 0;
    }
    GLint flags = 0, profile = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    if (major > 3 || minor >= 2) {
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    }
    return (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0 ||
           (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

static int createGlxContext(int width, int height) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "gl_context: cannot open display (is DISPLAY set?)\n");
        return 0;
    }
    const int attributes[] = {GLX_DRAWABLE_TYPE,
                              GLX_PBUFFER_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (configs == nullptr || count == 0) {
        std::fprintf(stderr, "gl_context: no pbuffer-capable GLX config\n");
        return 0;
    }
    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    pbuffer = glXCreatePbuffer(display, configs[0], pbufferAttributes);
    if (kindIs("glx")) {
        context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    } else {
        const bool forward = kindIs("glx-core-forward");
        const int contextAttributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                                         3,
                                         GLX_CONTEXT_MINOR_VERSION_ARB,
                                         forward ? 2 : 3,
                                         GLX_CONTEXT_PROFILE_MASK_ARB,
                                         GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
                                         GLX_CONTEXT_FLAGS_ARB,
                                         GLX_CONTEXT_DEBUG_BIT_ARB |
                                             (forward ? GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB : 0),
                                         None};
        const auto createContext = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        if (createContext != nullptr) {
            context = createContext(display, configs[0], nullptr, True, contextAttributes);
        }
    }
    XFree(configs);
    if (context == nullptr || !glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        std::fprintf(stderr, "gl_context: cannot make a GLX context (%s) current\n",
                     testGlContextKind());
        return 0;
    }
    return 1;
}

static int createEglContext() {
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        std::fprintf(stderr, "gl_context: no eglGetPlatformDisplayEXT\n");
        return 0;
    }
    eglDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (eglDisplay == EGL_NO_DISPLAY || !eglInitialize(eglDisplay, &major, &minor)) {
        std::fprintf(stderr, "gl_context: no EGL surfaceless display\n");
        return 0;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "gl_context: EGL has no desktop GL\n");
        return 0;
    }
    // No surface, so no config: EGL_KHR_no_config_context, which Mesa has.
    const EGLConfig config = EGL_NO_CONFIG_KHR;
    const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE, EGL_NONE};
    const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION,
                           3,
                           EGL_CONTEXT_MINOR_VERSION,
                           3,
                           EGL_CONTEXT_OPENGL_PROFILE_MASK,
                           EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                           EGL_CONTEXT_OPENGL_DEBUG,
                           EGL_TRUE,
                           EGL_NONE};
    eglContext = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT,
                                  kindIs("egl-core") ? core : compatibility);
    // No surface at all: the tests draw into framebuffer objects of their own.
    if (eglContext == EGL_NO_CONTEXT ||
        !eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext)) {
        std::fprintf(stderr, "gl_context: cannot make an EGL context current (0x%X)\n",
                     static_cast<unsigned>(eglGetError()));
        return 0;
    }
    return 1;
}

int createTestGlContext(int width, int height) {
    int made = 0;
    if (kindIs("glx") || kindIs("glx-core") || kindIs("glx-core-forward")) {
        made = createGlxContext(width, height);
    } else if (kindIsEgl()) {
        made = createEglContext();
    } else {
        std::fprintf(stderr, "gl_context: TGA_TEST_CONTEXT=%s is no kind of context\n",
                     testGlContextKind());
    }
    if (made) {
        watchTestGlDebugMessages();
    }
    return made;
}

int makeTestGlContextCurrent(int current) {
    if (eglContext != EGL_NO_CONTEXT) {
        return current ? eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext)
                       : eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (display == nullptr || context == nullptr) {
        return 0;
    }
    return current ? glXMakeContextCurrent(display, pbuffer, pbuffer, context)
                   : glXMakeContextCurrent(display, None, None, nullptr);
}

void destroyTestGlContext() {
    if (eglDisplay != EGL_NO_DISPLAY) {
        eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (eglContext != EGL_NO_CONTEXT) {
            eglDestroyContext(eglDisplay, eglContext);
        }
        eglTerminate(eglDisplay);
        eglDisplay = EGL_NO_DISPLAY;
        eglContext = EGL_NO_CONTEXT;
    }
    if (display == nullptr) {
        return;
    }
    glXMakeContextCurrent(display, None, None, nullptr);
    if (context != nullptr) {
        glXDestroyContext(display, context);
    }
    if (pbuffer != 0) {
        glXDestroyPbuffer(display, pbuffer);
    }
    XCloseDisplay(display);
    display = nullptr;
    context = nullptr;
    pbuffer = 0;
}
