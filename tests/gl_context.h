// A real GL context for tests: Mesa through GLX (WGL on Windows) on the display in $DISPLAY,
// drawing into an offscreen pbuffer. No window appears.
#ifndef TESTS_GL_CONTEXT_H
#define TESTS_GL_CONTEXT_H

// Creates the context and makes it current. Returns 0 (and says why on stderr) when
// there is no display or no usable visual.
int createTestGlContext(int width = 64, int height = 64);

void destroyTestGlContext();

// Makes no context current (current 0), or the test's context current again (1), as a
// program between its contexts is. Returns 1 when that worked.
int makeTestGlContextCurrent(int current);

#endif
