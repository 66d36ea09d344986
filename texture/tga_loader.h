/* tga_loader: reads Truevision TGA files into GL textures. One header for C (C89 on) and
 * C++ (C++98 on). Reads uncompressed (type 2) and run-length (type 10) true colour at 24
 * and 32 bits, and 8-bit greyscale (types 3 and 11) when TGA_LUMINANCE or TGA_ALPHA asks;
 * with TGA_ANY_KIND also colour-mapped files (types 1 and 9), 15- and 16-bit colour and
 * 16-bit greyscale with alpha. Rejects other depths and types, with one failure line. */
#ifndef TGA_LOADER_H
#define TGA_LOADER_H

/* The library's version, written here once: its CMake build, CMake package and pkg-config
 * file read it from these lines. The major number is the shared library's (SONAME
 * libtga_loader.so.1): it changes only when a program built against an older version could
 * no longer run. */
#define TGA_LOADER_VERSION_MAJOR 1
#define TGA_LOADER_VERSION_MINOR 3
#define TGA_LOADER_VERSION_PATCH 0
#define TGA_LOADER_VERSION_STRING "1.3.0"
/* One number to compare in #if: 10300 for 1.3.0. */
#define TGA_LOADER_VERSION                                                                         \
    (TGA_LOADER_VERSION_MAJOR * 10000 + TGA_LOADER_VERSION_MINOR * 100 + TGA_LOADER_VERSION_PATCH)

/* No GL or window-system header: a program includes its own GL header (<GL/gl.h>, GLEW,
 * epoxy, glad), before or after this one, and those refuse to follow another GL header.
 * The GL types stand here as what they are: GLuint and GLenum are unsigned int, GLint is
 * int. */
#include <stddef.h>
#include <stdint.h>

/* TGA_API marks the public functions and data. The library itself builds with
 * TGA_LOADER_BUILDING, and its users of a shared build (a DLL on Windows) see
 * TGA_LOADER_SHARED, which the CMake package and the pkg-config file define for them. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TGA_LOADER_SHARED) && defined(TGA_LOADER_BUILDING)
#define TGA_API __declspec(dllexport)
#elif defined(TGA_LOADER_SHARED)
#define TGA_API __declspec(dllimport)
#else
#define TGA_API
#endif
/* One calling convention whatever the program's default (MSVC's /Gz, say). */
#define TGA_CALL __cdecl
#else
#if defined(__GNUC__) && __GNUC__ >= 4
#define TGA_API __attribute__((visibility("default")))
#else
#define TGA_API
#endif
#define TGA_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The option word: OR these together into a uint32_t and pass it to every load. In loadTga
 * TGA_LUMINANCE and TGA_ALPHA choose how greyscale files read, TGA_PREMULTIPLY (with TGA_SRGB
 * saying how) changes RGBA bytes and TGA_NO_UPLOAD keeps the fallback out of the texture;
 * the rest act in uploadTexture and loadTexture. */
enum {
    /* Release the pixel bytes after the load (and upload). */
    TGA_FREE = 0x1,
    /* Colour images are sRGB: GL_SRGB8 / GL_SRGB8_ALPHA8 (compressed under TGA_COMPRESS)
     * where the context has them, plain formats where not; mipmaps averaged in linear light.
     * Greyscale stays linear. Wins over TGA_4BIT. */
    TGA_SRGB = 0x2,
    /* RGBA pixels get red, green and blue multiplied by alpha, rounded to nearest, on load
     * (in the record's bytes, so in every mipmap level); in linear light with TGA_SRGB. */
    TGA_PREMULTIPLY = 0x4,
    /* Mipmaps from the image's own size (each level half the last, rounded down) where the
     * context takes sizes that are not powers of two; elsewhere scaled as without it. */
    TGA_KEEP_SIZE = 0x8,
    /* Read into memory only; leave the bound texture alone, after a failure too. */
    TGA_NO_UPLOAD = 0x10,
    /* Accept greyscale files, as GL_ALPHA. */
    TGA_ALPHA = 0x100,
    /* Accept greyscale files, as GL_LUMINANCE; wins over TGA_ALPHA. */
    TGA_LUMINANCE = 0x1000,
    /* Upload level 0 only, at the image's own size; a mipmap minification filter on the
     * texture becomes its counterpart without mipmaps (GL_NEAREST or GL_LINEAR), so that the
     * texture samples. */
    TGA_NO_MIPMAPS = 0x10000,
    /* Ask for 4-bit-per-component internal formats (GL_RGB4, ...; in OpenGL ES its 16-bit
     * GL_RGBA4 and GL_RGB565, greyscale plain). */
    TGA_4BIT = 0x100000,
    /* Ask for GL_ARB_texture_compression's formats where the current context has them (not
     * in OpenGL ES); wins over TGA_4BIT. */
    TGA_COMPRESS = 0x1000000,
    /* Also read colour-mapped files (types 1 and 9, as GL_RGB or GL_RGBA), 15- and 16-bit
     * colour (GL_RGB, or GL_RGBA with one alpha bit), 8-bit greyscale without TGA_LUMINANCE
     * or TGA_ALPHA (GL_LUMINANCE), and 16-bit greyscale with alpha (GL_LUMINANCE_ALPHA). */
    TGA_ANY_KIND = 0x10000000
};

