// Read-back helpers for the GL suites: levels, parameters and bytes of the bound texture.
#include "tests/support/texture_state.h"

#include "tests/support/gl_context.h"
#ifndef _WIN32
#include "tests/support/es2_texture.h" // Windows has its one WGL context, never ES
#endif
#include "tga_internal.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Runs inside the GL call that raised the message, so googletest books the failure on the test
// then running. ADD_FAILURE does not leave the test, and control returns to the driver in the
// usual way.
void failOnDebugError(const char* message) {
    ADD_FAILURE() << "GL debug message of type error: " << message;
}

// After the whole suite: no GL error flag left, no debug message of type error seen.
class NoGlErrorLeft : public ::testing::Environment {
  public:
    void TearDown() override {
        // A run whose tests never got a context has nothing to check, and glGetError needs a
        // current context.
        if (!made) {
            return;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR))
            << "a GL error was left in the " << testGlContextKind() << " context";
        // The count also takes in messages that came before failOnDebugError was installed, such
        // as any raised while the context was being set up.
        EXPECT_EQ(testGlDebugErrorCount(), 0)
            << "debug messages of type error in the " << testGlContextKind() << " context";
    }
    // Set by createSuiteContext once the context is current.
    bool made = false;
};

// Registered during static initialisation, so it is in place before RUN_ALL_TESTS. Googletest owns
// and deletes the object; this pointer serves to set its flag.
NoGlErrorLeft* const noGlErrorLeft =
    static_cast<NoGlErrorLeft*>(::testing::AddGlobalTestEnvironment(new NoGlErrorLeft));

int createSuiteContext() {
    const int made = createTestGlContext();
    if (made) {
        std::fprintf(stderr, "GL context: %s, %s\n", testGlContextKind(),
                     reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        // Installed after the context exists, because the handler reports test failures about
        // calls the tests make.
        setTestGlDebugErrorHandler(failOnDebugError);
        noGlErrorLeft->made = true;
    }
    return made;
}

#ifndef _WIN32
// OpenGL ES 2.0: no level queries, no base and maximum level; what it holds is seen by
// sampling (es2_texture.h).
bool inEs2() {
    return testGlContextEsVersion() == 2;
}

Es2Proc lookUpGl(const char* name) {
    return reinterpret_cast<Es2Proc>(testGlProcAddress(name));
}
#endif

} // namespace

// The static runs createSuiteContext on the first call and keeps its answer, failure included:
// after a 0, later calls return 0 without trying again.
int ensureTestGlContext() {
    static const int ready = createSuiteContext();
    return ready;
}

// The texture stays bound on the active unit and the earlier binding is not restored. The other
// helpers here work on whatever is bound, so their callers start with this.
GLuint bindNewTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    return name;
}

// Starts from zeros, and a level that is not there keeps width 0. boundLevelCount and sampledLevel
// take that as the sign of a missing level.
TextureLevel boundLevel(int level) {
    TextureLevel out = {};
#ifndef _WIN32
    if (inEs2()) {
        // Level 0 needs no chain; a plain format accepting sub-images is not compressed (a
        // compressed level refuses them, and then the level reads as not there).
        const Es2Level seen = es2BoundLevel(lookUpGl, level);
        out.width = seen.width;
        out.height = seen.height;
        // ES 2.0 cannot be asked for an internal format, so the format es2BoundLevel found stands
        // in this field.
        out.internalFormat = static_cast<GLint>(seen.format);
        out.compressed = 0;
        return out;
    }
#endif
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &out.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &out.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &out.internalFormat);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &out.compressed);
    return out;
}

// Counts levels from 0 up to the first missing one; a level beyond a gap is not counted.
int boundLevelCount() {
    // Asking past the last level there can be is an error, not a width of 0.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    int levels = 1;
    // One level for each halving down to 1, plus level 0: a limit of 16384 halves 14 times, which
    // gives 15 levels, 0 to 14.
    while ((maxSize >>= 1) > 0) {
        ++levels;
    }
    int count = 0;
    // The limit is tested first, so boundLevel is never asked for a level past it; that query
    // would leave a GL error for the suite's final check to find.
    while (count < levels && boundLevel(count).width > 0) {
        ++count;
    }
    return count;
}

