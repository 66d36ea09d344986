// The bound GL_TEXTURE_2D as OpenGL ES 2.0 lets a test see it, which has no way to ask a
// level's size, format or bytes: the bytes by drawing the level 1:1 into a framebuffer of its
// size and reading it back, the size and format by which sub-image updates of no pixels the
// GL accepts. Shared by the suites built on desktop GL's headers and by the program that
// links libGLESv2 alone, so every entry point comes through the caller's lookup.
#ifndef TESTS_ES2_TEXTURE_H
#define TESTS_ES2_TEXTURE_H

#include <cstdint>
#include <vector>

using Es2Proc = void (*)();
using Es2Lookup = Es2Proc (*)(const char* name);

struct Es2Level {
    int width; // 0 where the level is not defined (or holds no plain format)
    int height;
    unsigned format; // the unsized format it was given (GL_RGBA, GL_LUMINANCE ...), or 0
};

// What level `level` holds: width, height and format, found by zero-sized glTexSubImage2D
// calls at growing offsets (ES 2.0 refuses one past the level's edge, or in another format
// than the level's). The errors those raise are taken back before the call returns, with debug
// output off meanwhile, so no handler sees them; a GL error already pending fails the test.
Es2Level es2BoundLevel(Es2Lookup lookup, int level);

// Level `level` of the bound texture (width x height) drawn 1:1 into an RGBA framebuffer of
// its size, each pixel sampling its own texel's centre with texture2D under GL_NEAREST (level
// 0) or GL_NEAREST_MIPMAP_NEAREST (the 2^level minification picks exactly that level): red,
// green, blue, alpha, bottom row first. With ownFilters, under the texture's own filters
// instead. The texture's filters and the GL state touched come back as they were.
std::vector<std::uint8_t> es2SampledLevel(Es2Lookup lookup, int level, int width, int height,
                                          bool ownFilters);

#endif