/* The image types of the header's imageType byte. */
enum {
    TGA_TYPE_NO_IMAGE = 0,
    TGA_TYPE_COLOUR_MAPPED = 1,
    TGA_TYPE_TRUE_COLOUR = 2,
    TGA_TYPE_GREYSCALE = 3,
    TGA_TYPE_RLE_COLOUR_MAPPED = 9,
    TGA_TYPE_RLE_TRUE_COLOUR = 10,
    TGA_TYPE_RLE_GREYSCALE = 11
};

/* The 18-byte file header as read, plus three fields the loader derives. Threads: part of a
 * TgaImage, used as the record is. */
typedef struct TgaHeader {
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType; /* TGA_TYPE_*: 2, 3, 10, 11 are read; 1 and 9 with TGA_ANY_KIND */
    uint16_t colourMapOrigin;
    uint16_t colourMapLength;
    uint8_t colourMapEntrySize;
    uint16_t xOrigin;
    uint16_t yOrigin;
    int16_t width;  /* pixels */
    int16_t height; /* pixels */
    uint8_t bitsPerPixel;
    uint8_t imageDescriptor; /* as the file says: bit 5 top-down rows, bit 4 right-to-left */
    int32_t bytesPerPixel;   /* in memory: 4, 3, 2 or 1 by format (bitsPerPixel / 8 but for
                                the kinds only TGA_ANY_KIND reads) */
    int32_t imageSize;       /* width * height * bytesPerPixel, in bytes */
    unsigned int format;     /* GLenum: GL_RGB, GL_RGBA, GL_LUMINANCE, GL_ALPHA or
                                GL_LUMINANCE_ALPHA */
} TgaHeader;

/* An image in memory. The caller owns the record; after a successful load `pixels` holds
 * imageSize bytes (red, green, blue[, alpha], or one grey byte a pixel), bottom row first,
 * as GL expects, whatever origin the file was stored with. The record owns them until
 * freeTgaImage (they come from malloc and go with free). Threads: one thread at a time
 * uses a record; a worker may read one and hand it to the GL thread to upload and free. */
typedef struct TgaImage {
    TgaHeader header;
    unsigned char* pixels;
} TgaImage;

/* Whether every context probed had compressed internal formats: starts at 1, and the probe
 * sets it to 0 for the rest of the run once a context lacks them (any OpenGL ES one does).
 * Uploads do not read it: TGA_COMPRESS asks the current context's own. Written atomically
 * (loads on several threads probe at once). Threads: read it with __atomic_load_n, or from
 * one thread. */
extern TGA_API unsigned char compressionAvailable;

/* Looks up glCompressedTexImage2DARB and glGetCompressedTexImageARB in the current context
 * (once per context, with the rest of what the loader learns of it) and clears
 * compressionAvailable when either is missing. Every load runs it; it does nothing with no
 * current context. Threads: any, at once; each asks its own current context. */
TGA_API void TGA_CALL probeTextureCompression(void);

/* Reads fileName (a regular file; a directory, FIFO or device is "File not found") into
 * image. TGA_LUMINANCE, TGA_ALPHA, TGA_PREMULTIPLY (TGA_SRGB: in linear light) and
 * TGA_NO_UPLOAD act here. Returns 1 when read; 0 after reporting the failure (the line
 * "<message> - <file>" on stdout, or the handler set with
 * tgaSetFailureHandler) and putting the fallback checkerboard (with its mipmap chain,
 * sampling as luminance) into the texture bound to GL_TEXTURE_2D (when a GL context is
 * current: GLX or EGL, compatibility or core profile, or WGL; with TGA_NO_UPLOAD no texture
 * is touched, and the record alone says what failed). A file that is not there
 * (nor a folder on its path) is "File not found"; one that is there but cannot be opened
 * (permission, too many open files, a sharing violation) "Cannot open file"; a read that
 * fails "Read error" (a file that ends early is read as far as it goes). A null fileName
 * or image is "Invalid argument" (the line names "(null)" for a null fileName), and
 * touches no record. Sets image->pixels to null first without freeing it: free a used
 * record before reuse. Threads: any number at once, each with its own record; a failure
 * touches only the calling thread's current context. */
TGA_API int TGA_CALL loadTga(const char* fileName, TgaImage* image, uint32_t flags);

