// What the GL holds for the texture bound to GL_TEXTURE_2D, read back for the loader's
// GL suites (as a shader samples it, in every kind of context), and the one GL context
// each test process shares.
#ifndef TESTS_TEXTURE_STATE_H
#define TESTS_TEXTURE_STATE_H

#include "tests/support/gl_context.h" // testGlContextIsCore and the kind of context
#include "tests/support/tga_bytes.h"
#include "tga_loader.h"

#include <GL/gl.h>
#include <GL/glext.h> // names past GL 1.1, where Windows' gl.h stops
#include <string>
#include <vector>

// Creates the process's GL context on first use and keeps it; 1 when it is current. From
// then on a debug message of type error fails the test that caused it, and the run ends
// with a check that no GL error is left.
int ensureTestGlContext();

// A fresh texture name, bound to GL_TEXTURE_2D.
GLuint bindNewTexture();

struct TextureLevel {
    GLint width;
    GLint height;
    GLint internalFormat;
    GLint compressed; // GL_TEXTURE_COMPRESSED: 1 when the GL stores it compressed
};

// In OpenGL ES 2.0, which cannot say, the size and the unsized format are those the level
// accepts sub-images in (es2_texture.h), and compressed is 0 (a compressed level accepts none,
// and so reads as not there).
TextureLevel boundLevel(int level);

// How many levels from 0 on are defined (have a width above 0).
int boundLevelCount();

// glGetTexImage of a level, rows tightly packed; in OpenGL ES, which has none, taken from
// the level's samples.
Bytes boundLevelBytes(int level, GLenum format, int bytesPerPixel);

// A level's texels as a shader fetches them (texelFetch into an RGBA8 framebuffer, read
// back; in OpenGL ES 2.0 the level drawn 1:1 under GL_NEAREST filters): red, green, blue,
// alpha, bottom row first. What carries them there (LUMINANCE, or
// R8 and a swizzle) makes no difference. The texture's state is as it was after.
Bytes sampledLevel(int level);

// Every defined level, sampled.
std::vector<Bytes> sampledLevels();

// What a shader must fetch from bytes in `format`, as the compatibility formats give it:
// RGB (r, g, b, 255), RGBA as is, LUMINANCE (g, g, g, 255), ALPHA (0, 0, 0, g).
Bytes expectedSamples(GLenum format, const Bytes& pixels);

// The bound texture drawn over a size x size framebuffer under its own filters, each pixel
// sampling its centre with texture(): an incomplete texture draws (0, 0, 0, 1).
Bytes drawnTexture(int size);

GLint boundTexParameter(GLenum name);

// The 128 x 128 checkerboard as the header describes it (not as the loader builds it).
Bytes fallbackBytes();

// Checks (as GoogleTest expectations) that a failed load left the record with no pixels,
// the checkerboard's size fields, and the format it held before.
void expectFallbackRecord(const TgaImage& image, GLenum formatBefore);

// Checks (as GoogleTest expectations) that two records hold the same header fields and, when
// they have pixels, the same pixels.
void expectSameRecord(const TgaImage& got, const TgaImage& expected);

// 1 when the bound texture holds the fallback: the 8 levels from 128 x 128 down, level 0
// sampling as the checkerboard in luminance (GL_LUMINANCE4 in a compatibility context).
// Says on stderr what differs.
int boundTextureIsFallback();

// Loads `path` into a fresh bound texture and checks (as GoogleTest expectations) that it
// fails as a missing file: result 0, "File not found - <path>" printed, that reason
// recorded, and the fallback in the texture.
void expectNotFound(const std::string& path);

#endif
