// Turning a loaded image into a texture's image, in whichever context is current
// (compatibility or core profile), and the loader's entry points.
#include "tga_internal.h"

namespace tga {

namespace {

GLint fourBitFormat(GLenum format) {
    switch (format) {
    case GL_ALPHA:
        return GL_ALPHA4;
    case GL_RGB:
        return GL_RGB4;
    case GL_RGBA:
        return GL_RGBA4;
    case GL_LUMINANCE:
        return GL_LUMINANCE4;
    default:
        return static_cast<GLint>(format);
    }
}

// Chosen by the pixel format, not by the 4-bit choice, so it replaces that one.
GLint compressedFormat(GLenum format, GLint otherwise) {
    switch (format) {
    case GL_ALPHA:
        return GL_COMPRESSED_ALPHA_ARB;
    case GL_RGB:
        return GL_COMPRESSED_RGB_ARB;
    case GL_RGBA:
        return GL_COMPRESSED_RGBA_ARB;
    case GL_LUMINANCE:
        return GL_COMPRESSED_LUMINANCE_ARB;
    default:
        return otherwise;
    }
}

// Bytes a pixel of the formats the loader hands to GL.
int formatBytes(GLenum format) {
    return format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1;
}

bool isGreyscale(GLenum format) {
    return format == GL_LUMINANCE || format == GL_ALPHA;
}

// What a shader samples from a one-channel texture: (g, g, g, 1) for luminance, (0, 0, 0, g)
// for alpha, as the compatibility formats give.
UploadFormat greyscaleInRed(GLenum format, GLint internalFormat) {
    if (format == GL_ALPHA) {
        return UploadFormat{internalFormat, GL_RED, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    }
    return UploadFormat{internalFormat, GL_RED, {GL_RED, GL_RED, GL_RED, GL_ONE}};
}

// The formats the flags ask for, or the nearest the context has. A core profile has no
// luminance or alpha formats and no 4-bit or compressed ones of one channel but
// GL_COMPRESSED_RED: greyscale goes to the red channel, and the swizzle spreads it.
UploadFormat chooseFormat(const GlContext& gl, GLenum format, std::uint32_t flags) {
    const bool compress =
        (flags & TGA_COMPRESS) && __atomic_load_n(&compressionAvailable, __ATOMIC_RELAXED);
    if (!gl.fixedFunction && isGreyscale(format)) {
        return greyscaleInRed(format, compress ? GL_COMPRESSED_RED : GL_R8);
    }
    GLint internalFormat = static_cast<GLint>(format);
    if (flags & TGA_4BIT) {
        internalFormat = fourBitFormat(format);
    }
    if (compress) {
        internalFormat = compressedFormat(format, internalFormat);
    }
    // The identity: a swizzle left by an earlier image in this texture must not tint this one.
    return UploadFormat{internalFormat, format, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
}

// A refused call leaves its error behind; takes every flag that is set.
GLenum takeGlErrors() {
    GLenum first = GL_NO_ERROR;
    for (int i = 0; i < 8; ++i) { // some GLs keep one flag per kind of error
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) {
            break;
        }
        if (first == GL_NO_ERROR) {
            first = error;
        }
    }
    return first;
}

} // namespace

UnpackState beginTightUnpack(const GlContext& gl) {
    UnpackState saved = {};
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved.alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &saved.rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &saved.skipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &saved.skipPixels);
    glGetIntegerv(GL_UNPACK_SWAP_BYTES, &saved.swapBytes);
    glGetIntegerv(GL_UNPACK_LSB_FIRST, &saved.lsbFirst);
    // Our buffers are tightly packed. A row length or skip left by other code would make GL
    // read past them, and alignment 4 reads past an RGB image whose rows are not a multiple
    // of 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    if (gl.bindBuffer != nullptr) {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &saved.unpackBuffer);
        if (saved.unpackBuffer != 0) {
            gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
    }
    return saved;
}

void endTightUnpack(const GlContext& gl, const UnpackState& saved) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, saved.alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, saved.rowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, saved.skipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, saved.skipPixels);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, saved.swapBytes);
    glPixelStorei(GL_UNPACK_LSB_FIRST, saved.lsbFirst);
    if (gl.bindBuffer != nullptr && saved.unpackBuffer != 0) {
        gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(saved.unpackBuffer));
    }
}

int uploadLevels(const GlContext& gl, const UploadFormat& how, int width, int height,
                 const unsigned char* pixels, bool mipmaps) {
    // A size the GL cannot take is known without asking it (which would report an error
    // to a debug context's callback). The mipmap chain scales down to what it takes.
    if (!mipmaps && (width > gl.maxTextureSize || height > gl.maxTextureSize)) {
        return 0;
    }
    if (gl.swizzle) {
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, how.swizzle);
    }
    // An error the caller left pending would pass for ours: taken first.
    takeGlErrors();
    const UnpackState saved = beginTightUnpack(gl);
    int built = 0;
    if (mipmaps) {
        built = uploadMipmaps(how.internalFormat, how.format, pixels, width, height,
                              formatBytes(how.format));
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, how.internalFormat, width, height, 0, how.format,
                     GL_UNSIGNED_BYTE, pixels);
        built = 1;
    }
    endTightUnpack(gl, saved);
    // GL_OUT_OF_MEMORY, or anything else the GL would not take.
    return takeGlErrors() == GL_NO_ERROR && built;
}

void uploadImage(TgaImage* image, std::uint32_t flags, const char* name) {
    const GlContext* gl = currentGlContext();
    if (image->pixels == nullptr || gl == nullptr) {
        return; // nothing to read, or no GL to take it: either would crash inside GL
    }
    const TgaHeader& header = image->header;
    const UploadFormat how = chooseFormat(*gl, header.format, flags);
    if (!uploadLevels(*gl, how, header.width, header.height, image->pixels,
                      !(flags & TGA_NO_MIPMAPS))) {
        // The record keeps its pixels: only the GL's copy is missing.
        reportFailure(UPLOAD_FAILED, name != nullptr ? name : "(uploadTexture)");
        uploadFallbackTexture();
        return;
    }
    clearLoadError();
}

void uploadAndRelease(TgaImage* image, std::uint32_t flags, const char* name) {
    if (!(flags & TGA_NO_UPLOAD)) {
        uploadImage(image, flags, name);
    }
    if (flags & TGA_FREE) {
        freeTgaImage(image);
    }
}

} // namespace tga

void uploadTexture(TgaImage* image, uint32_t flags) {
    tga::uploadImage(image, flags, nullptr);
}

void loadTexture(const char* fileName, TgaImage* image, uint32_t flags) {
    if (loadTga(fileName, image, flags)) {
        tga::uploadAndRelease(image, flags, fileName);
    } // else reported, and the bound texture holds the fallback
}

void loadTextureFromMemory(const void* data, size_t size, const char* name, TgaImage* image,
                           uint32_t flags) {
    if (loadTgaFromMemory(data, size, name, image, flags)) {
        tga::uploadAndRelease(image, flags, name != nullptr ? name : tga::MEMORY_NAME);
    }
}

GLuint loadNewTexture(const char* fileName, uint32_t flags) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    TgaImage image = {};
    if (loadTga(fileName, &image, flags)) {
        tga::uploadImage(&image, flags, fileName);
        freeTgaImage(&image);
    }
    return name;
}

void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode) {
    const tga::GlContext* gl = tga::currentGlContext();
    if (gl == nullptr) {
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    // The texture environment went with the fixed-function pipeline: a shader does its work.
    if (gl->fixedFunction) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(envMode));
    }
}
