// The loader's upload, fallback and mipmap cases in a browser, in a WebGL 1 or a WebGL 2
// context (the program's argument: 1 or 2), which hold the loader to ES 2.0 and 3.0 behind
// a validation layer stricter than Mesa's. Each case writes its file, made byte by byte,
// into Emscripten's file system and loads it by name; it is judged by the texels a 1:1
// draw of each level into a framebuffer reads back, and by glGetError afterwards. The
// driver (run_suites.mjs) reads the lines printed here: "begin <case>", then "ok <case>"
// or "FAILED <case>: why", and fails a case during which Chromium's console carried a
// complaint of WebGL's as well.
#include "tests/support/tga_bytes.h"
#include "tga_loader.h"

#include <GLES2/gl2.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Texel {
    int r, g, b, a;
};

using Texels = std::vector<Texel>; // bottom row first, as the loader stores them

struct Level {
    int width, height;
    Texels texels;
};

std::string describe(const Texel& t) {
    char text[48];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", t.r, t.g, t.b, t.a);
    return text;
}

// ---- drawing a texture's level 1:1 into a framebuffer ----

GLuint program = 0;
GLuint quad = 0;

GLuint compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

bool makeDrawing() {
    const GLuint vertex = compile(GL_VERTEX_SHADER, "attribute vec2 position;\n"
                                                    "varying vec2 at;\n"
                                                    "void main() {\n"
                                                    "    at = position * 0.5 + 0.5;\n"
                                                    "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                                    "}\n");
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, "precision highp float;\n"
                                                        "uniform sampler2D image;\n"
                                                        "varying vec2 at;\n"
                                                        "void main() {\n"
                                                        "    gl_FragColor = texture2D(image, at);\n"
                                                        "}\n");
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenBuffers(1, &quad);
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    return linked != 0;
}

// Level `level` of `texture` as it samples, drawn at its own size with nearest filtering:
// the viewport is the level's size, so the level of detail is exactly `level`. A level
// missing from the chain leaves the texture incomplete, and it then samples as (0,0,0,1).
Texels sampleLevel(GLuint texture, int level, int width, int height) {
    GLuint target = 0, framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    level == 0 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Sizes that are not powers of two sample in WebGL 1 only when clamped.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    Texels texels;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        texels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    }
    return texels;
}

// Empty when every level samples as expected, within `tolerance` a channel.
std::string compareLevels(GLuint texture, const std::vector<Level>& levels, int tolerance) {
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const Level& want = levels[level];
        const Texels got = sampleLevel(texture, static_cast<int>(level), want.width, want.height);
        for (std::size_t i = 0; i < want.texels.size(); ++i) {
            const Texel& w = want.texels[i];
            const Texel& g = got[i];
            if (std::abs(w.r - g.r) > tolerance || std::abs(w.g - g.g) > tolerance ||
                std::abs(w.b - g.b) > tolerance || std::abs(w.a - g.a) > tolerance) {
                const int x = static_cast<int>(i) % want.width,
                          y = static_cast<int>(i) / want.width;
                return "level " + std::to_string(level) + " texel (" + std::to_string(x) + ", " +
                       std::to_string(y) + ") samples " + describe(g) + ", expected " + describe(w);
            }
        }
    }
    return "";
}

// The chain below a power-of-two level 0: each level the rounded mean of four texels (of
// two, rounded down, once a side is 1).
std::vector<Level> chainOf(const Level& top) {
    std::vector<Level> chain = {top};
    while (chain.back().width > 1 || chain.back().height > 1) {
        const Level& above = chain.back();
        Level next = {std::max(1, above.width / 2), std::max(1, above.height / 2), {}};
        for (int y = 0; y < next.height; ++y) {
            for (int x = 0; x < next.width; ++x) {
                const int x1 = std::min(2 * x + 1, above.width - 1);
                const int y1 = std::min(2 * y + 1, above.height - 1);
                const Texel* in[4] = {&above.texels[2 * y * above.width + 2 * x],
                                      &above.texels[2 * y * above.width + x1],
                                      &above.texels[y1 * above.width + 2 * x],
                                      &above.texels[y1 * above.width + x1]};
                const bool four = above.width > 1 && above.height > 1;
                const int count = four ? 4 : 2;
                const int round = four ? 2 : 0;
                auto mean = [&](int Texel::*channel) {
                    int sum = 0;
                    for (int k = 0; k < 4; ++k) {
                        sum += in[k]->*channel;
                    }
                    // With a side of 1 the two texels were each counted twice.
                    return four ? (sum + round) / count : sum / 4;
                };
                next.texels.push_back(
                    {mean(&Texel::r), mean(&Texel::g), mean(&Texel::b), mean(&Texel::a)});
            }
        }
        chain.push_back(next);
    }
    return chain;
}

// ---- the files ----

