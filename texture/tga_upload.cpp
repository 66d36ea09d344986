// Turning a loaded image into a texture's image, in whichever context is current
// (compatibility or core profile), and the loader's entry points.
#include "tga_internal.h"

#include <cstdlib>
#include <cstring>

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
    case GL_LUMINANCE_ALPHA:
        return GL_LUMINANCE4_ALPHA4;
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
    case GL_LUMINANCE_ALPHA:
        return GL_COMPRESSED_LUMINANCE_ALPHA_ARB;
    default:
        return otherwise;
    }
}

// The sRGB formats of colour images in the context (compressed ones only where it has the
// generic compressed formats); 0 for greyscale or where it has none.
UploadFormat srgbFormat(const GlContext& gl, GLenum format, bool compress) {
    UploadFormat how = {0, format, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    if (!gl.srgb || (format != GL_RGB && format != GL_RGBA)) {
        return how;
    }
    const bool alpha = format == GL_RGBA;
    if (gl.srgbAsFormat) {
        how.internalFormat = alpha ? GL_SRGB_ALPHA : GL_SRGB;
        how.format = static_cast<GLenum>(how.internalFormat);
    } else if (compress) {
        how.internalFormat = alpha ? GL_COMPRESSED_SRGB_ALPHA : GL_COMPRESSED_SRGB;
    } else {
        how.internalFormat = alpha ? GL_SRGB8_ALPHA8 : GL_SRGB8;
    }
    return how;
}

bool isGreyscale(GLenum format) {
    return format == GL_LUMINANCE || format == GL_ALPHA || format == GL_LUMINANCE_ALPHA;
}

// What a shader samples from a texture of one or two channels: (g, g, g, 1) for luminance,
// (0, 0, 0, g) for alpha, (g, g, g, a) for luminance with alpha (grey in red, alpha in
// green), as the compatibility formats give.
UploadFormat greyscaleInRed(GLenum format, bool compress) {
    if (format == GL_LUMINANCE_ALPHA) {
        return UploadFormat{compress ? GL_COMPRESSED_RG : GL_RG8,
                            GL_RG,
                            GL_UNSIGNED_BYTE,
                            {GL_RED, GL_RED, GL_RED, GL_GREEN}};
    }
    const GLint internalFormat = compress ? GL_COMPRESSED_RED : GL_R8;
    if (format == GL_ALPHA) {
        return UploadFormat{
            internalFormat, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    }
    return UploadFormat{internalFormat, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
}

// OpenGL ES has no 4-bit formats but its 16-bit ones: GL_RGBA4 for RGBA, GL_RGB565 for RGB
// (there is no 4-bit RGB), taken from bytes in ES 3; ES 2 takes them only from pixels of 16
// bits with the internal format equal to the format, which the upload packs. Greyscale has
// none: it stays plain.
UploadFormat sixteenBitFormat(const GlContext& gl, GLenum format) {
    const GLint identity[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    UploadFormat how = {static_cast<GLint>(format), format, GL_UNSIGNED_BYTE, {}};
    std::memcpy(how.swizzle, identity, sizeof identity);
    if (format != GL_RGB && format != GL_RGBA) {
        return how;
    }
    if (gl.packedSixteenBit) {
        how.type = format == GL_RGB ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_SHORT_4_4_4_4;
    } else {
        how.internalFormat = format == GL_RGB ? GL_RGB565 : GL_RGBA4;
    }
    return how;
}

// A byte to a channel of `bits` bits, rounded to the nearest, as GL converts it.
unsigned toBits(unsigned char value, unsigned bits) {
    const unsigned top = (1u << bits) - 1;
    return (value * top + 127) / 255;
}

// Packs width x height pixels of 3 or 4 bytes into the 16-bit type of `how`.
void packSixteenBit(std::uint16_t* out, const unsigned char* pixels, std::size_t count,
                    GLenum type) {
    if (type == GL_UNSIGNED_SHORT_5_6_5) {
        for (std::size_t i = 0; i < count; ++i, pixels += 3) {
            out[i] = static_cast<std::uint16_t>(toBits(pixels[0], 5) << 11 |
                                                toBits(pixels[1], 6) << 5 | toBits(pixels[2], 5));
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        out[i] = static_cast<std::uint16_t>(toBits(pixels[0], 4) << 12 | toBits(pixels[1], 4) << 8 |
                                            toBits(pixels[2], 4) << 4 | toBits(pixels[3], 4));
    }
}

// A refused call leaves its error behind; takes every flag that is set.
GLenum takeGlErrors(const GlContext& gl) {
    GLenum first = GL_NO_ERROR;
    for (int i = 0; i < 8; ++i) { // some GLs keep one flag per kind of error
        const GLenum error = gl.f.getError();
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

int formatBytes(GLenum format) {
    switch (format) {
    case GL_RGBA:
    case GL_SRGB_ALPHA: // ES 2.0's sRGB formats
        return 4;
    case GL_RGB:
    case GL_SRGB:
        return 3;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
        return 2;
    default:
        return 1;
    }
}

// The formats the flags ask for, or the nearest the context has. A core profile has no
// luminance or alpha formats and no 4-bit or compressed ones of one channel but
// GL_COMPRESSED_RED: greyscale goes to the red channel, and the swizzle spreads it. OpenGL ES
// takes the unsized formats, which sample there as on desktop, and its 16-bit ones for
// TGA_4BIT; it has no generic compressed formats. TGA_COMPRESS asks the context's own
// record: one without compression does not turn it off in another.
UploadFormat chooseFormat(const GlContext& gl, GLenum format, std::uint32_t flags) {
    const bool compress = (flags & TGA_COMPRESS) && gl.compression;
    if (!gl.luminanceFormats && isGreyscale(format)) {
        return greyscaleInRed(format, compress);
    }
    if (flags & TGA_SRGB) { // no 4-bit sRGB formats: TGA_SRGB wins over TGA_4BIT
        const UploadFormat srgb = srgbFormat(gl, format, compress);
        if (srgb.internalFormat != 0) {
            return srgb;
        }
    }
    if (gl.es && (flags & TGA_4BIT)) {
        return sixteenBitFormat(gl, format);
    }
    GLint internalFormat = static_cast<GLint>(format);
    if (flags & TGA_4BIT) {
        internalFormat = fourBitFormat(format);
    }
    if (compress) {
        internalFormat = compressedFormat(format, internalFormat);
    }
    // The identity: a swizzle left by an earlier image in this texture must not tint this one.
    return UploadFormat{
        internalFormat, format, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
}

int uploadLevel(const GlContext& gl, const UploadFormat& how, int level, int width, int height,
                const unsigned char* pixels) {
    if (how.type == GL_UNSIGNED_BYTE) {
        gl.f.texImage2D(GL_TEXTURE_2D, level, how.internalFormat, width, height, 0, how.format,
                        GL_UNSIGNED_BYTE, pixels);
        return 1;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto* packed = static_cast<std::uint16_t*>(std::malloc(count * sizeof(std::uint16_t)));
    if (packed == nullptr) {
        return 0;
    }
    packSixteenBit(packed, pixels, count, how.type);
    gl.f.texImage2D(GL_TEXTURE_2D, level, how.internalFormat, width, height, 0, how.format,
                    how.type, packed);
    std::free(packed);
    return 1;
}

UnpackState beginTightUnpack(const GlContext& gl) {
    UnpackState saved = {};
    const auto& f = gl.f;
    // Our buffers are tightly packed. A row length or skip left by other code would make GL
    // read past them, and alignment 4 reads past an RGB image whose rows are not a multiple
    // of 4 bytes. Only the names the context has: asking for another is an error.
    f.getIntegerv(GL_UNPACK_ALIGNMENT, &saved.alignment);
    f.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (gl.unpackSubimage) {
        f.getIntegerv(GL_UNPACK_ROW_LENGTH, &saved.rowLength);
        f.getIntegerv(GL_UNPACK_SKIP_ROWS, &saved.skipRows);
        f.getIntegerv(GL_UNPACK_SKIP_PIXELS, &saved.skipPixels);
        f.pixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        f.pixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        f.pixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    }
    if (gl.unpackByteOrder) {
        f.getIntegerv(GL_UNPACK_SWAP_BYTES, &saved.swapBytes);
        f.getIntegerv(GL_UNPACK_LSB_FIRST, &saved.lsbFirst);
        f.pixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        f.pixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    }
    if (f.bindBuffer != nullptr) {
        f.getIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &saved.unpackBuffer);
        if (saved.unpackBuffer != 0) {
            f.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
    }
    return saved;
}

void endTightUnpack(const GlContext& gl, const UnpackState& saved) {
    const auto& f = gl.f;
    f.pixelStorei(GL_UNPACK_ALIGNMENT, saved.alignment);
    if (gl.unpackSubimage) {
        f.pixelStorei(GL_UNPACK_ROW_LENGTH, saved.rowLength);
        f.pixelStorei(GL_UNPACK_SKIP_ROWS, saved.skipRows);
        f.pixelStorei(GL_UNPACK_SKIP_PIXELS, saved.skipPixels);
    }
    if (gl.unpackByteOrder) {
        f.pixelStorei(GL_UNPACK_SWAP_BYTES, saved.swapBytes);
        f.pixelStorei(GL_UNPACK_LSB_FIRST, saved.lsbFirst);
    }
    if (f.bindBuffer != nullptr && saved.unpackBuffer != 0) {
        f.bindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(saved.unpackBuffer));
    }
}

namespace {

bool isPowerOfTwo(int side) {
    return (side & (side - 1)) == 0;
}

// A texture of one level under a filter that uses mipmaps is incomplete and samples black:
// the filter becomes the one within a level that it names, nearest or linear. A program's
// own non-mipmap filter stays, and glGenerateMipmap with a mipmap filter set later works.
// ES 2.0 samples a size that is not a power of two only clamped to the edge.
void sampleWithoutMipmaps(const GlContext& gl, int width, int height) {
    GLint filter = 0;
    gl.f.getTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    if (filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_NEAREST_MIPMAP_LINEAR) {
        gl.f.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    } else if (filter == GL_LINEAR_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_LINEAR) {
        gl.f.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    if (gl.es && !gl.nonPowerOfTwo && !(isPowerOfTwo(width) && isPowerOfTwo(height))) {
        gl.f.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.f.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
}

// How the chain of an image is made under the flags: in linear light for sRGB colour
// (whatever format the context gives it: the bytes are sRGB), and from the image's own size
// where the context takes it.
unsigned chainOptions(const GlContext& gl, const TgaHeader& header, std::uint32_t flags) {
    unsigned options = 0;
    if ((flags & TGA_SRGB) && !isGreyscale(header.format)) {
        options |= CHAIN_LINEAR_LIGHT;
    }
    if ((flags & TGA_KEEP_SIZE) && gl.nonPowerOfTwo && header.width <= gl.maxTextureSize &&
        header.height <= gl.maxTextureSize) {
        options |= CHAIN_OWN_SIZE;
    }
    return options;
}

} // namespace

int uploadLevels(const GlContext& gl, const UploadFormat& how, int width, int height,
                 const unsigned char* pixels, bool mipmaps, unsigned chain) {
    // A size the GL cannot take is known without asking it (which would report an error
    // to a debug context's callback). The mipmap chain scales down to what it takes.
    if (!mipmaps && (width > gl.maxTextureSize || height > gl.maxTextureSize)) {
        return 0;
    }
    if (gl.swizzleRgba) {
        gl.f.texParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, how.swizzle);
    } else if (gl.swizzleChannels) {
        const GLenum channels[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G,
                                    GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
        for (int i = 0; i < 4; ++i) {
            gl.f.texParameteri(GL_TEXTURE_2D, channels[i], how.swizzle[i]);
        }
    }
    // An error the caller left pending would pass for ours: taken first.
    takeGlErrors(gl);
    const UnpackState saved = beginTightUnpack(gl);
    int built = 0;
    if (mipmaps) {
        built = uploadMipmaps(gl, how, pixels, width, height, formatBytes(how.format), chain);
    } else {
        built = uploadLevel(gl, how, 0, width, height, pixels);
        sampleWithoutMipmaps(gl, width, height);
    }
    endTightUnpack(gl, saved);
    // GL_OUT_OF_MEMORY, or anything else the GL would not take.
    return takeGlErrors(gl) == GL_NO_ERROR && built;
}

void uploadImage(const GlContext* gl, TgaImage* image, std::uint32_t flags, const char* name) {
    if (image == nullptr || image->pixels == nullptr || gl == nullptr) {
        return; // nothing to read, or no GL to take it: either would crash inside GL
    }
    const TgaHeader& header = image->header;
    const UploadFormat how = chooseFormat(*gl, header.format, flags);
    if (!uploadLevels(*gl, how, header.width, header.height, image->pixels,
                      !(flags & TGA_NO_MIPMAPS), chainOptions(*gl, header, flags))) {
        // The record keeps its pixels: only the GL's copy is missing.
        reportFailure(UPLOAD_FAILED, name != nullptr ? name : "(uploadTexture)");
        uploadFallbackTexture();
        return;
    }
    clearLoadError();
}

void uploadAndRelease(TgaImage* image, std::uint32_t flags, const char* name) {
    if (!(flags & TGA_NO_UPLOAD)) {
        // No context, no texture to load into: said as any failure is, and the record
        // keeps what was read, as after a refused upload.
        const GlContext* gl = currentGlContext();
        if (gl == nullptr) {
            reportFailure(NO_CONTEXT, name);
        } else {
            uploadImage(gl, image, flags, name);
        }
    }
    if (flags & TGA_FREE) {
        freeTgaImage(image);
    }
}

} // namespace tga

void uploadTexture(TgaImage* image, uint32_t flags) {
    tga::uploadImage(tga::currentGlContext(), image, flags, nullptr);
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
    const tga::GlContext* gl = tga::currentGlContext();
    if (gl == nullptr) {
        tga::reportFailure(tga::NO_CONTEXT, fileName);
        return 0;
    }
    GLuint name = 0;
    gl->f.genTextures(1, &name);
    gl->f.bindTexture(GL_TEXTURE_2D, name);
    TgaImage image = {};
    if (loadTga(fileName, &image, flags & ~static_cast<uint32_t>(TGA_NO_UPLOAD))) {
        tga::uploadImage(gl, &image, flags, fileName);
        freeTgaImage(&image);
    }
    return name;
}

void setTextureParameters(GLint minFilter, GLint magFilter, GLenum envMode) {
    const tga::GlContext* gl = tga::currentGlContext();
    if (gl == nullptr) {
        return;
    }
    gl->f.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    gl->f.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    // The texture environment went with the fixed-function pipeline: a shader does its work.
    if (gl->textureEnvironment) {
        gl->f.texEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(envMode));
    }
}
