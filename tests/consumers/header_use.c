/* Compiled, never run, by headers.sh in every C and C++ standard, with tga_loader.h
 * included before or after a GL header (LOADER_HEADER: <GL/gl.h>, GLEW, epoxy or glad).
 * The loader's own types must be the GL types they stand for: these initialisations
 * compile without a cast or a warning only when they are. */
#ifdef TGA_FIRST
#include <tga_loader.h>
#endif
#include LOADER_HEADER
#ifndef TGA_FIRST
#include <tga_loader.h>
#endif

static GLuint(TGA_CALL* newTexture)(const char*, uint32_t) = loadNewTexture;
static void(TGA_CALL* parameters)(GLint, GLint, GLenum) = setTextureParameters;

static void TGA_CALL onFailure(const char* message, const char* name, void* user) {
    (void)message;
    (void)name;
    (void)user;
}

int main(void) {
    TgaImage image;
    GLenum* format = &image.header.format;
    TgaFailureHandler handler = onFailure;
    uint32_t flags = TGA_FREE | TGA_NO_UPLOAD | TGA_ALPHA | TGA_LUMINANCE | TGA_NO_MIPMAPS |
                     TGA_4BIT | TGA_COMPRESS;
    image.pixels = 0;
    *format = GL_RGB;
    tgaSetFailureHandler(handler, 0);
    return newTexture == 0 || parameters == 0 || flags == 0 || compressionAvailable > 1;
}
