// Turning a loaded image into a texture's image, and the loader's entry points.
#include "tga_internal.h"

#include <GL/glu.h>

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

// Values of GL_ARB_texture_compression; <GL/gl.h> of GL 1.1 does not have them.
constexpr GLint COMPRESSED_ALPHA_ARB = 0x84E9;
constexpr GLint COMPRESSED_LUMINANCE_ARB = 0x84EA;
constexpr GLint COMPRESSED_RGB_ARB = 0x84ED;
constexpr GLint COMPRESSED_RGBA_ARB = 0x84EE;

// Chosen by the pixel format, not by the 4-bit choice, so it replaces that one.
GLint compressedFormat(GLenum format, GLint otherwise) {
    switch (format) {
    case GL_ALPHA:
        return COMPRESSED_ALPHA_ARB;
    case GL_RGB:
        return COMPRESSED_RGB_ARB;
    case GL_RGBA:
        return COMPRESSED_RGBA_ARB;
    case GL_LUMINANCE:
        return COMPRESSED_LUMINANCE_ARB;
    default:
        return otherwise;
    }
}

} // namespace

// Our buffers are tightly packed. A row length or skip left by other code would make GL
// read past them, and alignment 4 reads past an RGB image whose rows are not a multiple
// of 4 bytes. GL 1.1 saves and restores all of it as one group.
void beginTightUnpack() {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
}

void endTightUnpack() {
    glPopClientAttrib();
}

} // namespace tga

void uploadTexture(TgaImage* image, uint32_t flags) {
    if (image->pixels == nullptr || tga::platformCurrentContext() == nullptr) {
        return; // nothing to read, or no GL to take it: either would crash inside GL
    }
    const TgaHeader& header = image->header;
    GLint internalFormat = static_cast<GLint>(header.format);
    if (flags & TGA_4BIT) {
        internalFormat = tga::fourBitFormat(header.format);
    }
    if ((flags & TGA_COMPRESS) && compressionAvailable) {
        internalFormat = tga::compressedFormat(header.format, internalFormat);
    }
    tga::beginTightUnpack();
    if (flags & TGA_NO_MIPMAPS) {
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, header.width, header.height, 0,
                     header.format, GL_UNSIGNED_BYTE, image->pixels);
    } else {
        gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, header.width, header.height, header.format,
                          GL_UNSIGNED_BYTE, image->pixels);
    }
    tga::endTightUnpack();
}

void loadTexture(const char* fileName, TgaImage* image, uint32_t flags) {
    if (!loadTga(fileName, image, flags)) {
        return; // reported, and the bound texture holds the fallback
    }
    if (!(flags & TGA_NO_UPLOAD)) {
        uploadTexture(image, flags);
    }
    if (flags & TGA_FREE) {
        freeTgaImage(image);
    }
}

GLuint loadNewTexture(const char* fileName, uint32_t flags) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    TgaImage image = {};
    if (loadTga(fileName, &image, flags)) {
        uploadTexture(&image, flags);
        freeTgaImage(&image);
    }
    return name;
}

void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(envMode));
}
