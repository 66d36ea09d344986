// What a failed load does: one line on stdout, the record and file released, and a
// checkerboard in the bound texture so that it is never left without an image.
#include "texture/tga_internal.h"

#include <GL/glu.h>
#include <cstdio>

// The one place each message is spelled. Indexed by TgaError.
static const char* const errorTexts[TGA_ERR_COUNT] = {
    // fopen failed: missing or unreadable (a directory opens, and fails as too short)
    "File not found",
    // fewer than the 18 header bytes
    "Truncated header",
    // image types 1 and 9
    "8-bit colour no longer supported",
    // type 2 at a depth other than 24 or 32 bits
    "Unsupported RGB format",
    // type 3 or 11 without TGA_LUMINANCE or TGA_ALPHA
    "Must be LUMINANCE or ALPHA greyscale",
    // type 10 at a depth other than 24 or 32 bits
    "Unsupported compressed RGB format",
    // type 11 at a depth other than 8 bits
    "Unsupported compressed greyscale format",
    // any type but 1, 2, 3, 9, 10, 11
    "Unsupported image type",
    // width or height below 1, under 8 bits per pixel, or more bytes than 2^31 - 1
    "Invalid image size",
    // the pixel buffer could not be allocated
    "Out of memory",
};

const char* tgaErrorText(TgaError error) {
    return errorTexts[error];
}

void reportLoadError(TgaError error, const char* fileName, std::FILE* file, TgaImage* image) {
    std::printf("%s - %s\n", errorTexts[error], fileName);
    freeTgaImage(image);
    if (file != nullptr) {
        std::fclose(file);
    }
    makeFallbackTexture(image);
}

void buildCheckerboard(unsigned char* out) {
    for (int i = 0; i < FALLBACK_SIZE; ++i) {
        for (int j = 0; j < FALLBACK_SIZE; ++j) {
            out[i * FALLBACK_SIZE + j] = ((i ^ j) & 16) ? 0 : 255;
        }
    }
}

void makeFallbackTexture(TgaImage* image) {
    TgaHeader& header = image->header;
    header.imageType = 3;
    header.width = FALLBACK_SIZE;
    header.height = FALLBACK_SIZE;
    header.bitsPerPixel = 8;
    header.bytesPerPixel = 1;
    header.imageSize = header.width * header.height * header.bytesPerPixel;

    unsigned char checkerboard[FALLBACK_SIZE * FALLBACK_SIZE];
    buildCheckerboard(checkerboard);
    // The whole chain, not level 0 alone: under GL's default minification filter a
    // single level is incomplete and the texture would draw as if untextured. No
    // filter is set; the caller's choice stands.
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_LUMINANCE4, FALLBACK_SIZE, FALLBACK_SIZE, GL_LUMINANCE,
                      GL_UNSIGNED_BYTE, checkerboard);
    image->pixels = nullptr;
}