// Returns the level tightly packed, bytesPerPixel bytes a pixel. Desktop GL hands over the stored
// image; on ES the sampled RGBA is cut back to the channels of `format`, so both can be compared
// with the same expected bytes.
Bytes boundLevelBytes(int level, GLenum format, int bytesPerPixel) {
    if (testGlContextEsVersion() != 0) {
        // OpenGL ES has no glGetTexImage: the bytes as a shader samples them.
        const Bytes samples = sampledLevel(level);
        Bytes out;
        for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
            const std::uint8_t* texel = &samples[i];
            // An alpha texture samples as (0, 0, 0, a), so its one byte is the fourth of the
            // texel, not the first.
            if (format == GL_ALPHA) {
                out.push_back(texel[3]);
            } else if (format == GL_LUMINANCE_ALPHA) { // sampled (g, g, g, a)
                out.insert(out.end(), {texel[0], texel[3]});
            } else {
                // The leading channels are the pixel: 3 bytes for GL_RGB drop the sampled alpha of
                // 255, and 1 byte for GL_LUMINANCE takes red, which equals green and blue.
                out.insert(out.end(), texel, texel + bytesPerPixel);
            }
        }
        return out;
    }
    const TextureLevel info = boundLevel(level);
    Bytes out(static_cast<std::size_t>(info.width) * info.height * bytesPerPixel);
    // With the default alignment of 4, a row of three RGB pixels (9 bytes) would be written as 12
    // and run past `out`, which has no room for padding. The setting stays at 1 afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

GLint boundTexParameter(GLenum name) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

Bytes fallbackBytes() {
    // As the header describes it: 8 x 8 squares of 16 pixels, white (255) at the origin and
    // wherever the square's row and column have the same parity, black (0) elsewhere.
    Bytes out(128 * 128);
    for (int row = 0; row < 128; ++row) {
        for (int column = 0; column < 128; ++column) {
            // Row 0, column 16 gives 0 + 1, odd, so black; row 16, column 16 gives 1 + 1, even, so
            // white again.
            const bool white = (row / 16 + column / 16) % 2 == 0;
            out[static_cast<std::size_t>(row) * 128 + column] = white ? 255 : 0;
        }
    }
    return out;
}

// Goes from the cheap queries to the full comparison and prints the first thing that differs,
// since the caller sees just 0 or 1.
int boundTextureIsFallback() {
    const TextureLevel level0 = boundLevel(0);
    // Desktop GL reports the sized format asked for, while ES textures made with an unsized format
    // report that one.
    const GLint luminance = testGlContextEsVersion() != 0 ? GL_LUMINANCE : GL_LUMINANCE4;
    // A core profile has no luminance formats, so the stored format is not judged there; the
    // comparison of samples below still has to hold.
    const bool formatRight = testGlContextIsCore() || level0.internalFormat == luminance;
    if (level0.width != 128 || level0.height != 128 || !formatRight) {
        std::fprintf(stderr, "level 0 is %d x %d, internal format 0x%X\n", level0.width,
                     level0.height, static_cast<unsigned>(level0.internalFormat));
        return 0;
    }
    // The sizes 128, 64, 32, 16, 8, 4, 2 and 1 make the 8 levels.
    if (boundLevelCount() != 8) {
        std::fprintf(stderr, "%d levels, not the 8 of a whole chain\n", boundLevelCount());
        return 0;
    }
    if (sampledLevel(0) != expectedSamples(GL_LUMINANCE, fallbackBytes())) {
        std::fprintf(stderr, "level 0 does not sample as the checkerboard in luminance\n");
        return 0;
    }
    return 1;
}

// Describes the record as an uncompressed greyscale image whose pixels are no longer held: 128 x
// 128 x 1 byte is the 16384 of imageSize. The format is compared with the caller's value, not with
// a constant.
void expectFallbackRecord(const TgaImage& image, GLenum formatBefore) {
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.header.imageType, 3);
    EXPECT_EQ(image.header.width, 128);
    EXPECT_EQ(image.header.height, 128);
    EXPECT_EQ(image.header.bitsPerPixel, 8);
    EXPECT_EQ(image.header.bytesPerPixel, 1);
    EXPECT_EQ(image.header.imageSize, 16384);
    EXPECT_EQ(image.header.format, formatBefore);
}

