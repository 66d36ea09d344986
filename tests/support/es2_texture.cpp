// OpenGL ES 2.0's view of a texture, through the caller's entry points (es2_texture.h).
#include "tests/support/es2_texture.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Finds out what the bound GL_TEXTURE_2D holds, calling GL through a table that es2Gl fills once
// from the caller's lookup. es2BoundLevel probes with empty sub-image updates: accepts tries one,
// and farthest bisects over the offsets to find an edge. es2SampledLevel draws the level into a
// temporary framebuffer with the shaders below and reads the pixels back. Both work on whatever
// context is current, and they swap and restore GL state as they go, so the order of their calls
// matters.
struct Es2Gl {
    PFNGLGETERRORPROC getError;
    PFNGLGETSTRINGPROC getString;
    PFNGLGETINTEGERVPROC getIntegerv;
    PFNGLISENABLEDPROC isEnabled;
    PFNGLENABLEPROC enable;
    PFNGLDISABLEPROC disable;
    PFNGLTEXSUBIMAGE2DPROC texSubImage2D;
    PFNGLGETTEXPARAMETERIVPROC getTexParameteriv;
    PFNGLTEXPARAMETERIPROC texParameteri;
    PFNGLGENTEXTURESPROC genTextures;
    PFNGLBINDTEXTUREPROC bindTexture;
    PFNGLDELETETEXTURESPROC deleteTextures;
    PFNGLTEXIMAGE2DPROC texImage2D;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
    PFNGLCREATESHADERPROC createShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLGETSHADERIVPROC getShaderiv;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLUNIFORM2FPROC uniform2f;
    PFNGLBINDBUFFERPROC bindBuffer;
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC disableVertexAttribArray;
    PFNGLVIEWPORTPROC viewport;
    PFNGLDRAWARRAYSPROC drawArrays;
    PFNGLPIXELSTOREIPROC pixelStorei;
    PFNGLREADPIXELSPROC readPixels;
    GLuint program;
};

// Function is deduced from the field that out points to, so each entry point is cast to the type
// of the field it lands in.
template <typename Function> void lookUp(Es2Lookup lookup, Function* out, const char* name) {
    *out = reinterpret_cast<Function>(lookup(name));
}

// The process has one ES context at a time (the suites' own): its entry points, looked up once.
const Es2Gl& es2Gl(Es2Lookup lookup) {
    // The static is initialised by the first call only. Later calls get the same table, and their
    // lookup argument is not used.
    static const Es2Gl gl = [lookup] {
        Es2Gl out = {};
        lookUp(lookup, &out.getError, "glGetError");
        lookUp(lookup, &out.getString, "glGetString");
        lookUp(lookup, &out.getIntegerv, "glGetIntegerv");
        lookUp(lookup, &out.isEnabled, "glIsEnabled");
        lookUp(lookup, &out.enable, "glEnable");
        lookUp(lookup, &out.disable, "glDisable");
        lookUp(lookup, &out.texSubImage2D, "glTexSubImage2D");
        lookUp(lookup, &out.getTexParameteriv, "glGetTexParameteriv");
        lookUp(lookup, &out.texParameteri, "glTexParameteri");
        lookUp(lookup, &out.genTextures, "glGenTextures");
        lookUp(lookup, &out.bindTexture, "glBindTexture");
        lookUp(lookup, &out.deleteTextures, "glDeleteTextures");
        lookUp(lookup, &out.texImage2D, "glTexImage2D");
        lookUp(lookup, &out.genFramebuffers, "glGenFramebuffers");
        lookUp(lookup, &out.bindFramebuffer, "glBindFramebuffer");
        lookUp(lookup, &out.deleteFramebuffers, "glDeleteFramebuffers");
        lookUp(lookup, &out.framebufferTexture2D, "glFramebufferTexture2D");
        lookUp(lookup, &out.checkFramebufferStatus, "glCheckFramebufferStatus");
        lookUp(lookup, &out.createShader, "glCreateShader");
        lookUp(lookup, &out.shaderSource, "glShaderSource");
        lookUp(lookup, &out.compileShader, "glCompileShader");
        lookUp(lookup, &out.getShaderiv, "glGetShaderiv");
        lookUp(lookup, &out.createProgram, "glCreateProgram");
        lookUp(lookup, &out.attachShader, "glAttachShader");
        lookUp(lookup, &out.bindAttribLocation, "glBindAttribLocation");
        lookUp(lookup, &out.linkProgram, "glLinkProgram");
        lookUp(lookup, &out.useProgram, "glUseProgram");
        lookUp(lookup, &out.getUniformLocation, "glGetUniformLocation");
        lookUp(lookup, &out.uniform1i, "glUniform1i");
        lookUp(lookup, &out.uniform2f, "glUniform2f");
        lookUp(lookup, &out.bindBuffer, "glBindBuffer");
        lookUp(lookup, &out.vertexAttribPointer, "glVertexAttribPointer");
        lookUp(lookup, &out.enableVertexAttribArray, "glEnableVertexAttribArray");
        lookUp(lookup, &out.disableVertexAttribArray, "glDisableVertexAttribArray");
        lookUp(lookup, &out.viewport, "glViewport");
        lookUp(lookup, &out.drawArrays, "glDrawArrays");
        lookUp(lookup, &out.pixelStorei, "glPixelStorei");
        lookUp(lookup, &out.readPixels, "glReadPixels");
        return out;
    }();
    return gl;
}

