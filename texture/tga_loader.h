/* tga_loader: reads Truevision TGA files into GL textures. One header for C and C++.
 * Reads uncompressed (type 2) and run-length (type 10) true colour at 24 and 32 bits, and
 * 8-bit greyscale (types 3 and 11) when TGA_LUMINANCE or TGA_ALPHA asks. Rejects
 * colour-mapped files, other depths and other types, with one line on stdout. */
#ifndef TGA_LOADER_H
#define TGA_LOADER_H

/* Windows' GL/gl.h needs the calling-convention macros from windows.h; NOMINMAX keeps its
 * min and max macros out of C++ code (std::min) that includes this header. */
#if defined(_WIN32) && !defined(APIENTRY)
#ifndef NOMINMAX
#define NOMINMAX
#define TGA_LOADER_DEFINED_NOMINMAX
#endif
#include <windows.h>
#ifdef TGA_LOADER_DEFINED_NOMINMAX
#undef NOMINMAX
#undef TGA_LOADER_DEFINED_NOMINMAX
#endif
#endif
#include <GL/gl.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Option word: OR these together into a uint32_t and pass it to every load. */
#define TGA_FREE 0x1u           /* release the pixel bytes after the load (and upload) */
#define TGA_NO_UPLOAD 0x10u     /* read into memory only; leave the bound texture alone */
#define TGA_ALPHA 0x100u        /* accept greyscale files, as GL_ALPHA */
#define TGA_LUMINANCE 0x1000u   /* accept greyscale files, as GL_LUMINANCE; wins over ALPHA */
#define TGA_NO_MIPMAPS 0x10000u /* upload level 0 only, at the image's own size */
#define TGA_4BIT 0x100000u      /* ask for 4-bit-per-component internal formats (GL_RGB4...) */
#define TGA_COMPRESS                                                                               \
    0x1000000u /* ask for GL_ARB_texture_compression's formats if available;                       \
                  wins over TGA_4BIT */

/* The 18-byte file header as read, plus three fields the loader derives. */
typedef struct TgaHeader {
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType; /* 2, 3, 10, 11 are read; 1 and 9 (colour-mapped) are rejected */
    uint16_t colourMapOrigin;
    uint16_t colourMapLength;
    uint8_t colourMapEntrySize;
    uint16_t xOrigin;
    uint16_t yOrigin;
    int16_t width;  /* pixels */
    int16_t height; /* pixels */
    uint8_t bitsPerPixel;
    uint8_t imageDescriptor; /* as the file says: bit 5 top-down rows, bit 4 right-to-left */
    int32_t bytesPerPixel;   /* bitsPerPixel / 8 */
    int32_t imageSize;       /* width * height * bytesPerPixel, in bytes */
    GLenum format;           /* GL_RGB, GL_RGBA, GL_LUMINANCE or GL_ALPHA */
} TgaHeader;

/* An image in memory. The caller owns the record; after a successful load `pixels` holds
 * imageSize bytes (red, green, blue[, alpha], or one grey byte a pixel), bottom row first,
 * as GL expects, whatever origin the file was stored with. The record owns them until
 * freeTgaImage (they come from malloc and go with free). */
typedef struct TgaImage {
    TgaHeader header;
    unsigned char* pixels;
} TgaImage;

/* Whether compressed internal formats may be requested: starts at 1, and the probe sets it
 * to 0 for the rest of the run once an entry point is missing. */
extern unsigned char compressionAvailable;

/* Looks up glCompressedTexImage2DARB and glGetCompressedTexImageARB in the current context
 * and clears compressionAvailable when either is missing. Every load runs it; it returns at
 * once with no current context, or for the context it last probed. */
void probeTextureCompression(void);

/* Reads fileName (a regular file; a directory, FIFO or device is "File not found") into
 * image. Only TGA_LUMINANCE and TGA_ALPHA act here. Returns 1 when read; 0 after printing
 * "<message> - <file>" and putting the fallback checkerboard into the texture bound to
 * GL_TEXTURE_2D (when a GL context is current). Sets image->pixels to null first without
 * freeing it: free a used record before reuse. */
int loadTga(const char* fileName, TgaImage* image, uint32_t flags);

/* Uploads a loaded image into the texture bound to GL_TEXTURE_2D, with a mipmap chain
 * unless TGA_NO_MIPMAPS, in the internal format TGA_4BIT / TGA_COMPRESS choose. Needs no
 * pixel-store state: it reads the buffer tightly packed and leaves the caller's state as
 * it was. Does nothing for a record without pixels or with no current GL context. */
void uploadTexture(TgaImage* image, uint32_t flags);

/* loadTga into the bound texture, then uploadTexture unless TGA_NO_UPLOAD, then
 * freeTgaImage when TGA_FREE. On failure the bound texture holds the fallback. */
void loadTexture(const char* fileName, TgaImage* image, uint32_t flags);

/* Generates a texture name, binds it, loads and uploads fileName into it and frees the
 * pixels (TGA_NO_UPLOAD and TGA_FREE play no part). Needs a current GL context. The name is
 * returned, and left bound, whether the load succeeded or not; after a failure it holds
 * the fallback. */
GLuint loadNewTexture(const char* fileName, uint32_t flags);

/* Sets the bound texture's minification and magnification filters and the texture
 * environment mode (GL_MODULATE, GL_REPLACE, ...). Needs a current GL context. */
void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode);

/* Frees image->pixels and sets it to null; a record without pixels is left alone. */
void freeTgaImage(TgaImage* image);

/* The message of the last failed load ("File not found", ...), or null when the last load
 * succeeded or none has run. The text is static: do not free it. */
const char* tgaFailureReason(void);

#ifdef __cplusplus
}
#endif

#endif