// Compares field by field with EXPECT, so one run shows every header field that differs.
void expectSameRecord(const TgaImage& got, const TgaImage& expected) {
    const TgaHeader& a = got.header;
    const TgaHeader& b = expected.header;
    EXPECT_EQ(a.idLength, b.idLength);
    EXPECT_EQ(a.colourMapType, b.colourMapType);
    EXPECT_EQ(a.imageType, b.imageType);
    EXPECT_EQ(a.colourMapOrigin, b.colourMapOrigin);
    EXPECT_EQ(a.colourMapLength, b.colourMapLength);
    EXPECT_EQ(a.colourMapEntrySize, b.colourMapEntrySize);
    EXPECT_EQ(a.xOrigin, b.xOrigin);
    EXPECT_EQ(a.yOrigin, b.yOrigin);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.bitsPerPixel, b.bitsPerPixel);
    EXPECT_EQ(a.imageDescriptor, b.imageDescriptor);
    EXPECT_EQ(a.bytesPerPixel, b.bytesPerPixel);
    EXPECT_EQ(a.imageSize, b.imageSize);
    EXPECT_EQ(a.format, b.format);
    // Fatal, because the comparison below reads both pointers once `got` has pixels. It leaves
    // this function alone; the calling test goes on.
    ASSERT_EQ(got.pixels == nullptr, expected.pixels == nullptr);
    // Unequal sizes have already failed above; reading on would compare ranges of different
    // lengths.
    if (got.pixels != nullptr && a.imageSize == b.imageSize) {
        EXPECT_EQ(Bytes(got.pixels, got.pixels + a.imageSize),
                  Bytes(expected.pixels, expected.pixels + b.imageSize));
    }
}

void expectNotFound(const std::string& path) {
    // A new, empty texture makes sure that a fallback found at the end was put there by this load,
    // not by an earlier one.
    bindNewTexture();
    TgaImage image = {};
    // Starts at a value that is not the expected 0, so a result that was never assigned cannot
    // pass.
    int result = -1;
    const std::string printed = captureStdout([&] { result = loadTga(path.c_str(), &image, 0); });
    EXPECT_EQ(result, 0) << path;
    EXPECT_EQ(printed, "File not found - " + path + "\n");
    EXPECT_STREQ(tgaFailureReason(), "File not found");
    EXPECT_EQ(boundTextureIsFallback(), 1) << path;
}

// ---- what a shader samples ----

namespace {

// The GL 3 entry points the sampler needs, looked up once in the suite's one context.
struct SamplerGl {
    // Entry points newer than GL 1.1 are fetched at run time, because the Windows GL library
    // exports none of them; the older calls in these helpers are made directly.
    PFNGLCREATESHADERPROC createShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLGETSHADERIVPROC getShaderiv;
    PFNGLGETSHADERINFOLOGPROC getShaderInfoLog;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLUNIFORM2FPROC uniform2f;
    PFNGLGENVERTEXARRAYSPROC genVertexArrays;
    PFNGLBINDVERTEXARRAYPROC bindVertexArray;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
    GLuint program;
    // Holds no attributes, but a core profile refuses to draw unless some vertex array is bound.
    GLuint vertexArray;
    GLint levelAt, sizeAt;
};

// The function type comes from the field passed in, so the cast always matches the field. A name
// that is not found is stored as whatever the lookup returned.
template <typename Function> void lookUp(Function* out, const char* name) {
    *out = reinterpret_cast<Function>(testGlProcAddress(name));
}

// One triangle over the whole framebuffer, from gl_VertexID alone: no vertex buffers.
// OpenGL ES 3 reads the same shaders after its own first lines.
const char* const desktopPrefix = "#version 150\n";
// ES fragment shaders have no default precision for float, so it is declared here. Desktop GLSL
// 1.50 gets the version line alone.
const char* const esPrefix = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
// Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3): the triangle covers the whole -1 to 1
// square, with no diagonal seam as two triangles would have.
const char* const vertexShader = R"(
void main() {
    vec2 corner = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// level >= 0: that level's texel at the pixel; -1: texture() at the pixel's centre.
const char* const fragmentShader = R"(
uniform highp sampler2D image;
uniform int level;
uniform vec2 size;
out vec4 colour;
void main() {
    if (level >= 0) {
        colour = texelFetch(image, ivec2(gl_FragCoord.xy), level);
    } else {
        colour = texture(image, gl_FragCoord.xy / size);
    }
}
)";

GLuint compiled(const SamplerGl& gl, GLenum kind, const char* source) {
    const GLuint shader = gl.createShader(kind);
    // The version line must come before everything else in a shader, so the prefix is the first of
    // the two strings GL joins.
    const char* sources[2] = {testGlContextEsVersion() != 0 ? esPrefix : desktopPrefix, source};
    gl.shaderSource(shader, 2, sources, nullptr);
    gl.compileShader(shader);
    GLint ok = 0;
    gl.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.getShaderInfoLog(shader, sizeof log, nullptr, log);
        // The failure is recorded and the shader is returned all the same, so the link check in
        // makeSampler fails as well.
        ADD_FAILURE() << "shader does not compile: " << log;
    }
    return shader;
}