void writeFile(const char* path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A pixel of its own at every place, so that any row or column out of place shows.
Texel colourAt(int x, int y, bool alpha) {
    return {10 + 40 * x, 20 + 45 * y, 250 - 30 * x - 10 * y, alpha ? 255 - 25 * x - 15 * y : 255};
}

int greyAt(int x, int y) {
    return 30 + 20 * x + 50 * y;
}

enum Origin { BOTTOM_LEFT = 0, BOTTOM_RIGHT = 0x10, TOP_LEFT = 0x20, TOP_RIGHT = 0x30 };

// The file of a width x height image stored from `origin`; run-length types hold one raw
// packet a row.
Bytes imageFile(int type, int bitsPerPixel, int width, int height, int origin) {
    const bool grey = type == 3 || type == 11;
    const bool alpha = bitsPerPixel == 32;
    Bytes file = tgaHeader(type, width, height, bitsPerPixel, 0, 0, 0, 0, origin | (alpha ? 8 : 0));
    for (int row = 0; row < height; ++row) {
        const int y = origin & TOP_LEFT ? height - 1 - row : row;
        if (type >= 9) {
            file.push_back(static_cast<std::uint8_t>(width - 1));
        }
        for (int column = 0; column < width; ++column) {
            const int x = origin & BOTTOM_RIGHT ? width - 1 - column : column;
            if (grey) {
                file.push_back(static_cast<std::uint8_t>(greyAt(x, y)));
                continue;
            }
            const Texel c = colourAt(x, y, alpha);
            file.push_back(static_cast<std::uint8_t>(c.b));
            file.push_back(static_cast<std::uint8_t>(c.g));
            file.push_back(static_cast<std::uint8_t>(c.r));
            if (alpha) {
                file.push_back(static_cast<std::uint8_t>(c.a));
            }
        }
    }
    return file;
}

// How the image samples: colour as itself (opaque at 24 bits), greyscale as luminance
// (g, g, g, 1) or alpha (0, 0, 0, g).
Level sampledImage(int type, int bitsPerPixel, int width, int height, std::uint32_t flags) {
    Level level = {width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (type == 3 || type == 11) {
                const int g = greyAt(x, y);
                level.texels.push_back(flags & TGA_LUMINANCE ? Texel{g, g, g, 255}
                                                             : Texel{0, 0, 0, g});
            } else {
                level.texels.push_back(colourAt(x, y, bitsPerPixel == 32));
            }
        }
    }
    return level;
}

// ---- the cases ----

struct Failure {
    std::string message, name;
};
std::vector<Failure> failures;

void TGA_CALL recordFailure(const char* message, const char* name, void*) {
    failures.push_back({message, name});
}

std::string glErrors() {
    std::string errors;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        char text[16];
        std::snprintf(text, sizeof text, " 0x%04x", error);
        errors += text;
    }
    return errors.empty() ? "" : "GL errors" + errors;
}

struct ImageCase {
    const char* name;
    int type, bitsPerPixel, width, height, origin;
    std::uint32_t flags;
    int tolerance; // a channel's rounding in the format the flags ask for
};

// Powers of two are sampled with their whole chain; other sizes under TGA_NO_MIPMAPS.
const ImageCase imageCases[] = {
    {"rgb24 bottom-left", 2, 24, 4, 4, BOTTOM_LEFT, 0, 0},
    {"rgb24 bottom-right", 2, 24, 4, 4, BOTTOM_RIGHT, 0, 0},
    {"rgb24 top-left", 2, 24, 4, 4, TOP_LEFT, 0, 0},
    {"rgb24 top-right", 2, 24, 4, 4, TOP_RIGHT, 0, 0},
    {"rgba32 bottom-left", 2, 32, 4, 4, BOTTOM_LEFT, 0, 0},
    {"rgba32 bottom-right", 2, 32, 4, 4, BOTTOM_RIGHT, 0, 0},
    {"rgba32 top-left", 2, 32, 4, 4, TOP_LEFT, 0, 0},
    {"rgba32 top-right", 2, 32, 4, 4, TOP_RIGHT, 0, 0},
    {"rgb24 run-length top-left", 10, 24, 4, 4, TOP_LEFT, 0, 0},
    {"rgba32 run-length bottom-right", 10, 32, 4, 4, BOTTOM_RIGHT, 0, 0},
    {"rgb24 5x3 rows of 15 bytes, no mipmaps", 2, 24, 5, 3, TOP_LEFT, TGA_NO_MIPMAPS, 0},
    {"rgba32 3x5 no mipmaps", 2, 32, 3, 5, BOTTOM_RIGHT, TGA_NO_MIPMAPS, 0},
    {"grey as luminance", 3, 8, 4, 4, TOP_LEFT, TGA_LUMINANCE, 0},
    {"grey as alpha", 3, 8, 4, 4, BOTTOM_LEFT, TGA_ALPHA, 0},
    {"grey run-length as luminance", 11, 8, 4, 4, TOP_RIGHT, TGA_LUMINANCE, 0},
    {"grey 3x3 as alpha, no mipmaps", 3, 8, 3, 3, TOP_LEFT, TGA_ALPHA | TGA_NO_MIPMAPS, 0},
    {"grey as luminance, 4-bit asked", 3, 8, 4, 4, BOTTOM_LEFT, TGA_LUMINANCE | TGA_4BIT, 0},
    {"rgb24 4-bit", 2, 24, 4, 4, TOP_LEFT, TGA_4BIT, 17},
    {"rgba32 4-bit", 2, 32, 4, 4, BOTTOM_LEFT, TGA_4BIT, 17},
    {"rgb24 compressed asked", 2, 24, 4, 4, TOP_RIGHT, TGA_COMPRESS, 0},
    {"rgba32 compressed asked", 2, 32, 4, 4, BOTTOM_LEFT, TGA_COMPRESS, 0},
    {"grey as alpha, compressed asked", 3, 8, 4, 4, TOP_LEFT, TGA_ALPHA | TGA_COMPRESS, 0},
};

