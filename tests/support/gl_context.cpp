// Offscreen GL contexts for the GL tests and the fuzz target: GLX on a pbuffer (compatibility
// or core profile), or EGL on Mesa's surfaceless platform, which needs no X server (desktop
// GL, or OpenGL ES 3.x and 2.0). Any number of them, each by its handle; the suites' one
// context is a handle kept here.
#include "tests/support/gl_context.h"
#include "tests/support/test_context_environment.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Makes, switches and destroys offscreen GL contexts, each held in a struct with its kind and the
// GLX or EGL handles needed to release it. makeTestGlContext chooses between createGlxContext and
// createEglContext, and passes a context that failed halfway to destroyTestGlContext, which copes
// with handles never filled in. The X connection and the EGL display are opened by the first
// context that needs them and stay open for the later ones. The functions that take no handle work
// on suiteContext.
struct TestGlContext {
    std::string kind;
    bool egl;
    GLXContext glx;
    GLXPbuffer pbuffer;
    EGLContext eglContext;
};

namespace {

// One X connection and one EGL display for every context of the process, as a program
// remaking its window keeps its display: contexts made one after another may then come
// back at the same address.
Display* display = nullptr;
EGLDisplay eglDisplay = EGL_NO_DISPLAY;

// The suites' one context (createTestGlContext).
TestGlContext* suiteContext = nullptr;

bool kindIsEgl(const char* kind) {
    return std::strncmp(kind, "egl", 3) == 0;
}

// Matches "egl-es2" and "egl-es3" but neither "egl" nor "egl-core". Whatever matches here also
// matches kindIsEgl.
bool kindIsEs(const char* kind) {
    return std::strncmp(kind, "egl-es", 6) == 0;
}

// Compares whole names. The prefix tests above would also take a name such as "egl-other", so
// makeTestGlContext asks here before it uses them.
bool knownKind(const char* kind) {
    const char* const kinds[] = {"glx",      "glx-core", "glx-core-forward", "egl",
                                 "egl-core", "egl-es3",  "egl-es2"};
    for (const char* known : kinds) {
        if (std::strcmp(kind, known) == 0) {
            return true;
        }
    }
    return false;
}

// Leaves the new context current on success. On failure the handles made so far stay in `made`,
// and the caller releases them.
bool createGlxContext(TestGlContext& made, int width, int height) {
    if (display == nullptr) {
        display = XOpenDisplay(nullptr);
    }
    if (display == nullptr) {
        std::fprintf(stderr, "gl_context: cannot open display (is DISPLAY set?)\n");
        return false;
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
        return false;
    }
    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    // Pbuffer and context are both made from configs[0], since GLX requires them to be compatible
    // when they are made current together.
    made.pbuffer = glXCreatePbuffer(display, configs[0], pbufferAttributes);
    // This older call takes no version or profile; the core kinds need the attribute list of the
    // other branch.
    if (made.kind == "glx") {
        made.glx = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    } else {
        const bool forward = made.kind == "glx-core-forward";
        // "glx-core" asks for 3.3, "glx-core-forward" for 3.2 with the forward-compatible flag
        // added. Both ask for a core profile and a debug context.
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
        // Without the entry point made.glx stays null, and the check after XFree reports the
        // failure.
        if (createContext != nullptr) {
            made.glx = createContext(display, configs[0], nullptr, True, contextAttributes);
        }
    }
    // Frees only the array, after its last use and ahead of both returns below.
    XFree(configs);
    if (made.glx == nullptr ||
        !glXMakeContextCurrent(display, made.pbuffer, made.pbuffer, made.glx)) {
        std::fprintf(stderr, "gl_context: cannot make a GLX context (%s) current\n",
                     made.kind.c_str());
        return false;
    }
    return true;
}

bool createEglContext(TestGlContext& made) {
    if (eglDisplay == EGL_NO_DISPLAY) {
        const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) {
            std::fprintf(stderr, "gl_context: no eglGetPlatformDisplayEXT\n");
            return false;
        }
        EGLDisplay surfaceless =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (surfaceless == EGL_NO_DISPLAY || !eglInitialize(surfaceless, &major, &minor)) {
            std::fprintf(stderr, "gl_context: no EGL surfaceless display\n");
            return false;
        }
        // Stored only after eglInitialize has succeeded, so a failed attempt leaves EGL_NO_DISPLAY
        // and the next context tries again.
        eglDisplay = surfaceless;
    }
    const bool es = kindIsEs(made.kind.c_str());
    // eglCreateContext makes a context for the API bound at that time, so this must come first,
    // and for every context, since ES and desktop kinds may alternate.
    if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
        std::fprintf(stderr, "gl_context: EGL has no %s\n", es ? "OpenGL ES" : "desktop GL");
        return false;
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
    // Mesa makes its highest ES version for either; MESA_GLES_VERSION_OVERRIDE=2.0 (set for
    // egl-es2 by applyTestContextEnvironment) makes a true 2.0.
    const EGLint gles3[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE,
                            EGL_NONE};
    const EGLint gles2[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE,
                            EGL_NONE};
    // Plain "egl" falls through to the list that names neither version nor profile.
    const EGLint* attributes = made.kind == "egl-core"  ? core
                               : made.kind == "egl-es3" ? gles3
                               : made.kind == "egl-es2" ? gles2
                                                        : compatibility;
    made.eglContext = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, attributes);
    // No surface at all: the tests draw into framebuffer objects of their own.
    if (made.eglContext == EGL_NO_CONTEXT ||
        !eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, made.eglContext)) {
        std::fprintf(stderr, "gl_context: cannot make an EGL context (%s) current (0x%X)\n",
                     made.kind.c_str(), static_cast<unsigned>(eglGetError()));
        return false;
    }
    return true;
}

} // namespace