// ---- sizes and format ----

bool hasKhrDebug(const Es2Gl& gl) {
    // A null string counts as an extension that is absent.
    const char* list = reinterpret_cast<const char*>(gl.getString(GL_EXTENSIONS));
    return list != nullptr && std::strstr(list, "GL_KHR_debug") != nullptr;
}

// 1 when a sub-image of no pixels at (x, y) of `level` in `format` is accepted.
bool accepts(const Es2Gl& gl, int level, GLenum format, int x, int y) {
    // With a width and height of 0 nothing is read from this array and no texel changes; only the
    // GL's checks of the arguments matter.
    const std::uint8_t pixel[4] = {};
    gl.texSubImage2D(GL_TEXTURE_2D, level, x, y, 0, 0, format, GL_UNSIGNED_BYTE, pixel);
    // Reading the error gives the verdict and also clears it, so that the next probe starts
    // without one.
    return gl.getError() == GL_NO_ERROR;
}

// The largest offset in [0, limit] accepted, along x or y; offset 0 is.
int farthest(const Es2Gl& gl, int level, GLenum format, bool alongX, int limit) {
    // Throughout the loop low is an accepted offset and nothing above high can be the answer. An
    // empty update fits as long as its offset does not exceed the size, so the farthest accepted
    // offset is the size itself. For a width of 64 and a limit of 100 the probes are 50 (yes), 75
    // (no), 62 (yes), 68 (no), 65 (no), 63 (yes) and 64 (yes).
    int low = 0, high = limit;
    while (low < high) {
        // Rounded up so that the range shrinks each time: with low 63 and high 64, rounding down
        // would try 63 again and again. Adding half the distance to low also avoids summing two
        // large numbers.
        const int middle = low + (high - low + 1) / 2;
        if (accepts(gl, level, format, alongX ? middle : 0, alongX ? 0 : middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

} // namespace

Es2Level es2BoundLevel(Es2Lookup lookup, int level) {
    const Es2Gl& gl = es2Gl(lookup);
    // An error left over from earlier calls would be read by the first probe as its own refusal,
    // so it is fetched here first.
    EXPECT_EQ(gl.getError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was pending";
    // The refusals below are the answer, not faults: no debug message for them.
    const bool debug = hasKhrDebug(gl) && gl.isEnabled(GL_DEBUG_OUTPUT_KHR);
    // The flag is set only if the extension is listed and its output was on. Output that was off
    // therefore stays off at the end, and a GL without the extension is not asked about an unknown
    // enum.
    if (debug) {
        gl.disable(GL_DEBUG_OUTPUT_KHR);
    }
    Es2Level out = {};
    GLint maxSize = 0;
    // No level can be larger than this, which makes it a sufficient upper bound for both searches.
    gl.getIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const GLenum formats[] = {GL_RGBA, GL_RGB, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_ALPHA};
    for (const GLenum format : formats) {
        // ES 2.0 accepts an update only in the level's own format, so the first format to pass at
        // offset (0, 0) is the answer and the loop can stop.
        if (accepts(gl, level, format, 0, 0)) {
            out.format = format;
            out.width = farthest(gl, level, format, true, maxSize);
            out.height = farthest(gl, level, format, false, maxSize);
            break;
        }
    }
    // Size and format are reported together or not at all: if either dimension is 0, an accepted
    // format is dropped as well.
    if (out.width == 0 || out.height == 0) {
        out = Es2Level{};
    }
    if (debug) {
        gl.enable(GL_DEBUG_OUTPUT_KHR);
    }
    return out;
}

// ---- what a shader samples ----

namespace {

// The corners arrive in clip coordinates already, so no matrix is involved.
const char* const vertexSource = "attribute vec2 corner;\n"
                                 "void main() { gl_Position = vec4(corner, 0.0, 1.0); }\n";
// gl_FragCoord lies on pixel centres: in a level 4 wide the first pixel has x = 0.5, and 0.5 / 4 =
// 0.125 is the centre of the first texel. highp keeps this quotient exact enough to hit the right
// texel in wide levels.
const char* const fragmentSource = "precision highp float;\n"
                                   "uniform sampler2D image;\n"
                                   "uniform vec2 size;\n"
                                   "void main() { gl_FragColor = texture2D(image, "
                                   "gl_FragCoord.xy / size); }\n";

// A failed compilation is recorded as a test failure, but the shader's name is returned all the
// same.
GLuint compile(const Es2Gl& gl, GLenum type, const char* source) {
    const GLuint shader = gl.createShader(type);
    gl.shaderSource(shader, 1, &source, nullptr);
    gl.compileShader(shader);
    GLint ok = 0;
    gl.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE) << "shader does not compile";
    return shader;
}

GLuint program(const Es2Gl& gl) {
    // Built on the first call and kept for later ones. The name belongs to the context that was
    // current then.
    static GLuint made = 0;
    if (made == 0) {
        made = gl.createProgram();
        gl.attachShader(made, compile(gl, GL_VERTEX_SHADER, vertexSource));
        gl.attachShader(made, compile(gl, GL_FRAGMENT_SHADER, fragmentSource));
        // An attribute binding takes effect at the next link, so it must come before linkProgram.
        // Location 0 is the one es2SampledLevel feeds.
        gl.bindAttribLocation(made, 0, "corner");
        gl.linkProgram(made);
    }
    return made;
}

} // namespace

std::vector<std::uint8_t> es2SampledLevel(Es2Lookup lookup, int level, int width, int height,
                                          bool ownFilters) {
    const Es2Gl& gl = es2Gl(lookup);
    GLint minFilter = 0, magFilter = 0;
    gl.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    gl.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    // Level 0 alone needs no chain; the others are picked by the 2^level minification.
    if (!ownFilters) {
        // A mipmap filter needs a complete chain of levels, which is why level 0 is read without
        // one. For level 2 of a 16 x 16 texture the target is 4 x 4, one pixel spans 4 base
        // texels, and log2(4) = 2 selects the level.
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                         level == 0 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    GLint framebufferBefore = 0, programBefore = 0, viewport[4] = {};
    gl.getIntegerv(GL_FRAMEBUFFER_BINDING, &framebufferBefore);
    gl.getIntegerv(GL_CURRENT_PROGRAM, &programBefore);
    gl.getIntegerv(GL_VIEWPORT, viewport);

    GLuint framebuffer = 0;
    gl.genFramebuffers(1, &framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // An RGBA texture as the target: ES 2.0 has no 8-bit colour renderbuffer of its own.
    GLint bound = 0;
    // Creating the target takes over the texture binding, so the name of the texture under test is
    // kept to bind it again.
    gl.getIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint target = 0;
    gl.genTextures(1, &target);
    gl.bindTexture(GL_TEXTURE_2D, target);
    // Null only reserves storage; the triangle drawn below covers every pixel of it.
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // The texture under test has to be bound again before the draw. Otherwise the shader would
    // sample the very texture it is drawing into, and the filters at the end would be restored on
    // the wrong one.
    gl.bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    EXPECT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    // One pixel for each texel of the level, which is what makes the drawing 1:1.
    gl.viewport(0, 0, width, height);
    const GLuint drawing = program(gl);
    gl.useProgram(drawing);
    // The sampler reads texture unit 0, so the texture under test must be bound there, with unit 0
    // active.
    gl.uniform1i(gl.getUniformLocation(drawing, "image"), 0);
    gl.uniform2f(gl.getUniformLocation(drawing, "size"), static_cast<float>(width),
                 static_cast<float>(height));
    // One oversized triangle: its long edge runs from (3, -1) to (-1, 3) through (1, 1), so it
    // covers the whole clip square without a seam along a diagonal.
    const float corners[] = {-1, -1, 3, -1, -1, 3};
    // With no buffer bound, the pointer below is an address in client memory; with one, it would
    // be taken as an offset into that buffer.
    gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    gl.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
    gl.enableVertexAttribArray(0);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.disableVertexAttribArray(0);
    // Converted before multiplying, so the product is computed in size_t and not in int.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) * 4);
    GLint packAlignment = 0;
    gl.getIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Rows must follow one another without padding to fit the vector. With an alignment of 8, a
    // row of 3 pixels would take 16 bytes instead of 12.
    gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    gl.pixelStorei(GL_PACK_ALIGNMENT, packAlignment);

    // Only after readPixels, which reads from the framebuffer bound at that moment.
    gl.bindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebufferBefore));
    gl.deleteFramebuffers(1, &framebuffer);
    gl.deleteTextures(1, &target);
    gl.useProgram(static_cast<GLuint>(programBefore));
    gl.viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Also right with ownFilters, where the saved values are simply those still in force.
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    return out;
}