/* loadTga on `size` bytes in memory, as if they were a file's: the same record, result,
 * failure line and fallback. `name` stands for the file name in the failure line; null
 * prints "(memory)". A null `data` with `size` 0 holds no bytes ("Truncated header"); with
 * a larger size, or with a null image, it is "Invalid argument". The bytes are only read,
 * and not kept after the call. Threads: as loadTga. */
TGA_API int TGA_CALL loadTgaFromMemory(const void* data, size_t size, const char* name,
                                       TgaImage* image, uint32_t flags);

/* Uploads a loaded image into the texture bound to GL_TEXTURE_2D, with a mipmap chain
 * unless TGA_NO_MIPMAPS, in the internal format TGA_4BIT / TGA_COMPRESS choose (in a core
 * profile the nearest it has: greyscale as GL_R8 with a swizzle, so that it samples as
 * luminance or alpha). Sets the texture's swizzle, where the context has one, to what the
 * format needs. Needs no pixel-store state: it reads the buffer tightly packed from client
 * memory and leaves the caller's unpack state and unpack buffer as they were. Leaves no GL
 * error; one the caller left pending is taken. When the GL refuses the image (too large,
 * out of memory) it reports "Texture upload failed" with the name "(uploadTexture)" and
 * puts the fallback into the texture; the record keeps its pixels. Does nothing for a
 * null record, a record without pixels, or with no current GL context. Threads: the thread
 * whose context holds the texture; threads with contexts of their own may upload at once. */
TGA_API void TGA_CALL uploadTexture(TgaImage* image, uint32_t flags);

/* loadTga into the bound texture, then uploadTexture unless TGA_NO_UPLOAD, then
 * freeTgaImage when TGA_FREE. On failure, of the load or of the upload (whose report names
 * the file), the bound texture holds the fallback; with TGA_NO_UPLOAD it is not touched.
 * With no current GL context (and no TGA_NO_UPLOAD) the file is read into the record and
 * "No current GL context" reported. Threads: as loadTga, with TGA_NO_UPLOAD; otherwise as
 * uploadTexture. */
TGA_API void TGA_CALL loadTexture(const char* fileName, TgaImage* image, uint32_t flags);

/* loadTexture on `size` bytes in memory, as loadTgaFromMemory reads them; a refused
 * upload's report names `name` too ("(memory)" when null). Threads: as loadTexture. */
TGA_API void TGA_CALL loadTextureFromMemory(const void* data, size_t size, const char* name,
                                            TgaImage* image, uint32_t flags);

/* Generates a texture name, binds it, loads and uploads fileName into it and frees the
 * pixels (TGA_NO_UPLOAD and TGA_FREE play no part: a failure leaves the fallback in it).
 * Needs a current GL context: without one it reports "No current GL context", reads nothing
 * and returns 0. The name is returned (a GLuint), and left bound, whether the
 * load succeeded or not; after a failure it holds the fallback. Threads: as uploadTexture. */
TGA_API unsigned int TGA_CALL loadNewTexture(const char* fileName, uint32_t flags);

/* Sets the bound texture's minification and magnification filters and, where the context
 * has one (not in core profiles nor OpenGL ES 2 and 3), the texture environment mode
 * (GL_MODULATE, GL_REPLACE, ...): GLint, GLint and GLenum values. Does nothing with no
 * current GL context. Threads: as uploadTexture. */
TGA_API void TGA_CALL setTextureParameters(int minFilter, int magFilter, unsigned int envMode);

/* Frees image->pixels and sets it to null; a record without pixels, or a null one, is left
 * alone. Threads: any, at once, each on its own record. */
TGA_API void TGA_CALL freeTgaImage(TgaImage* image);

/* The message of the calling thread's last failed load ("File not found", ...), or null
 * when its last load succeeded or none has run. The text is static: do not free it. Threads:
 * any, at once; each gets its own last load's. */
TGA_API const char* TGA_CALL tgaFailureReason(void);

/* Receives each failure in place of the line on stdout: the message ("File not found",
 * ...), the file name as the caller gave it, and the `user` pointer given with it. Called
 * on the thread of the failed load, before the fallback goes into the bound texture. Threads:
 * one handler serves every thread, so it may be called on several at once. */
typedef void(TGA_CALL* TgaFailureHandler)(const char* message, const char* name, void* user);

/* Sends every later failure to `handler` instead of stdout; a null handler restores the
 * default, the line "<message> - <name>" flushed on stdout. Threads: any, while loads run
 * on others; a failure meets either the old handler with its own pointer or the new one
 * with `user`, never one with the other's pointer. */
TGA_API void TGA_CALL tgaSetFailureHandler(TgaFailureHandler handler, void* user);

#ifdef __cplusplus
}
#endif

#endif