SamplerGl makeSampler() {
    SamplerGl gl = {};
    lookUp(&gl.createShader, "glCreateShader");
    lookUp(&gl.shaderSource, "glShaderSource");
    lookUp(&gl.compileShader, "glCompileShader");
    lookUp(&gl.getShaderiv, "glGetShaderiv");
    lookUp(&gl.getShaderInfoLog, "glGetShaderInfoLog");
    lookUp(&gl.createProgram, "glCreateProgram");
    lookUp(&gl.attachShader, "glAttachShader");
    lookUp(&gl.linkProgram, "glLinkProgram");
    lookUp(&gl.getProgramiv, "glGetProgramiv");
    lookUp(&gl.useProgram, "glUseProgram");
    lookUp(&gl.getUniformLocation, "glGetUniformLocation");
    lookUp(&gl.uniform1i, "glUniform1i");
    lookUp(&gl.uniform2f, "glUniform2f");
    lookUp(&gl.genVertexArrays, "glGenVertexArrays");
    lookUp(&gl.bindVertexArray, "glBindVertexArray");
    lookUp(&gl.genFramebuffers, "glGenFramebuffers");
    lookUp(&gl.bindFramebuffer, "glBindFramebuffer");
    lookUp(&gl.deleteFramebuffers, "glDeleteFramebuffers");
    lookUp(&gl.genRenderbuffers, "glGenRenderbuffers");
    lookUp(&gl.bindRenderbuffer, "glBindRenderbuffer");
    lookUp(&gl.renderbufferStorage, "glRenderbufferStorage");
    lookUp(&gl.deleteRenderbuffers, "glDeleteRenderbuffers");
    lookUp(&gl.framebufferRenderbuffer, "glFramebufferRenderbuffer");
    lookUp(&gl.checkFramebufferStatus, "glCheckFramebufferStatus");
    gl.program = gl.createProgram();
    gl.attachShader(gl.program, compiled(gl, GL_VERTEX_SHADER, vertexShader));
    gl.attachShader(gl.program, compiled(gl, GL_FRAGMENT_SHADER, fragmentShader));
    gl.linkProgram(gl.program);
    GLint linked = 0;
    gl.getProgramiv(gl.program, GL_LINK_STATUS, &linked);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(linked, GL_TRUE) << "the sampling program does not link";
    // The uniform `image` is never set and keeps its initial 0, so the shader reads texture unit
    // 0: the texture to sample must be bound there.
    gl.levelAt = gl.getUniformLocation(gl.program, "level");
    gl.sizeAt = gl.getUniformLocation(gl.program, "size");
    gl.genVertexArrays(1, &gl.vertexArray);
    return gl;
}

// Built at the first use, which needs the suite's context current. The program and vertex array
// are then kept for the rest of the run.
const SamplerGl& sampler() {
    static const SamplerGl gl = makeSampler();
    return gl;
}

// Draws the bound texture with the sampling program into a width x height RGBA8
// framebuffer and reads it back; the GL state it touches comes back as it was.
Bytes drawSamples(int width, int height, int level) {
    const SamplerGl& gl = sampler();
    GLint program = 0, vertexArray = 0, framebuffer = 0, readFramebuffer = 0, renderbuffer = 0;
    GLint viewport[4] = {};
    GLint pack[4] = {};
    const GLenum packNames[4] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                 GL_PACK_SKIP_PIXELS};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    // Saved apart from the read binding, because binding GL_FRAMEBUFFER below replaces both, and
    // the two may have differed.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 4; ++i) {
        glGetIntegerv(packNames[i], &pack[i]);
        // Alignment 4 and no skips or row length, so glReadPixels fills `out` without gaps: RGBA
        // rows are multiples of 4 bytes at any width.
        glPixelStorei(packNames[i], i == 0 ? 4 : 0);
    }

    // A framebuffer of its own lets the drawing be larger than the test window, 64 x 64 by
    // default, and leaves the window's pixels alone.
    GLuint target = 0, colour = 0;
    gl.genFramebuffers(1, &target);
    gl.bindFramebuffer(GL_FRAMEBUFFER, target);
    gl.genRenderbuffers(1, &colour);
    gl.bindRenderbuffer(GL_RENDERBUFFER, colour);
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    EXPECT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, width, height);
    gl.useProgram(gl.program);
    gl.uniform1i(gl.levelAt, level);
    gl.uniform2f(gl.sizeAt, static_cast<float>(width), static_cast<float>(height));
    gl.bindVertexArray(gl.vertexArray);
    // Blending, the scissor test and the colour mask are neither saved nor set here, so the draw
    // runs under the caller's settings.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    Bytes out(static_cast<std::size_t>(width) * height * 4);
    // Row 0 is the bottom row, which is also where the shader puts texel row 0, so the bytes come
    // back in the order a texture upload takes them.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());

    gl.bindVertexArray(static_cast<GLuint>(vertexArray));
    gl.useProgram(static_cast<GLuint>(program));
    // The old bindings return before the temporary objects are deleted; deleting a bound object
    // would reset its binding to 0.
    gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    gl.bindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    gl.deleteRenderbuffers(1, &colour);
    gl.deleteFramebuffers(1, &target);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    for (int i = 0; i < 4; ++i) {
        glPixelStorei(packNames[i], pack[i]);
    }
    return out;
}

} // namespace

