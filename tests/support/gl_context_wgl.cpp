// A real GL context for tests on Windows: WGL on a window that is never shown. The
// counterpart of gl_context.cpp (GLX); CMake builds one of the two.
#include "tests/support/gl_context.h"

#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>

static HWND window = nullptr;
static HDC deviceContext = nullptr;
static HGLRC context = nullptr;

const char* testGlContextKind() {
    return "wgl";
}

int testGlContextIsCore() {
    return 0; // wglCreateContext makes compatibility contexts only
}

int testGlContextEsVersion() {
    return 0;
}

TestGlProc testGlProcAddress(const char* name) {
    return reinterpret_cast<TestGlProc>(wglGetProcAddress(name));
}

int createTestGlContext(int width, int height) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC; // the pixel format stays with the window's one DC
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "tga_test_gl";
    RegisterClassA(&windowClass); // fails harmlessly when a previous context registered it
    // No frame, so the drawing area is width x height; tests draw into its back buffer.
    window = CreateWindowA("tga_test_gl", "tga_test_gl", WS_POPUP, 0, 0, width, height, nullptr,
                           nullptr, instance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "gl_context: cannot create a window\n");
        return 0;
    }
    deviceContext = GetDC(window);
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 24;
    wanted.cDepthBits = 24;
    wanted.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(deviceContext, &wanted);
    if (format == 0 || !SetPixelFormat(deviceContext, format, &wanted)) {
        std::fprintf(stderr, "gl_context: no OpenGL pixel format\n");
        return 0;
    }
    context = wglCreateContext(deviceContext);
    if (context == nullptr || !wglMakeCurrent(deviceContext, context)) {
        std::fprintf(stderr, "gl_context: cannot make a WGL context current\n");
        return 0;
    }
    watchTestGlDebugMessages();
    return 1;
}

int makeTestGlContextCurrent(int current) {
    if (context == nullptr) {
        return 0;
    }
    return current ? wglMakeCurrent(deviceContext, context) : wglMakeCurrent(nullptr, nullptr);
}

void destroyTestGlContext() {
    wglMakeCurrent(nullptr, nullptr);
    if (context != nullptr) {
        wglDeleteContext(context);
    }
    if (window != nullptr) {
        ReleaseDC(window, deviceContext);
        DestroyWindow(window);
    }
    window = nullptr;
    deviceContext = nullptr;
    context = nullptr;
}