// An unset variable and an empty one both mean "glx".
const char* testGlContextKind() {
    const char* kind = std::getenv("TGA_TEST_CONTEXT");
    return kind != nullptr && kind[0] != '\0' ? kind : "glx";
}

// The current context decides which library is asked, so make the context current before looking
// names up. With no EGL context current the question goes to GLX.
TestGlProc testGlProcAddress(const char* name) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
        return eglGetProcAddress(name);
    }
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

// Nonzero for a core profile and for a forward-compatible context. Needs a current context, whose
// version string and flags it reads.
int testGlContextIsCore() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    // A string beginning with "4.6" gives major 4 and minor 6. Versions below 3.0 end here too,
    // because they have no context flags to query.
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 3) {
        return 0; // ES ("OpenGL ES 3.2") reads as no number: it has GL_LUMINANCE, no profiles
    }
    GLint flags = 0, profile = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // Profiles came with 3.2. On 3.0 and 3.1 the query would raise a GL error, so it is left out
    // and profile stays 0.
    if (major > 3 || minor >= 2) {
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    }
    return (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0 ||
           (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

// The literal text must match first: "OpenGL ES 3.2" gives 3, while a desktop "4.6" fails at its
// first character and gives 0.
int testGlContextEsVersion() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (version == nullptr || std::sscanf(version, "OpenGL ES %d.%d", &major, &minor) != 2) {
        return 0;
    }
    return major;
}

// On success the context is current and belongs to the caller, who releases it with
// destroyTestGlContext. An unknown kind or a failed creation gives null.
TestGlContext* makeTestGlContext(const char* kind, int width, int height) {
    if (!knownKind(kind)) {
        std::fprintf(stderr, "gl_context: %s is no kind of context\n", kind);
        return nullptr;
    }
    // All handles start out empty, which is how destroyTestGlContext can tell what was really
    // made.
    TestGlContext* made = new TestGlContext{kind, kindIsEgl(kind), nullptr, 0, EGL_NO_CONTEXT};
    if (!(made->egl ? createEglContext(*made) : createGlxContext(*made, width, height))) {
        destroyTestGlContext(made);
        return nullptr;
    }
    // Called last, when the new context is already current.
    watchTestGlDebugMessages();
    return made;
}

// A `current` of 0 releases the calling thread's context through the API this handle belongs to.
// Returns 0 for a null handle, otherwise what EGL or GLX reports.
int makeTestGlContextCurrent(TestGlContext* context, int current) {
    if (context == nullptr) {
        return 0;
    }
    if (context->egl) {
        return current
                   ? eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context->eglContext)
                   : eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    return current
               ? glXMakeContextCurrent(display, context->pbuffer, context->pbuffer, context->glx)
               : glXMakeContextCurrent(display, None, None, nullptr);
}

// Takes null, complete contexts and ones whose creation stopped halfway.
void destroyTestGlContext(TestGlContext* context) {
    if (context == nullptr) {
        return;
    }
    if (context->egl) {
        // A context destroyed while current lives on until it is released, so it is released
        // first.
        if (eglGetCurrentContext() == context->eglContext) {
            eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (context->eglContext != EGL_NO_CONTEXT) {
            eglDestroyContext(eglDisplay, context->eglContext);
        }
    } else if (display != nullptr) {
        if (glXGetCurrentContext() == context->glx) {
            glXMakeContextCurrent(display, None, None, nullptr);
        }
        if (context->glx != nullptr) {
            glXDestroyContext(display, context->glx);
        }
        if (context->pbuffer != 0) {
            glXDestroyPbuffer(display, context->pbuffer);
        }
    }
    delete context;
}

// The environment has to be set before the context is made, because the driver reads settings such
// as the ES version override itself. Returns 1 on success and 0 on failure.
int createTestGlContext(int width, int height) {
    applyTestContextEnvironment(testGlContextKind());
    suiteContext = makeTestGlContext(testGlContextKind(), width, height);
    return suiteContext != nullptr;
}

int makeTestGlContextCurrent(int current) {
    return makeTestGlContextCurrent(suiteContext, current);
}

void destroyTestGlContext() {
    destroyTestGlContext(suiteContext);
    // Cleared so that a second call does nothing and makeTestGlContextCurrent returns 0 rather
    // than using a deleted context.
    suiteContext = nullptr;
}