std::string runImageCase(const ImageCase& c) {
    writeFile("/case.tga", imageFile(c.type, c.bitsPerPixel, c.width, c.height, c.origin));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    TgaImage image = {};
    loadTexture("/case.tga", &image, c.flags | TGA_FREE);
    std::string why;
    if (!failures.empty()) {
        why = "reported \"" + failures[0].message + "\"";
    } else if (image.pixels != nullptr) {
        why = "TGA_FREE left the pixels";
    } else if ((c.flags & TGA_COMPRESS) && compressionAvailable != 0) {
        // WebGL, as ES, has no generic compressed formats.
        why = "compressionAvailable still says 1";
    }
    const Level top = sampledImage(c.type, c.bitsPerPixel, c.width, c.height, c.flags);
    if (why.empty()) {
        why = compareLevels(texture,
                            c.flags & TGA_NO_MIPMAPS ? std::vector<Level>{top} : chainOf(top),
                            c.tolerance);
    }
    glDeleteTextures(1, &texture);
    return why;
}

// The checkerboard, 16-pixel squares on 128 x 128, as it samples at each level (luminance).
std::vector<Level> checkerboardChain() {
    Level top = {128, 128, {}};
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const int g = (x / 16 + y / 16) % 2 == 0 ? 255 : 0;
            top.texels.push_back({g, g, g, 255});
        }
    }
    return chainOf(top);
}

std::string missingFileGivesTheCheckerboard() {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    TgaImage image = {};
    loadTexture("no-such-file.tga", &image, TGA_4BIT | TGA_FREE);
    std::string why;
    if (failures.size() != 1 || failures[0].message != "File not found" ||
        failures[0].name != "no-such-file.tga") {
        why = "expected the one report \"File not found\" for no-such-file.tga";
    } else {
        // Level 5 on, a texel is the mean of black and white squares: rounding may differ.
        why = compareLevels(texture, checkerboardChain(), 1);
    }
    glDeleteTextures(1, &texture);
    return why;
}

std::string newTextureAndItsParameters() {
    writeFile("/new.tga", imageFile(2, 32, 4, 4, TOP_LEFT));
    const GLuint texture = loadNewTexture("/new.tga", 0);
    setTextureParameters(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPLACE);
    GLint bound = 0, minFilter = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    std::string why;
    if (texture == 0 || static_cast<GLuint>(bound) != texture) {
        why = "loadNewTexture left no new texture bound";
    } else if (minFilter != GL_LINEAR_MIPMAP_LINEAR) {
        why = "setTextureParameters did not set the filter";
    } else {
        why = compareLevels(texture, chainOf(sampledImage(2, 32, 4, 4, 0)), 0);
    }
    glDeleteTextures(1, &texture);
    return why;
}

struct Tally {
    int passed = 0, failed = 0;
};

void runCase(Tally& tally, const std::string& name, const std::function<std::string()>& body) {
    std::printf("begin %s\n", name.c_str());
    std::fflush(stdout);
    failures.clear();
    std::string why = body();
    const std::string errors = glErrors();
    if (why.empty() && !errors.empty()) {
        why = errors;
    }
    if (why.empty()) {
        ++tally.passed;
        std::printf("ok %s\n", name.c_str());
    } else {
        ++tally.failed;
        std::printf("FAILED %s: %s\n", name.c_str(), why.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int version = argc > 1 ? std::atoi(argv[1]) : 1;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = version;
    attributes.antialias = EM_FALSE;
    attributes.depth = EM_FALSE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context("#canvas", &attributes);
    if (context <= 0 ||
        emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        std::printf("no WebGL %d context\nsuites: 0 passed, 1 failed\n", version);
        return 1;
    }
    std::printf("context: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (!makeDrawing()) {
        std::printf("the sampling program does not link\nsuites: 0 passed, 1 failed\n");
        return 1;
    }
    tgaSetFailureHandler(recordFailure, nullptr);

    Tally tally;
    for (const ImageCase& c : imageCases) {
        runCase(tally, c.name, [&] { return runImageCase(c); });
    }
    runCase(tally, "missing file gives the checkerboard with its chain",
            missingFileGivesTheCheckerboard);
    runCase(tally, "loadNewTexture and setTextureParameters", newTextureAndItsParameters);
    std::printf("suites: %d passed, %d failed\n", tally.passed, tally.failed);
    std::fflush(stdout);
    return tally.failed == 0 ? 0 : 1;
}
