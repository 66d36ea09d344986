// What each kind of test context needs of the process's environment, set by the test
// itself before its first context: ctest hands a test one environment change through
// gtest_discover_tests (a second one in its PROPERTIES is taken as a property's name), so
// a kind is named by TGA_TEST_CONTEXT alone and the rest follows from it here.
#ifndef TEST_CONTEXT_ENVIRONMENT_H
#define TEST_CONTEXT_ENVIRONMENT_H

#include <cstdlib>
#include <cstring>

// Call before any context is made (Mesa reads its overrides once, at the first).
inline void applyTestContextEnvironment(const char* kind) {
    if (std::strncmp(kind, "egl", 3) == 0) {
        unsetenv("DISPLAY"); // no X: EGL must do without it
    }
    if (std::strncmp(kind, "egl-es2", 7) == 0) {
        setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1); // Mesa's highest ES otherwise
    }
    if (std::strcmp(kind, "egl-es2-bare") == 0) {
        // What a bare ES 2.0 driver lacks: hidden by Mesa where it can, and by the loader's
        // and the tests' own list where it cannot (it refuses GL_EXT_unpack_subimage).
        setenv("MESA_EXTENSION_OVERRIDE",
               "-GL_NV_pixel_buffer_object -GL_OES_texture_npot -GL_EXT_texture_storage", 1);
        setenv("TGA_TEST_HIDE_EXTENSIONS", "GL_EXT_unpack_subimage GL_NV_pixel_buffer_object", 1);
    }
}

#endif
