// What the GL holds for the texture bound to GL_TEXTURE_2D, read back for the loader's
// GL suites, and the one GL context each test process shares.
#ifndef TESTS_TEXTURE_STATE_H
#define TESTS_TEXTURE_STATE_H

#include "tests/tga_bytes.h"
#include "tga_loader.h"

#include <GL/gl.h>
#include <GL/glext.h> // names past GL 1.1, where Windows' gl.h stops
#include <string>

// Creates the process's GL context on first use and keeps it; 1 when it is current.
int ensureTestGlContext();

// A fresh texture name, bound to GL_TEXTURE_2D.
GLuint bindNewTexture();

struct TextureLevel {
    GLint width;
    GLint height;
    GLint internalFormat;
    GLint compressed; // GL_TEXTURE_COMPRESSED: 1 when the GL stores it compressed
};

TextureLevel boundLevel(int level);

// How many levels from 0 on are defined (have a width above 0).
int boundLevelCount();

// glGetTexImage of a level, rows tightly packed.
Bytes boundLevelBytes(int level, GLenum format, int bytesPerPixel);

GLint boundTexParameter(GLenum name);

// The 128 x 128 checkerboard as the loader builds it.
Bytes fallbackBytes();

// Checks (as GoogleTest expectations) that a failed load left the record with no pixels,
// the checkerboard's size fields, and the format it held before.
void expectFallbackRecord(const TgaImage& image, GLenum formatBefore);

// 1 when the bound texture holds the fallback: level 0 is 128 x 128 GL_LUMINANCE4 with
// the checkerboard bytes. Says on stderr what differs.
int boundTextureIsFallback();

// Loads `path` into a fresh bound texture and checks (as GoogleTest expectations) that it
// fails as a missing file: result 0, "File not found - <path>" printed, that reason
// recorded, and the fallback in the texture.
void expectNotFound(const std::string& path);

#endif