// Returns four bytes a texel whatever the texture's format, or nothing when the level is missing.
Bytes sampledLevel(int level) {
    const TextureLevel info = boundLevel(level);
    if (info.width <= 0 || info.height <= 0) {
        return Bytes();
    }
#ifndef _WIN32
    if (inEs2()) {
        return es2SampledLevel(lookUpGl, level, info.width, info.height, false);
    }
#endif
    // That level alone, without filtering, so the texture is complete whatever else it holds.
    const GLenum names[3] = {GL_TEXTURE_BASE_LEVEL, GL_TEXTURE_MAX_LEVEL, GL_TEXTURE_MIN_FILTER};
    // These belong to the texture under test, which callers may inspect afterwards, so they are
    // put back below.
    GLint saved[3] = {};
    for (int i = 0; i < 3; ++i) {
        saved[i] = boundTexParameter(names[i]);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // For level 3 of a 128-wide texture this draws 16 x 16 pixels, one for each texel, and fetches
    // 0 + 3; passing 3 here would ask for level 6.
    const Bytes out = drawSamples(info.width, info.height, 0); // texelFetch adds the base level
    for (int i = 0; i < 3; ++i) {
        glTexParameteri(GL_TEXTURE_2D, names[i], saved[i]);
    }
    return out;
}

std::vector<Bytes> sampledLevels() {
    std::vector<Bytes> out;
    for (int level = 0, count = boundLevelCount(); level < count; ++level) {
        out.push_back(sampledLevel(level));
    }
    return out;
}

// Expands uploaded pixels by GL's rules for each format, to be compared with sampledLevel: grey
// goes to red, green and blue, and a missing alpha is 255.
Bytes expectedSamples(GLenum format, const Bytes& pixels) {
    Bytes out;
    const auto texel = [&](int r, int g, int b, int a) {
        out.insert(out.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)});
    };
    const std::size_t step = format == GL_RGBA              ? 4
                             : format == GL_RGB             ? 3
                             : format == GL_LUMINANCE_ALPHA ? 2
                                                            : 1;
    // A pixel cut short at the end is dropped: 7 bytes of GL_RGB give two texels, 8 bytes out.
    for (std::size_t i = 0; i + step <= pixels.size(); i += step) {
        const std::uint8_t* p = &pixels[i];
        switch (format) {
        case GL_RGB:
            texel(p[0], p[1], p[2], 255);
            break;
        case GL_RGBA:
            texel(p[0], p[1], p[2], p[3]);
            break;
        case GL_LUMINANCE:
            texel(p[0], p[0], p[0], 255);
            break;
        case GL_LUMINANCE_ALPHA:
            texel(p[0], p[0], p[0], p[1]);
            break;
        default: // GL_ALPHA
            // Colour reads as 0 in an alpha texture, not as white.
            texel(0, 0, 0, p[0]);
            break;
        }
    }
    return out;
}

// Unlike sampledLevel, this leaves the texture's own filters and level range in force, so it shows
// what a program would see, incomplete textures included.
Bytes drawnTexture(int size) {
#ifndef _WIN32
    if (inEs2()) {
        return es2SampledLevel(lookUpGl, 0, size, size, true);
    }
#endif
    // The -1 selects texture() in the shader. A 128 x 128 texture drawn at 64 steps two texels a
    // pixel, so a mipmapping filter reads level 1.
    return drawSamples(size, size, -1);
}
