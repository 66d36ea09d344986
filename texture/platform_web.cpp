// The loader's platform layer in a web browser, built with Emscripten: the WebGL context
// Emscripten's html5 layer made current (GLUT's, SDL's, GLFW's or the program's own) for the
// current context and the GL entry points; the C heap for large buffers. Files are opened
// and read through POSIX by platform_posix_files.cpp, which Emscripten's file system answers
// (the files packed with the program, or written there at run time). platform_linux.cpp
// and platform_windows.cpp are its counterparts; CMake builds one of the three.
#include "tga_internal.h"

#include <emscripten/html5_webgl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Emscripten's own lookup, as its GLFW and SDL use: it knows every function of WebGL 1 and 2
// (and of the legacy GL emulation, when the program is linked with it) under its plain name
// and with an EXT, ARB, OES or ANGLE suffix. Its header does not declare it.
extern "C" void* emscripten_GetProcAddress(const char* name);

namespace tga {

GlProc platformProcAddress(const char* name) {
    if (emscripten_webgl_get_current_context() == 0) {
        return nullptr;
    }
    return reinterpret_cast<GlProc>(emscripten_GetProcAddress(name));
}

PlatformContext platformCurrentContext() {
    // One window system: its value only needs to differ from null. Handles count from 1;
    // 0 is no context.
    static const char webgl = 0;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
    return PlatformContext{reinterpret_cast<const void*>(static_cast<std::intptr_t>(context)),
                           &webgl};
}

unsigned char* allocLargeBuffer(std::size_t size, bool* zeroed) {
    // The heap is one linear memory with no pages to hand back: plain malloc.
    *zeroed = false;
    return static_cast<unsigned char*>(std::malloc(size));
}

void zeroLargeRange(unsigned char* at, std::size_t size) {
    std::memset(at, 0, size);
}

} // namespace tga
