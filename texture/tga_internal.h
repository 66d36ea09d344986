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

// The library links no GL: it calls GL only through the functions of a context's record
// (GlContext::f), and a direct call does not build.
#if defined(TGA_LOADER_BUILDING) && defined(__GNUC__)
#pragma GCC poison glGetString glGetStringi glGetIntegerv glGetError glPixelStorei glTexImage2D
#pragma GCC poison glTexParameteri glTexParameteriv glGetTexLevelParameteriv glGenTextures
#pragma GCC poison glBindTexture glTexEnvf glBindBuffer glBindBufferARB
#endif

#include <cstddef>
#include <cstdint>

namespace tga {

// ---- failure report and fallback (tga_failure.cpp) ----

// Every way a load can fail: identifier, text (spelled only here), and when it fires.
#define TGA_FAILURES(X)                                                                            \
    /* the file or a folder on its path does not exist, or it is not a regular file (a             \
       directory, FIFO or device) */                                                               \
    X(FILE_NOT_FOUND, "File not found")                                                            \
    /* it exists but cannot be opened: permission denied, too many open files, a name too long,    \
       a Windows sharing violation */                                                              \
    X(CANNOT_OPEN, "Cannot open file")                                                             \
    /* a read failed (an I/O error), not a short read: what the file holds is not known */         \
    X(READ_ERROR, "Read error")                                                                    \
    /* a null record, a null file name, or null bytes with a size above 0 */                       \
    X(INVALID_ARGUMENT, "Invalid argument")                                                        \
    /* fewer than the 18 header bytes */                                                           \
    X(TRUNCATED_HEADER, "Truncated header")                                                        \
    /* image types 1 and 9 without TGA_ANY_KIND */                                                 \
    X(COLOUR_MAPPED, "8-bit colour no longer supported")                                           \
    /* with TGA_ANY_KIND: type 1 or 9 whose colour-map type is not 1 */                            \
    X(NO_COLOUR_MAP, "Colour-mapped image without a colour map")                                   \
    /* with TGA_ANY_KIND: colour-map entries not of 15, 16, 24 or 32 bits */                       \
    X(UNSUPPORTED_MAP_ENTRY, "Unsupported colour map entry size")                                  \
    /* with TGA_ANY_KIND: colour-map indices not of 8 or 16 bits */                                \
    X(UNSUPPORTED_INDEX, "Unsupported colour index size")                                          \
    /* with TGA_ANY_KIND: the file ends inside its colour map */                                   \
    X(TRUNCATED_MAP, "Truncated colour map")                                                       \
    /* with TGA_ANY_KIND: a pixel's index names no entry of the map, anywhere in the image */      \
    X(INDEX_OUTSIDE_MAP, "Colour index outside the map")                                           \
    /* type 2 not at 24 or 32 bits (nor 15 or 16 with TGA_ANY_KIND) */                             \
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
    X(UPLOAD_FAILED, "Texture upload failed")                                                      \
    /* loadTexture or loadNewTexture with no GL context current on the thread */                   \
    X(NO_CONTEXT, "No current GL context")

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

// reportFailure, then frees the record's pixels and gives it the fallback's size fields
// (setFallbackRecord); image may be null. The texture is finishLoad's.
void reportLoadError(Failure failure, const char* fileName, TgaImage* image);

// What every load entry point returns through: `loaded`, after putting the fallback into the
// bound texture when it is 0, unless flags has TGA_NO_UPLOAD.
int finishLoad(int loaded, std::uint32_t flags);

// A successful load: tgaFailureReason answers null again.
void clearLoadError();

constexpr int FALLBACK_SIZE = 128;

// Fills out[FALLBACK_SIZE * FALLBACK_SIZE] with the checkerboard: 16-pixel squares, white
// (255) at the origin.
void buildCheckerboard(unsigned char* out);

// Sets the record's size fields to the checkerboard's (the format stays); pixels is null on
// return.
void setFallbackRecord(TgaImage* image);

// When a GL context is current, uploads the checkerboard with its mipmap chain into the
// bound texture, sampling as luminance, in the format chooseFormat gives greyscale under
// TGA_4BIT (GL_LUMINANCE4; GL_R8 with a swizzle in a core profile; GL_LUMINANCE in ES).
void uploadFallbackTexture();

// ---- reading (tga_read.cpp) ----

constexpr int TGA_HEADER_SIZE = 18;
constexpr unsigned char TGA_TOP_ORIGIN = 0x20;   // descriptor bit 5: rows stored top-down
constexpr unsigned char TGA_RIGHT_ORIGIN = 0x10; // bit 4: pixels stored right to left

// What failure lines name for bytes in memory given no name of their own.
constexpr const char* MEMORY_NAME = "(memory)";

// What they name for a null file name.
constexpr const char* NULL_NAME = "(null)";

// ---- the kinds read only with TGA_ANY_KIND (tga_kinds.cpp) ----

// Whether an accepted image's pixels change size on the way into memory: colour-mapped,
// 15- or 16-bit colour, 16-bit grey with alpha.
bool changesPixelSize(const TgaHeader& header);

// Reads such an image's colour map (if any), from where the input stands (past the image
// ID), then its pixels into image->pixels (allocated here once the map is read: imageSize
// bytes, bytesPerPixel a pixel), bottom row first. Returns FAILURE_COUNT when read, else
// why not (the map cut short, an index outside it, memory); pixels, if any, are then not to
// be handed on.
Failure readChangedPixels(TgaImage* image, Input& in);

// ---- the record's pixel buffer (tga_image.cpp) ----

// imageSize bytes, or null. Large buffers are aligned for huge pages. Not zeroed: the
// reading zeroes what the input leaves, unless *zeroed says the platform's allocator gave
// them zeroed already.
unsigned char* allocPixelBuffer(TgaHeader header, bool* zeroed);

// ---- a load's input, file or memory (tga_input.cpp): tga_input.h ----

// ---- sRGB colour and premultiplied alpha (tga_colour.cpp) ----

// Buckets of the linear scale 0..1 that the encoding starts from: narrower than the least
// distance between two bytes' thresholds (1 / (12.92 * 255), at the dark end), so that a
// bucket holds one threshold at most and a compare either way settles the byte.
constexpr int SRGB_BUCKETS = 4096;

struct SrgbTables {
    float toLinear[256];  // an sRGB byte's linear value, 0 to 1
    float threshold[257]; // the linear value from which byte b is the nearest encoding
    unsigned char bucketStart[SRGB_BUCKETS + 1]; // the nearest byte at each bucket's start
    // The same in integers for sums of four: linear values in units of 2^-24, thresholds for
    // their sums (units of 2^-26), rounded up.
    std::uint32_t toLinear24[256];
    std::uint32_t sumThreshold[257];
    // The byte at each bucket's start in the sums' own thresholds: a sum is never below its
    // bucket's byte, so one compare settles it.
    unsigned char sumBucketStart[SRGB_BUCKETS + 1];
};

// Built by the compiler (tga_colour.cpp says why).
extern const SrgbTables srgbTable;
inline const SrgbTables& srgbTables() {
    return srgbTable;
}

// The sRGB byte whose encoded value is nearest to that of `linear` (0 to 1; outside, the
// nearer end). No branch on the value inside: the byte is a table's, moved by compares.
inline unsigned char linearToSrgb(const SrgbTables& srgb, float linear) {
    const float clamped = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;
    // At most one of the two moves applies: the compares need not wait for each other.
    const int b = srgb.bucketStart[static_cast<int>(clamped * SRGB_BUCKETS)];
    return static_cast<unsigned char>(b + (clamped >= srgb.threshold[b + 1]) -
                                      (clamped < srgb.threshold[b]));
}

// The sRGB byte nearest to the mean of four linear values given as the sum of their
// toLinear24: the encoding of linearToSrgb without a float.
inline unsigned char sumOfFourToSrgb(const SrgbTables& srgb, std::uint32_t sum) {
    const int b = srgb.sumBucketStart[sum >> 14]; // (sum / 2^26) * SRGB_BUCKETS
    return static_cast<unsigned char>(b + (sum >= srgb.sumThreshold[b + 1]));
}

// Red, green and blue of `count` RGBA pixels multiplied by their alpha, rounded to nearest:
// (c * a + 127) / 255, or with linearLight the sRGB encoding of the linear value times a.
void premultiplyAlpha(unsigned char* pixels, std::size_t count, bool linearLight);

// ---- pixel kernels (tga_exchange.cpp, tga_rle.cpp): tga_kernels.h ----

// ---- the current context and what it has (gl_entry_points.cpp) ----

// The GL functions the loader calls, found at run time through the window system of the
// context they were learnt in (the library links no GL). APIENTRY: GL's calling convention.
struct GlFunctions {
    const GLubyte*(APIENTRY* getString)(GLenum name);
    const GLubyte*(APIENTRY* getStringi)(GLenum name, GLuint index); // null before 3.0
    void(APIENTRY* getIntegerv)(GLenum name, GLint* value);
    GLenum(APIENTRY* getError)();
    void(APIENTRY* pixelStorei)(GLenum name, GLint value);
    void(APIENTRY* texImage2D)(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                               GLsizei height, GLint border, GLenum format, GLenum type,
                               const void* pixels);
    void(APIENTRY* texParameteri)(GLenum target, GLenum name, GLint value);
    void(APIENTRY* texParameteriv)(GLenum target, GLenum name, const GLint* values);
    void(APIENTRY* getTexParameteriv)(GLenum target, GLenum name, GLint* values);
    void(APIENTRY* getTexLevelParameteriv)(GLenum target, GLint level, GLenum name,
                                           GLint* value); // null in OpenGL ES
    void(APIENTRY* genTextures)(GLsizei count, GLuint* names);
    void(APIENTRY* bindTexture)(GLenum target, GLuint name);
    void(APIENTRY* texEnvf)(GLenum target, GLenum name, GLfloat value); // null without one
    void(APIENTRY* bindBuffer)(GLenum target, GLuint name); // null: no pixel unpack buffers
};

// Everything the loader must know of a context before it calls GL there, learnt once per
// context (currentGlContext) and handed to the upload, the mipmap chain and the fallback:
// nothing else asks the GL what a context has.
struct GlContext {
    bool es;          // OpenGL ES ("OpenGL ES 3.2 Mesa ..."), else desktop GL
    int major, minor; // its version, ES or desktop
    // Unsized GL_LUMINANCE and GL_ALPHA: desktop compatibility profiles and every ES.
    bool luminanceFormats;
    bool textureEnvironment; // glTexEnv: desktop compatibility profiles and ES 1
    bool swizzleRgba;        // GL_TEXTURE_SWIZZLE_RGBA: GL 3.3, ARB/EXT_texture_swizzle
    bool swizzleChannels;    // GL_TEXTURE_SWIZZLE_R ... _A one at a time: ES 3.0
    bool proxies;            // GL_PROXY_TEXTURE_2D, as GLU reads the version: desktop 1.1
    bool maxLevel;           // GL_TEXTURE_MAX_LEVEL: desktop 1.2, ES 3.0
    bool packedSixteenBit;   // 16-bit formats only from 16-bit pixels (internal = format)
    bool compression;        // generic compressed formats (GL 1.3, ARB_texture_compression)
    bool unpackSubimage;     // GL_UNPACK_ROW_LENGTH, SKIP_ROWS, SKIP_PIXELS
    bool unpackByteOrder;    // GL_UNPACK_SWAP_BYTES, LSB_FIRST: desktop only
    GLint maxTextureSize;    // GL_MAX_TEXTURE_SIZE
    bool nonPowerOfTwo;  // any size at every level: GL 2.0, ARB_texture_non_power_of_two, ES 3.0
    bool srgb;           // sRGB formats: GL 2.1, EXT_texture_sRGB, ES 3.0, ES 2.0's EXT_sRGB
    bool srgbAsFormat;   // ES 2.0: the sRGB format is the pixel format too (GL_SRGB_EXT)
    unsigned extensions; // the few extensions learning asks about, a bit each
    GlFunctions f;
    // What tells this context from another made where it was (identity, below).
    GLint contextFlags, profileMask;
    bool profileInVersion; // the version says its profile: flags and profile need no asking
    char version[96];      // GL_VERSION as read, cut short if longer
};

// What the current context has, or null when no context is current (or it lacks a GL 1.1
// function). Learnt on the first call in each context and kept for the thread; every call
// checks, by the window system's handle and by the version, flags and profile the context
// reports, that the context is still the one learnt, since a context made after another
// was destroyed may have its address.
const GlContext* currentGlContext();

// ---- upload (tga_upload.cpp) ----

// Bytes a pixel of the formats the loader reads into and hands to GL (GL_RGBA, GL_RGB,
// their sRGB forms, GL_LUMINANCE_ALPHA or GL_RG, else one).
int formatBytes(GLenum format);

// The unpack state an upload changes, as the caller had it (the names the context has).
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

// How an image is handed to GL: the internal format, the pixel format and type GL reads,
// and the swizzle that makes it sample as the compatibility formats do. A 16-bit type
// (GL_UNSIGNED_SHORT_4_4_4_4, _5_6_5, _5_5_5_1) means the loader's bytes are packed to it
// before each level goes to GL.
struct UploadFormat {
    GLint internalFormat;
    GLenum format;
    GLenum type;
    GLint swizzle[4];
};

// The format rule: what the flags ask for in `format` (GL_RGB, GL_RGBA, GL_LUMINANCE,
// GL_ALPHA), or the nearest the context has.
UploadFormat chooseFormat(const GlContext& gl, GLenum format, std::uint32_t flags);

// One level of width x height pixels (tightly packed, 1, 3 or 4 bytes a pixel as `how`'s
// format says) into the bound texture, packed to `how`'s type first where it is 16-bit.
// Returns 0, with nothing uploaded, when memory for the packing cannot be had.
int uploadLevel(const GlContext& gl, const UploadFormat& how, int level, int width, int height,
                const unsigned char* pixels);

// Uploads width x height pixels in `how` into the texture bound to GL_TEXTURE_2D: level 0
// alone, or with the whole mipmap chain made as `chain` (ChainOption bits) asks, and the
// swizzle where the context has one. Level 0 alone leaves the texture sampling: a mipmap
// minification filter becomes its counterpart without. Returns 1 when the GL took the
// image; 0 when it refused it (too large, out of memory), with no GL error left behind.
int uploadLevels(const GlContext& gl, const UploadFormat& how, int width, int height,
                 const unsigned char* pixels, bool mipmaps, unsigned chain = 0);

// uploadTexture in the context gl (nothing without one), with the name a failure line gives
// (a file name, or null).
void uploadImage(const GlContext* gl, TgaImage* image, std::uint32_t flags, const char* name);

// What loadTexture and loadTextureFromMemory do with a record they read: uploadImage unless
// TGA_NO_UPLOAD (the failure NO_CONTEXT when no context is current), then freeTgaImage when
// TGA_FREE.
void uploadAndRelease(TgaImage* image, std::uint32_t flags, const char* name);

// ---- the mipmap chain (tga_mipmaps.cpp) ----

// The size gluBuild2DMipmaps gives level 0 of a width x height image in the context gl:
// each side rounded to GLU's nearest power of two, both halved until the GL's proxy takes
// level 1 (without proxies, before GL 1.1 and in OpenGL ES, each clamped to
// GL_MAX_TEXTURE_SIZE).
void mipmapBaseSize(const GlContext& gl, GLint internalFormat, GLenum format, int width, int height,
                    int* baseWidth, int* baseHeight);

// How a chain is made, beside GLU's rule (none of these: byte for byte what
// gluBuild2DMipmaps uploads).
enum ChainOption : unsigned {
    // The colour bytes are sRGB: every level averages in linear light and stores the sRGB
    // encoding of the mean, rounded to nearest (alpha averaged as it is). 3 or 4 bytes a pixel.
    CHAIN_LINEAR_LIGHT = 0x1,
    // Level 0 is the image at its own size (the GL must take sizes that are not powers of
    // two); each next level halves the last, rounded down, each texel the area-weighted mean
    // of the 2 x 2, 2 x 3, 3 x 2 or 3 x 3 texels it covers, rounded to nearest.
    CHAIN_OWN_SIZE = 0x2,
};

// The levels of a mipmapped upload, one at a time, each exactly what gluBuild2DMipmaps
// uploads for that level (but where GLU reads past the image's last row or column: those
// reads take the edge's own bytes), or what the options ask. No GL is needed. Use:
//   beginMipmapChain (level 0 at hand) · nextMipmapLevel until it returns 0 · endMipmapChain.
struct MipmapChain {
    int level; // the level at hand: its size and tightly packed pixels
    int width;
    int height;
    const unsigned char* pixels; // the image itself for a level 0 not scaled, else buffer's
    int bytesPerPixel;
    int lastLevel;
    unsigned options; // ChainOption bits
    int part;         // which of parts holds pixels
    unsigned char* parts[2];
    unsigned char* buffer;
};

// Level 0 of pixels (width x height, 1, 3 or 4 bytes a pixel, rows tightly packed) at
// baseWidth x baseHeight (powers of two, from mipmapBaseSize; with CHAIN_OWN_SIZE the image's
// own size, and the base is not read). Returns 0, with nothing to free, when memory for the
// chain cannot be had. pixels must last until endMipmapChain.
int beginMipmapChain(MipmapChain* chain, const unsigned char* pixels, int width, int height,
                     int bytesPerPixel, int baseWidth, int baseHeight, unsigned options = 0);

// Makes the next level the one at hand; returns 0 when the last (1 x 1) one was.
int nextMipmapLevel(MipmapChain* chain);

void endMipmapChain(MipmapChain* chain);

// The whole chain of pixels into the texture bound to GL_TEXTURE_2D, as gluBuild2DMipmaps
// would upload it, or as the options ask (CHAIN_OWN_SIZE only where the context takes the
// image's size), each level through uploadLevel. GL must read client pixels tightly packed
// (beginTightUnpack). Returns 0, with nothing uploaded, when the memory for the chain cannot
// be had.
int uploadMipmaps(const GlContext& gl, const UploadFormat& how, const unsigned char* pixels,
                  int width, int height, int bytesPerPixel, unsigned options = 0);

// ---- GL entry points (gl_entry_points.cpp) ----

using GlProc = void (*)();
using GlProcLookup = GlProc (*)(const GlContext& gl, const char* name);

// Returns the entry point only when the context gl (current, its version and functions
// learnt) really provides it.
GlProc lookupGlEntryPoint(const GlContext& gl, const char* name);

// What learning a context asks for the compression entry points; tests point it at a GL
// that lacks a name.
extern GlProcLookup glEntryPointLookup;

// Extensions that learning a context takes as absent whatever the context lists
// (space-separated; null: none): tests play a driver without them where Mesa cannot hide
// them. Read when a context is learnt.
extern const char* hiddenGlExtensions;

// ---- the platform layer: one file per platform (platform_linux.cpp, platform_windows.cpp,
// platform_web.cpp; files through POSIX in platform_posix_files.cpp for Linux and the web) ----

// The platform layer's part in GL, all the loader asks of a window system:
//  - which context is current, as a handle and the window system it came from;
//  - the address of a GL function for that context.
// The handle alone is no identity: a context made after another was destroyed may have its
// handle, and currentGlContext checks for that itself.

struct PlatformContext {
    const void* handle;       // null when no context is current
    const void* windowSystem; // any value that tells this platform's window systems apart
};

// The current GL context, whichever window system made it (GLX or EGL; WGL; WebGL).
PlatformContext platformCurrentContext();

// ---- per-thread state ----

// All the loader keeps for a thread, in one block: the message of its last failure, and the
// context it last learnt with what that context has.
struct ThreadState {
    const char* lastFailure;
    PlatformContext learntContext;
    GlContext learnt;
};

// The calling thread's block, zeroed at first: a thread_local (tga_failure.cpp), except on
// Windows (platform_windows.cpp), where mingw-w64's thread_local keeps its blocks through
// winpthreads, whose cleanup goes with a freed DLL: there a block in a Win32 thread-local
// slot, freed as its thread ends or as the library is unloaded. Null only when Windows has
// no memory or slot left for it.
ThreadState* threadState();

// The window system's own lookup for the current context (glXGetProcAddressARB or
// eglGetProcAddress, for the one whose context is current, else the symbol already in the
// process; wglGetProcAddress, else opengl32.dll's exports for GL 1.1): an address for any
// name it knows of, which need not mean the current context supports it. Any GL function,
// GL 1.1's included; null with no context current.
GlProc platformProcAddress(const char* name);

// Opens fileName for reading only when it is a regular file, without blocking on a FIFO or
// a device on the way, and gives the size the file system claims for it. Returns 0 for
// anything else, with *failure FILE_NOT_FOUND (no such file or folder, or not a regular
// file) or CANNOT_OPEN (it is there but cannot be opened).
int openRegularFile(const char* fileName, PlatformFile* file, std::int64_t* size, Failure* failure);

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
