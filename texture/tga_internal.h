// Private to the loader: the steps that its public operations are made of, shared
// between its source files, and the failure messages. Tests include it too.
#ifndef TGA_INTERNAL_H
#define TGA_INTERNAL_H

#include "texture/tga_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- failure report and fallback (tga_failure.cpp) ----

// Every way a load can fail. The text of each is in tga_failure.cpp, once.
enum TgaError {
    TGA_ERR_FILE_NOT_FOUND,
    TGA_ERR_TRUNCATED_HEADER,
    TGA_ERR_COLOUR_MAPPED,
    TGA_ERR_UNSUPPORTED_RGB,
    TGA_ERR_GREYSCALE_NEEDS_FLAG,
    TGA_ERR_UNSUPPORTED_COMPRESSED_RGB,
    TGA_ERR_UNSUPPORTED_COMPRESSED_GREY,
    TGA_ERR_UNSUPPORTED_TYPE,
    TGA_ERR_INVALID_SIZE,
    TGA_ERR_OUT_OF_MEMORY,
    TGA_ERR_COUNT
};

const char* tgaErrorText(TgaError error);

// Prints "<message> - <fileName>\n" on stdout, frees the record's pixels, closes
// `file` (may be null) and puts the fallback into the bound texture.
void reportLoadError(TgaError error, const char* fileName, std::FILE* file, TgaImage* image);

constexpr int FALLBACK_SIZE = 128;

// Fills out[FALLBACK_SIZE * FALLBACK_SIZE] with the checkerboard: 16-pixel squares,
// white (255) at the origin.
void buildCheckerboard(unsigned char* out);

// Sets the record's size fields to the checkerboard's and uploads it, with its
// mipmap chain, as GL_LUMINANCE4 into the bound texture. pixels is null on return.
void makeFallbackTexture(TgaImage* image);

// ---- reading (tga_read.cpp) ----

constexpr int TGA_HEADER_SIZE = 18;

// Decodes the 18 little-endian header bytes into the record and sets the derived
// fields. Returns 0 when the file holds fewer than 18 bytes.
int readTgaHeader(std::FILE* file, TgaImage* image);

// Allocates imageSize bytes into pixels and fills them from the file, with zeros
// where the file ends early.
// Returns 0 only when the buffer cannot be allocated.
int readTgaPixels(TgaImage* image, std::FILE* file);

// imageSize bytes, or null. Not zeroed: readTgaPixels zeroes what the file leaves.
unsigned char* allocPixelBuffer(TgaHeader header);

// Decodes run-length packets from the file until pixels holds imageSize bytes or the
// file ends; what the file does not hold stays zero.
void decodeRlePixels(TgaImage* image, std::FILE* file);

// ---- pixel kernels (tga_pixels.cpp), shared with the benchmark's floor ----

// Exchanges bytes 0 and 2 of every pixel below size: blue-green-red becomes red-green-blue.
void swapBlueRed(unsigned char* pixels, std::int32_t size, std::int32_t bytesPerPixel);

// Decodes run-length packets (1, 3 or 4 bytes a pixel) into pixels, colour as red-green-
// blue, until imageSize bytes are stored or the input ends, and returns the bytes stored.
// A packet that would run past imageSize is cut there; at the end of the input only the
// whole pixels it held are stored. Bytes from the returned position on are not defined.
std::int32_t decodeRleStream(unsigned char* pixels, std::int32_t imageSize,
                             std::int32_t bytesPerPixel, std::FILE* file);
std::int32_t decodeRleMemory(unsigned char* pixels, std::int32_t imageSize,
                             std::int32_t bytesPerPixel, const unsigned char* data,
                             std::size_t size);

// ---- GL entry points (gl_entry_points.cpp) ----

using GlProc = void (*)();
using GlProcLookup = GlProc (*)(const char* name);

// Returns the entry point only when the current context really provides it.
GlProc lookupGlEntryPoint(const char* name);

// What probeTextureCompression calls; tests point it at a GL that lacks a name.
extern GlProcLookup glEntryPointLookup;

#endif
