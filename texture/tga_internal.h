// Private to the loader: the steps its public operations are made of, shared between its
// source files, and the failure messages. Everything here is in namespace tga; only the
// public header's names are global. Tests include it too.
#ifndef TGA_INTERNAL_H
#define TGA_INTERNAL_H

#include "tga_input.h"
#include "tga_kernels.h"
#include "tga_loader.h"

// The public header has no GL header of its own; the loader's sources use GL's. Windows'
// GL/gl.h needs the calling-convention macros from windows.h; NOMINMAX keeps its min and
// max macros away from std::min.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <GL/gl.h>
#include <GL/glext.h> // names past GL 1.1, where Windows' gl.h stops

#include <cstddef>
#include <cstdint>

namespace tga {

// ---- failure report and fallback (tga_failure.cpp) ----

// Every way a load can fail: identifier, text (spelled only here), and when it fires.
#define TGA_FAILURES(X)                                                                            \
    /* cannot be opened, or not a regular file (a directory, FIFO or device) */                    \
    X(FILE_NOT_FOUND, "File not found")                                                            \
    /* fewer than the 18 header bytes */                                                           \
    X(TRUNCATED_HEADER, "Truncated header")                                                        \
    /* image types 1 and 9 */                                                                      \
    X(COLOUR_MAPPED, "8-bit colour no longer supported")                                           \
    /* type 2 not at 24 or 32 bits */                                                              \
    X(UNSUPPORTED_RGB, "Unsupported RGB format")                                                   \
    /* type 3 or 11 without TGA_LUMINANCE or TGA_ALPHA */                                          \
    X(GREYSCALE_NEEDS_FLAG, "Must be LUMINANCE or ALPHA greyscale")                                \
    /* type 3 not at 8 bits */                                                                     \
    X(UNSUPPORTED_GREY, "Unsupported greyscale format")                                            \
    /* type 10 not at 24 or 32 bits */                                                             \
    X(UNSUPPORTED_COMPRESSED_RGB, "Unsupported compressed RGB format")                             \
    /* type 11 not at 8 bits */                                                                    \
    X(UNSUPPORTED_COMPRESSED_GREY, "Unsupported compressed greyscale format")                      \
    /* any type but 1, 2, 3, 9, 10, 11 */                                                          \
    X(UNSUPPORTED_TYPE, "Unsupported image type")                                                  \
    /* width or height below 1, or more than 2^31 - 1 bytes of pixels */                           \
    X(INVALID_SIZE, "Invalid image size")                                                          \
    /* the pixel buffer cannot be had */                                                           \
    X(OUT_OF_MEMORY, "Out of memory")                                                              \
    /* the GL refused the image: over GL_MAX_TEXTURE_SIZE, or out of memory */                     \
    X(UPLOAD_FAILED, "Texture upload failed")

enum Failure {
#define TGA_FAILURE_ID(id, text) id,
    TGA_FAILURES(TGA_FAILURE_ID)
#undef TGA_FAILURE_ID
        FAILURE_COUNT
};

const char* failureText(Failure failure);

// Prints "<message> - <name>\n" on stdout in one write (or hands both to the program's
// failure handler), and remembers the message for the calling thread's tgaFailureReason.
// The record and the texture are left alone.
void reportFailure(Failure failure, const char* name);

// reportFailure, then frees the record's pixels and puts the fallback into the bound
// texture.
void reportLoadError(Failure failure, const char* fileName, TgaImage* image);

// A successful load: tgaFailureReason answers null again.
void clearLoadError();

constexpr int FALLBACK_SIZE = 128;

// Fills out[FALLBACK_SIZE * FALLBACK_SIZE] with the checkerboard: 16-pixel squares, white
// (255) at the origin.
void buildCheckerboard(unsigned char* out);

// Sets the record's size fields to the checkerboard's and uploads the checkerboard. pixels
// is null on return.
void makeFallbackTexture(TgaImage* image);

// When a GL context is current, uploads the checkerboard with its mipmap chain into the
// bound texture, sampling as luminance: GL_LUMINANCE4, or GL_R8 with a swizzle in a core
// profile.
void uploadFallbackTexture();

// ---- reading (tga_read.cpp) ----

constexpr int TGA_HEADER_SIZE = 18;
constexpr unsigned char TGA_TOP_ORIGIN = 0x20;   // descriptor bit 5: rows stored top-down
constexpr unsigned char TGA_RIGHT_ORIGIN = 0x10; // bit 4: pixels stored right to left

// What failure lines name for bytes in memory given no name of their own.
constexpr const char* MEMORY_NAME = "(memory)";

// ---- the record's pixel buffer (tga_image.cpp) ----

// imageSize bytes, or null. Large buffers are aligned for huge pages. Not zeroed: the
// reading zeroes what the input leaves, unless *zeroed says the platform's allocator gave
// them zeroed already.
unsigned char* allocPixelBuffer(TgaHeader header, bool* zeroed);

// ---- a load's input, file or memory (tga_input.cpp): tga_input.h ----

// ---- pixel kernels (tga_exchange.cpp, tga_rle.cpp): tga_kernels.h ----

// ---- the current context and what it has (gl_entry_points.cpp) ----

// What the loader must know of a context before it calls GL there, learnt once per context.
struct GlContext {
    int major, minor;               // GL_VERSION
    bool fixedFunction;             // GL_LUMINANCE, GL_ALPHA, glTexEnv: not in core profiles
    bool swizzle;                   // GL_TEXTURE_SWIZZLE_RGBA: GL 3.3 or ARB/EXT_texture_swizzle
    GLint maxTextureSize;           // GL_MAX_TEXTURE_SIZE
    PFNGLBINDBUFFERPROC bindBuffer; // null when there are no pixel unpack buffers
};

// What the current context has, or null when no context is current. Learnt on the first
// call in each context and kept for the thread: a context is current in one thread at a
// time, and asking again could only give the same answer.
const GlContext* currentGlContext();

// ---- upload (tga_upload.cpp) ----

// The unpack state an upload changes, as the caller had it.
struct UnpackState {
    GLint alignment, rowLength, skipRows, skipPixels, swapBytes, lsbFirst;
    GLint unpackBuffer; // the buffer bound to GL_PIXEL_UNPACK_BUFFER
};

// Between these two, GL reads client pixels tightly packed from client memory (alignment 1,
// no row length, no skips, no byte swap, no unpack buffer), whatever the caller had set;
// the caller's values come back after, one by one (core profiles have no client attribute
// stack).
UnpackState beginTightUnpack(const GlContext& gl);
void endTightUnpack(const GlContext& gl, const UnpackState& saved);

// How an image is handed to GL: the internal format, the pixel format of the bytes, and the
// swizzle that makes it sample as the compatibility formats do.
struct UploadFormat {
    GLint internalFormat;
    GLenum format;
    GLint swizzle[4];
};

// Uploads width x height pixels in `how` into the texture bound to GL_TEXTURE_2D: level 0
// alone, or with the whole mipmap chain, and the swizzle where the context has one.
// Returns 1 when the GL took the image; 0 when it refused it (too large, out of memory),
// with no GL error left behind.
int uploadLevels(const GlContext& gl, const UploadFormat& how, int width, int height,
                 const unsigned char* pixels, bool mipmaps);

// uploadTexture, with the name a failure line gives (a file name, or null).
void uploadImage(TgaImage* image, std::uint32_t flags, const char* name);

// What loadTexture and loadTextureFromMemory do with a record they read: uploadImage unless
// TGA_NO_UPLOAD, then freeTgaImage when TGA_FREE.
void uploadAndRelease(TgaImage* image, std::uint32_t flags, const char* name);

// ---- the mipmap chain (tga_mipmaps.cpp) ----

// The size gluBuild2DMipmaps gives level 0 of a width x height image in the current context:
// each side rounded to GLU's nearest power of two, both halved until the GL's proxy takes
// level 1 (without proxies, before GL 1.1, each clamped to GL_MAX_TEXTURE_SIZE).
void mipmapBaseSize(GLint internalFormat, GLenum format, int width, int height, int* baseWidth,
                    int* baseHeight);

// The levels of a mipmapped upload, one at a time, each exactly what gluBuild2DMipmaps
// uploads for that level. No GL is needed. Use:
//   beginMipmapChain (level 0 at hand) · nextMipmapLevel until it returns 0 · endMipmapChain.
struct MipmapChain {
    int level; // the level at hand: its size and tightly packed pixels
    int width;
    int height;
    const unsigned char* pixels; // the image itself for a level 0 not scaled, else buffer's
    int bytesPerPixel;
    int lastLevel;
    int part; // which of parts holds pixels
    unsigned char* parts[2];
    unsigned char* buffer;
};

// Level 0 of pixels (width x height, 1, 3 or 4 bytes a pixel, rows tightly packed) at
// baseWidth x baseHeight (powers of two, from mipmapBaseSize). Returns 0, with nothing to
// free, when memory for the chain cannot be had. pixels must last until endMipmapChain.
int beginMipmapChain(MipmapChain* chain, const unsigned char* pixels, int width, int height,
                     int bytesPerPixel, int baseWidth, int baseHeight);

// Makes the next level the one at hand; returns 0 when the last (1 x 1) one was.
int nextMipmapLevel(MipmapChain* chain);

void endMipmapChain(MipmapChain* chain);

// The whole chain of pixels into the texture bound to GL_TEXTURE_2D, as gluBuild2DMipmaps
// would upload it. GL must read client pixels tightly packed (beginTightUnpack). Returns 0,
// with nothing uploaded, when the memory for the chain cannot be had.
int uploadMipmaps(GLint internalFormat, GLenum format, const unsigned char* pixels, int width,
                  int height, int bytesPerPixel);

// ---- GL entry points (gl_entry_points.cpp) ----

using GlProc = void (*)();
using GlProcLookup = GlProc (*)(const char* name);

// Returns the entry point only when the current context really provides it.
GlProc lookupGlEntryPoint(const char* name);

// What probeTextureCompression calls; tests point it at a GL that lacks a name.
extern GlProcLookup glEntryPointLookup;

// ---- the platform layer: one file per platform (platform_linux.cpp, platform_windows.cpp) ----

// The window system's own lookup (glXGetProcAddressARB or eglGetProcAddress, for the one
// whose context is current; wglGetProcAddress): an address for any name it knows of, which
// need not mean the current context supports it.
GlProc platformProcAddress(const char* name);

// The current GL context, whichever window system made it (GLX or EGL; WGL), or null when
// there is none.
const void* platformCurrentContext();

// Opens fileName for reading only when it is a regular file, without blocking on a FIFO or
// a device on the way, and gives the size the file system claims for it; 0 for anything
// else.
int openRegularFile(const char* fileName, PlatformFile* file, std::int64_t* size);

// One read of up to `size` bytes from byte `position` on, leaving no file position behind
// (threads may share nothing here, but a file read by position needs no seek): the bytes
// read, 0 at the end of the file, -1 when the read fails.
std::int64_t readFileAt(PlatformFile file, std::int64_t position, unsigned char* into,
                        std::size_t size);

void closeFile(PlatformFile file);

// size bytes from malloc's family (freed with free), placed so the kernel can back them
// with huge pages where it does that; null when the memory cannot be had. *zeroed tells
// whether they come zeroed, as demand-zero pages that nothing has touched yet.
unsigned char* allocLargeBuffer(std::size_t size, bool* zeroed);

// Sets size bytes at `at`, inside one buffer from allocLargeBuffer or malloc, to zero;
// whole pages are handed back to the kernel, where it can, which zeroes them only when
// touched.
void zeroLargeRange(unsigned char* at, std::size_t size);

} // namespace tga

#endif
