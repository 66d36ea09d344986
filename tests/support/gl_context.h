// A real GL context for tests, of the kind TGA_TEST_CONTEXT names, drawing offscreen; no
// window appears. On Linux, Mesa through GLX on the display in $DISPLAY, or through EGL
// with no display at all; on Windows, WGL.
#ifndef TESTS_GL_CONTEXT_H
#define TESTS_GL_CONTEXT_H

// The kinds, by the names TGA_TEST_CONTEXT takes:
//   glx                compatibility profile (the default, and on Windows "wgl")
//   glx-core           3.3 core profile, debug
//   glx-core-forward   3.2 core profile, forward-compatible, debug
//   egl                EGL, Mesa's surfaceless platform: desktop GL, compatibility, debug
//   egl-core           the same, 3.3 core profile
//   egl-es3            EGL, OpenGL ES 3.x (Mesa's highest, 3.2), debug
//   egl-es2            EGL, OpenGL ES 2.0 (with MESA_GLES_VERSION_OVERRIDE=2.0, which ctest
//                      sets; without it Mesa makes 3.2 for this too), debug
// Every kind with KHR_debug reports its messages synchronously to the handler below.

// The suites' one context, of the kind TGA_TEST_CONTEXT names: creates it and makes it
// current. Returns 0 (and says why on stderr) when there is no display, no usable
// configuration, or TGA_TEST_CONTEXT names no kind.
int createTestGlContext(int width = 64, int height = 64);

void destroyTestGlContext();

// Makes no context current (current 0), or the suites' context current again (1), as a
// program between its contexts is. Returns 1 when that worked.
int makeTestGlContextCurrent(int current);

// Any number of contexts, of any kind above, each by its handle (GLX and EGL on Linux): made
// and current on the calling thread, or null (and why on stderr). All GLX contexts share one
// X connection and all EGL ones one display, as a program remaking its window does.
struct TestGlContext;
TestGlContext* makeTestGlContext(const char* kind, int width = 64, int height = 64);

// Makes `context` current on the calling thread (current 1), or none of its window system's
// (current 0). Returns 1 when that worked.
int makeTestGlContextCurrent(TestGlContext* context, int current);

// Releases it where it is current, and destroys it; null is left alone.
void destroyTestGlContext(TestGlContext* context);

// The major version of an OpenGL ES context current (2, 3), or 0 for desktop GL.
int testGlContextEsVersion();

// The kind of the context made (or to be made), as TGA_TEST_CONTEXT names it.
const char* testGlContextKind();

// 1 in a core profile: no fixed-function formats or state.
int testGlContextIsCore();

// The window system's lookup of a GL entry point in the current context.
using TestGlProc = void (*)();
TestGlProc testGlProcAddress(const char* name);

// Called with each debug message of type error, in the call that caused it; the messages are
// counted whether a handler is set or not.
void setTestGlDebugErrorHandler(void (*handler)(const char* message));
int testGlDebugErrorCount();

// Asks the current context, when it has KHR_debug (core in 4.3), to report its messages
// synchronously to the handler above; the context files call it once the context is made.
void watchTestGlDebugMessages();

#endif
