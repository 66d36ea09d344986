// tga_loader: reads Truevision TGA files into GL textures.
// Reads uncompressed (type 2) and run-length (type 10) true colour at 24 and 32 bits,
// and greyscale (type 3, and type 11 at 8 bits) when TGA_LUMINANCE or TGA_ALPHA asks.
// Rejects colour-mapped files, other depths and other types, with one line on stdout.
#ifndef TGA_LOADER_H
#define TGA_LOADER_H

#include <GL/gl.h>
#include <cstdint>

// Option word: OR these together and pass the result to every load.
// Release the pixel bytes after the load (and the upload, if any).
constexpr std::uint32_t TGA_FREE = 0x1;
// Read into memory only; leave the bound texture alone.
constexpr std::uint32_t TGA_NO_UPLOAD = 0x10;
// Accept greyscale files, as GL_ALPHA.
constexpr std::uint32_t TGA_ALPHA = 0x100;
// Accept greyscale files, as GL_LUMINANCE; wins over TGA_ALPHA.
constexpr std::uint32_t TGA_LUMINANCE = 0x1000;
// Upload mipmap level 0 only, at the image's own size, instead of a mipmap chain.
constexpr std::uint32_t TGA_NO_MIPMAPS = 0x10000;
// Ask for 4-bit-per-component internal formats (GL_RGB4, ...).
constexpr std::uint32_t TGA_4BIT = 0x100000;
// Ask for GL_ARB_texture_compression's internal formats if available; wins over TGA_4BIT.
constexpr std::uint32_t TGA_COMPRESS = 0x1000000;

// The 18-byte file header as read, plus three fields the loader derives.
struct TgaHeader {
    std::uint8_t idLength;
    std::uint8_t colourMapType;
    std::uint8_t imageType; // 2, 3, 10, 11 are read; 1 and 9 (colour-mapped) are rejected
    std::uint16_t colourMapOrigin;
    std::uint16_t colourMapLength;
    std::uint8_t colourMapEntrySize;
    std::uint16_t xOrigin;
    std::uint16_t yOrigin;
    std::int16_t width;  // pixels
    std::int16_t height; // pixels
    std::uint8_t bitsPerPixel;
    std::uint8_t imageDescriptor; // not consulted: rows stay in file order
    std::int32_t bytesPerPixel;   // bitsPerPixel / 8
    std::int32_t imageSize;       // width * height * bytesPerPixel, in bytes
    GLenum format;                // GL_RGB, GL_RGBA, GL_LUMINANCE or GL_ALPHA
};

// An image in memory. The caller owns the record; after a successful load `pixels`
// holds imageSize bytes (red, green, blue[, alpha], or one grey byte per pixel)
// that the record owns until freeTgaImage.
struct TgaImage {
    TgaHeader header;
    unsigned char* pixels;
};

// Whether compressed internal formats may be requested: starts at 1, and the probe
// sets it to 0 for the rest of the run once an entry point is missing.
extern unsigned char compressionAvailable;

// Looks up glCompressedTexImage2DARB and glGetCompressedTexImageARB in the current
// context and clears compressionAvailable when either is missing. Every load runs it.
void probeTextureCompression();

// Reads fileName into image. Needs a current GL context (a rejected file puts the
// fallback checkerboard into the texture bound to GL_TEXTURE_2D). Only TGA_LUMINANCE
// and TGA_ALPHA act here. Returns 1 when read; 0 after printing "<message> - <file>".
// Sets image->pixels to null first without freeing it: free a used record before reuse.
int loadTga(const char* fileName, TgaImage* image, std::uint32_t flags);

// Uploads a loaded image into the texture bound to GL_TEXTURE_2D, with a mipmap chain
// unless TGA_NO_MIPMAPS, in the internal format TGA_4BIT / TGA_COMPRESS choose.
// Rows are read at the current GL_UNPACK_ALIGNMENT: set it to 1 for rows that are not
// a multiple of 4 bytes. A record without pixels is left alone.
void uploadTexture(TgaImage* image, std::uint32_t flags);

// loadTga into the bound texture, then uploadTexture unless TGA_NO_UPLOAD, then
// freeTgaImage when TGA_FREE. On failure the bound texture holds the fallback.
void loadTexture(const char* fileName, TgaImage* image, std::uint32_t flags);

// Generates a texture name, binds it, loads and uploads fileName into it and frees
// the pixels (TGA_NO_UPLOAD and TGA_FREE play no part). The name is returned, and left
// bound, whether the load succeeded or not; after a failure it holds the fallback.
GLuint loadNewTexture(const char* fileName, std::uint32_t flags);

// Sets the bound texture's minification and magnification filters and the texture
// environment mode (GL_MODULATE, GL_REPLACE, ...).
void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode);

// Frees image->pixels and sets it to null; a record without pixels is left alone.
void freeTgaImage(TgaImage* image);

#endif
