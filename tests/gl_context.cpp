// Offscreen GLX context for the GL tests and the fuzz target.
#include "tests/gl_context.h"

#include <GL/glx.h>
#include <cstdio>

// Keeps one display connection, one pbuffer and one context in file-level handles that the three
// functions share. Creation fills them in that order and stops at the first failure, leaving
// whatever it had opened for destroyTestGlContext to release. Creating again overwrites the
// handles, so a destroy belongs between two creates.
static Display* display = nullptr;
static GLXContext context = nullptr;
static GLXPbuffer pbuffer = 0;

int createTestGlContext(int width, int height) {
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
    // The list is name and value pairs closed by None. GLX returns matches best first, hence
    // configs[0] below.
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (configs == nullptr || count == 0) {
        std::fprintf(stderr, "gl_context: no pbuffer-capable GLX config\n");
        return 0;
    }
    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    pbuffer = glXCreatePbuffer(display, configs[0], pbufferAttributes);
    context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    // Frees only the returned array. Pbuffer and context were both made from the same config,
    // which keeps them compatible when made current together.
    XFree(configs);
    if (context == nullptr || !glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        std::fprintf(stderr, "gl_context: cannot make a GLX context current\n");
        return 0;
    }
    return 1;
}

int makeTestGlContextCurrent(int current) {
    if (display == nullptr || context == nullptr) {
        return 0;
    }
    return current ? glXMakeContextCurrent(display, pbuffer, pbuffer, context)
                   : glXMakeContextCurrent(display, None, None, nullptr);
}

void destroyTestGlContext() {
    if (display == nullptr) {
        return;
    }
    // A context still current would outlive glXDestroyContext until released, so it is released
    // first.
    glXMakeContextCurrent(display, None, None, nullptr);
    if (context != nullptr) {
        glXDestroyContext(display, context);
    }
    if (pbuffer != 0) {
        glXDestroyPbuffer(display, pbuffer);
    }
    XCloseDisplay(display);
    // Cleared handles make a second destroy return early and makeTestGlContextCurrent answer 0.
    display = nullptr;
    context = nullptr;
    pbuffer = 0;
}
