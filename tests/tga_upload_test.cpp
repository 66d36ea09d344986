// What the GL holds after an upload, for each load option: what a shader samples from it,
// the mipmap chain, and in a compatibility context the internal format of level 0; then the
// entry points loadTexture, loadNewTexture and setTextureParameters; then uploads and the
// fallback under pixel-store state that other code left behind, and uploads the GL refuses.
// The suite runs in each kind of context (tests/CMakeLists.txt).
#include "tests/support/gl_context.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_reference.h"
#include "tests/support/texture_state.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// 4 x 4 images in each of the four pixel formats, every byte different.
struct Source {
    const char* name;
    int imageType;
    int bitsPerPixel;
    std::uint32_t loadFlags; // the greyscale flag it needs
    GLenum format;
    int bytesPerPixel;
};

const Source RGB = {"rgb", 2, 24, 0, GL_RGB, 3};
const Source RGBA = {"rgba", 10, 32, 0, GL_RGBA, 4};
const Source LUMINANCE = {"luminance", 3, 8, TGA_LUMINANCE, GL_LUMINANCE, 1};
const Source ALPHA = {"alpha", 11, 8, TGA_ALPHA, GL_ALPHA, 1};
const Source LUMINANCE_ALPHA = {"luminance_alpha", 11, 16, TGA_ANY_KIND, GL_LUMINANCE_ALPHA, 2};

Bytes filePixels(int count) {
    Bytes out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(7 + 11 * i);
    }
    return out;
}

// The file for a Source: uncompressed types as is, run-length ones as raw packets of 4.
Bytes sourceFile(const Source& source, int width, int height) {
    const int bytes = width * height * source.bytesPerPixel;
    const Bytes pixels = filePixels(bytes);
    Bytes out = tgaHeader(source.imageType, width, height, source.bitsPerPixel);
    if (source.imageType == 2 || source.imageType == 3) {
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
    const int packetBytes = 4 * source.bytesPerPixel;
    for (int at = 0; at < bytes; at += packetBytes) {
        out.push_back(3); // raw, 4 pixels
        out.insert(out.end(), pixels.begin() + at, pixels.begin() + at + packetBytes);
    }
    return out;
}

// The bytes the loader must hold for sourceFile: blue and red exchanged.
Bytes sourcePixels(const Source& source, int width, int height) {
    return referenceExchanged(filePixels(width * height * source.bytesPerPixel),
                              source.bytesPerPixel);
}

class Upload : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ensureTestGlContext(), 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        texture = bindNewTexture();
    }
    void TearDown() override { glDeleteTextures(1, &texture); }

    // loadTexture of a Source into the fixture's texture; returns what it printed.
    std::string load(const Source& source, std::uint32_t flags, int width = 4, int height = 4) {
        TempFile file(sourceFile(source, width, height));
        return captureStdout([&] { loadTexture(file.path(), &image, source.loadFlags | flags); });
    }

    GLuint texture = 0;
    TgaImage image = {};
};

// What a level must be stored as. A compressed request is held to what every GL promises
// for one: a compressed level with a size, in whichever format the driver picks.
enum class Stored {
    AS_REQUESTED, // uncompressed, internalFormat as given
    COMPRESSED,   // GL_TEXTURE_COMPRESSED, a compressed size above 0
    // A GL may keep a generic compressed format uncompressed (Mesa does with alpha); then it
    // must not be the 4-bit format, which the compressed request replaces.
    COMPRESSED_OR_NOT_4BIT,
};

struct FormatCase {
    const Source* source;
    std::uint32_t flags;
    Stored stored;
    GLint internalFormat; // for AS_REQUESTED: level 0 as the GL reports it
};

void PrintTo(const FormatCase& row, std::ostream* out) {
    *out << row.source->name << " flags 0x" << std::hex << row.flags;
}

class UploadFormat : public Upload, public ::testing::WithParamInterface<FormatCase> {};

const FormatCase formatCases[] = {
    {&RGB, 0, Stored::AS_REQUESTED, GL_RGB},
    {&RGBA, 0, Stored::AS_REQUESTED, GL_RGBA},
    {&LUMINANCE, 0, Stored::AS_REQUESTED, GL_LUMINANCE},
    {&ALPHA, 0, Stored::AS_REQUESTED, GL_ALPHA},
    {&RGB, TGA_4BIT, Stored::AS_REQUESTED, GL_RGB4},
    {&RGBA, TGA_4BIT, Stored::AS_REQUESTED, GL_RGBA4},
    {&LUMINANCE, TGA_4BIT, Stored::AS_REQUESTED, GL_LUMINANCE4},
    {&ALPHA, TGA_4BIT, Stored::AS_REQUESTED, GL_ALPHA4},
    {&RGB, TGA_COMPRESS, Stored::COMPRESSED, 0},
    {&RGBA, TGA_COMPRESS, Stored::COMPRESSED, 0},
    {&LUMINANCE, TGA_COMPRESS, Stored::COMPRESSED, 0},
    {&ALPHA, TGA_COMPRESS, Stored::COMPRESSED_OR_NOT_4BIT, 0},
    {&RGB, TGA_4BIT | TGA_COMPRESS, Stored::COMPRESSED, 0},
    {&RGBA, TGA_4BIT | TGA_COMPRESS, Stored::COMPRESSED, 0},
    {&LUMINANCE, TGA_4BIT | TGA_COMPRESS, Stored::COMPRESSED, 0},
    {&ALPHA, TGA_4BIT | TGA_COMPRESS, Stored::COMPRESSED_OR_NOT_4BIT, 0},
    {&LUMINANCE_ALPHA, 0, Stored::AS_REQUESTED, GL_LUMINANCE_ALPHA},
    {&LUMINANCE_ALPHA, TGA_4BIT, Stored::AS_REQUESTED, GL_LUMINANCE4_ALPHA4},
    {&LUMINANCE_ALPHA, TGA_COMPRESS, Stored::COMPRESSED_OR_NOT_4BIT, 0},
};

// What OpenGL ES 3 holds for a request: the plain format, or its 16-bit one for TGA_4BIT
// colour (GL_RGB565 for RGB, which has no 4-bit format there; GL_RGBA4).
GLint esInternalFormat(const Source& source, std::uint32_t flags) {
    if (testGlContextEsVersion() == 2) { // the 16-bit pixel types, the format unsized
        return static_cast<GLint>(source.format);
    }
    if ((flags & TGA_4BIT) && source.format == GL_RGB) {
        return GL_RGB565;
    }
    if ((flags & TGA_4BIT) && source.format == GL_RGBA) {
        return GL_RGBA4;
    }
    return static_cast<GLint>(source.format);
}

GLint compressedSize(int level) {
    GLint size = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    return size;
}

// Checks (as GoogleTest expectations) that a level of the bound texture is stored as the
// row says. A core profile has no greyscale formats: there the request is judged by what a
// shader samples, and by whether it is compressed.
void expectStored(const FormatCase& row, int level) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    const TextureLevel info = boundLevel(level);
    if (testGlContextIsCore() && row.source->bytesPerPixel <= 2) {
        EXPECT_EQ(info.compressed, row.stored == Stored::AS_REQUESTED ? 0 : 1);
        return;
    }
    if (testGlContextEsVersion() != 0) {
        // ES: no compressed generic formats, no 4-bit greyscale; its 16-bit colour formats.
        EXPECT_EQ(info.compressed, 0);
        EXPECT_EQ(info.internalFormat, esInternalFormat(*row.source, row.flags));
        return;
    }
    switch (row.stored) {
    case Stored::AS_REQUESTED:
        EXPECT_EQ(info.internalFormat, row.internalFormat);
        EXPECT_EQ(info.compressed, 0);
        break;
    case Stored::COMPRESSED:
        EXPECT_EQ(info.compressed, 1);
        EXPECT_GT(compressedSize(level), 0);
        break;
    case Stored::COMPRESSED_OR_NOT_4BIT:
        if (info.compressed) {
            EXPECT_GT(compressedSize(level), 0);
        } else {
            EXPECT_NE(info.internalFormat, static_cast<GLint>(GL_ALPHA4));
            EXPECT_NE(info.internalFormat, static_cast<GLint>(GL_LUMINANCE4_ALPHA4));
        }
        break;
    }
}

// Checks (as GoogleTest expectations) that the samples of a level are what the compatibility
// formats give for `pixels`, as near as the row's format keeps them: exact for the plain
// formats, within a 4-bit step for TGA_4BIT, and for the lossy compressed formats, right
// in the channels that are constant or repeated (a grey sample is grey, an RGB one opaque).
void expectSamples(const FormatCase& row, const Bytes& pixels, const Bytes& samples) {
    const Bytes expected = expectedSamples(row.source->format, pixels);
    ASSERT_EQ(samples.size(), expected.size());
    const bool compressed = (row.flags & TGA_COMPRESS) && testGlContextEsVersion() == 0;
    const int tolerance = compressed ? 255 : (row.flags & TGA_4BIT) ? 17 : 0;
    for (std::size_t i = 0; i < samples.size(); i += 4) {
        SCOPED_TRACE(::testing::Message() << "texel " << i / 4);
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(samples[i + c], expected[i + c], tolerance) << "channel " << c;
        }
        switch (row.source->format) {
        case GL_RGB:
            EXPECT_EQ(samples[i + 3], 255);
            break;
        case GL_LUMINANCE:
            EXPECT_EQ(samples[i + 1], samples[i]);
            EXPECT_EQ(samples[i + 2], samples[i]);
            EXPECT_EQ(samples[i + 3], 255);
            break;
        case GL_ALPHA:
            EXPECT_EQ(samples[i] + samples[i + 1] + samples[i + 2], 0);
            break;
        case GL_LUMINANCE_ALPHA:
            EXPECT_EQ(samples[i + 1], samples[i]);
            EXPECT_EQ(samples[i + 2], samples[i]);
            break;
        }
    }
    // A grey channel compressed on its own keeps its values near (RGTC: 8 steps a block).
    if (compressed && row.source->bytesPerPixel == 1) {
        const std::size_t channel = row.source->format == GL_ALPHA ? 3 : 0;
        for (std::size_t i = channel; i < samples.size(); i += 4) {
            EXPECT_NEAR(samples[i], expected[i], 24) << "texel " << i / 4;
        }
    }
}

TEST_P(UploadFormat, MipmapChainInTheChosenInternalFormat) {
    const FormatCase& row = GetParam();
    if (testGlContextEsVersion() == 0) { // ES has no generic compression: off from the start
        ASSERT_EQ(compressionAvailable, 1);
    }
    EXPECT_EQ(load(*row.source, row.flags), "");
    ASSERT_EQ(boundLevelCount(), 3); // 4 x 4, 2 x 2, 1 x 1
    for (int level = 0; level < 3; ++level) {
        const TextureLevel info = boundLevel(level);
        EXPECT_EQ(info.width, 4 >> level);
        EXPECT_EQ(info.height, 4 >> level);
        expectStored(row, level);
    }
    expectSamples(row, sourcePixels(*row.source, 4, 4), sampledLevel(0));
    freeTgaImage(&image);
}

TEST_P(UploadFormat, LevelZeroOnlyWithNoMipmaps) {
    const FormatCase& row = GetParam();
    EXPECT_EQ(load(*row.source, row.flags | TGA_NO_MIPMAPS), "");
    EXPECT_EQ(boundLevelCount(), 1);
    const TextureLevel info = boundLevel(0);
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.height, 4);
    expectStored(row, 0);
    expectSamples(row, sourcePixels(*row.source, 4, 4), sampledLevel(0));
    freeTgaImage(&image);
}

INSTANTIATE_TEST_SUITE_P(Options, UploadFormat, ::testing::ValuesIn(formatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& row) {
                             std::string name = row.param.source->name;
                             if (row.param.flags & TGA_4BIT) {
                                 name += "_4bit";
                             }
                             if (row.param.flags & TGA_COMPRESS) {
                                 name += "_compress";
                             }
                             return name;
                         });

// Mipmapped, and level 0 only.
const std::uint32_t mipmapOptions[] = {0, TGA_NO_MIPMAPS};

// Plain formats keep every byte: level 0 samples as the record's bytes in its format. One
// texture is loaded in turn with each format: what the last image samples as owes nothing
// to the one before (a greyscale swizzle must not stay to tint a colour image).
// Whatever swizzle the texture held (another image's, or one the caller set), each image
// samples as itself: colour after greyscale and back, in every context.
TEST_F(Upload, EachImageSamplesAsItselfWhateverTheTextureHeldBefore) {
    GLint version = 0;
    if (testGlContextEsVersion() != 2) { // ES 2.0: neither the name nor a swizzle
        glGetIntegerv(GL_MAJOR_VERSION, &version);
        glGetError(); // GL 2.1 has no GL_MAJOR_VERSION: then no swizzle either
    }
    if (version >= 3) {
        const GLenum channels[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G,
                                    GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
        const GLint odd[4] = {GL_BLUE, GL_ALPHA, GL_ZERO, GL_RED};
        for (int i = 0; i < 4; ++i) {
            glTexParameteri(GL_TEXTURE_2D, channels[i], odd[i]);
        }
    }
    const Source* order[] = {&LUMINANCE, &RGB, &ALPHA,           &RGBA,     &LUMINANCE_ALPHA, &RGB,
                             &ALPHA,     &RGB, &LUMINANCE_ALPHA, &LUMINANCE};
    for (const Source* source : order) {
        for (std::uint32_t flags : mipmapOptions) {
            SCOPED_TRACE(std::string(source->name) + (flags ? " level 0 only" : " mipmapped"));
            EXPECT_EQ(load(*source, flags), "");
            EXPECT_EQ(sampledLevel(0),
                      expectedSamples(source->format, sourcePixels(*source, 4, 4)));
            freeTgaImage(&image);
        }
    }
}

// 3 x 2 RGB: 9-byte rows, read whole only at unpack alignment 1.
TEST_F(Upload, WidthNotAMultipleOf4AtLevelZeroKeepsItsSize) {
    EXPECT_EQ(load(RGB, TGA_NO_MIPMAPS, 3, 2), "");
    const TextureLevel info = boundLevel(0);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(sampledLevel(0), expectedSamples(GL_RGB, sourcePixels(RGB, 3, 2)));
    freeTgaImage(&image);
}

// The mipmap chain (the loader's own, built as GLU builds one) scales a size that is not a
// power of two to the nearest one first.
TEST_F(Upload, WidthNotAPowerOf2IsScaledForTheMipmapChain) {
    EXPECT_EQ(load(RGB, 0, 3, 2), "");
    EXPECT_EQ(boundLevel(0).width, 4);
    EXPECT_EQ(boundLevel(0).height, 2);
    EXPECT_EQ(boundLevelCount(), 3);
    freeTgaImage(&image);
}

TEST_F(Upload, NoUploadLeavesTheTextureAndKeepsTheBytes) {
    const unsigned char marker[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, marker);
    EXPECT_EQ(load(RGB, TGA_NO_UPLOAD), "");
    EXPECT_EQ(boundLevel(0).width, 1);
    EXPECT_EQ(boundLevelBytes(0, GL_RGBA, 4), (Bytes{1, 2, 3, 4}));
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.header.format, static_cast<GLenum>(GL_RGB));
    EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize), sourcePixels(RGB, 4, 4));
    freeTgaImage(&image);
}

TEST_F(Upload, NoUploadWithFreeReadsAndReleases) {
    EXPECT_EQ(load(RGBA, TGA_NO_UPLOAD | TGA_FREE), "");
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.header.imageSize, 64); // it was read
    EXPECT_EQ(boundLevel(0).width, 0);
}

TEST_F(Upload, FreeReleasesAfterTheUpload) {
    EXPECT_EQ(load(RGBA, TGA_FREE), "");
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(boundLevelBytes(0, GL_RGBA, 4), sourcePixels(RGBA, 4, 4));
}

TEST_F(Upload, RecordWithoutPixelsUploadsNothing) {
    EXPECT_EQ(load(RGB, 0), "");
    freeTgaImage(&image);
    bindNewTexture();
    uploadTexture(&image, 0);
    uploadTexture(&image, TGA_NO_MIPMAPS);
    EXPECT_EQ(boundLevel(0).width, 0);
}

TEST_F(Upload, FailedLoadUploadsOnlyTheFallback) {
    TgaImage record = {};
    const std::string printed = captureStdout(
        [&] { loadTexture("missing.tga", &record, TGA_4BIT | TGA_COMPRESS | TGA_NO_MIPMAPS); });
    EXPECT_EQ(printed, "File not found - missing.tga\n");
    EXPECT_EQ(record.pixels, nullptr);
    EXPECT_EQ(boundTextureIsFallback(), 1);
}

// loadNewTexture uploads and frees whatever TGA_NO_UPLOAD and TGA_FREE say.
TEST_F(Upload, NewTextureFromAGoodFile) {
    TempFile file(sourceFile(RGB, 4, 4));
    GLuint name = 0;
    const std::string printed =
        captureStdout([&] { name = loadNewTexture(file.path(), TGA_NO_UPLOAD | TGA_4BIT); });
    EXPECT_EQ(printed, "");
    ASSERT_NE(name, 0u);
    EXPECT_NE(name, texture);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name);
    const GLint es = testGlContextEsVersion() == 2 ? GL_RGB : GL_RGB565; // 2.0: 5_6_5 pixels
    EXPECT_EQ(boundLevel(0).internalFormat, testGlContextEsVersion() != 0 ? es : GL_RGB4);
    EXPECT_EQ(boundLevelCount(), 3);
    glDeleteTextures(1, &name);
}

TEST_F(Upload, NewTextureFromAMissingFileHoldsTheFallback) {
    GLuint name = 0;
    const std::string printed = captureStdout([&] { name = loadNewTexture("gone.tga", 0); });
    EXPECT_EQ(printed, "File not found - gone.tga\n");
    ASSERT_NE(name, 0u);
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name);
    EXPECT_EQ(boundTextureIsFallback(), 1);
    glDeleteTextures(1, &name);
}

// The filters in every context; the texture environment where there is one (a core
// profile has none, and asking for it would be an error there).
TEST_F(Upload, TextureParametersReadBack) {
    const struct {
        GLint minFilter, magFilter;
        GLenum envMode;
    } settings[] = {{GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_REPLACE},
                    {GL_NEAREST, GL_LINEAR, GL_DECAL}};
    for (const auto& setting : settings) {
        setTextureParameters(setting.minFilter, setting.magFilter, setting.envMode);
        EXPECT_EQ(boundTexParameter(GL_TEXTURE_MIN_FILTER), setting.minFilter);
        EXPECT_EQ(boundTexParameter(GL_TEXTURE_MAG_FILTER), setting.magFilter);
        if (!testGlContextIsCore() && testGlContextEsVersion() == 0) {
            GLint mode = 0;
            glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
            EXPECT_EQ(mode, static_cast<GLint>(setting.envMode));
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// ---- pixel-store state that other code left behind ----

// Everything glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT) saves, with GL's initial values.
struct PixelStoreValue {
    const char* name;
    GLenum id;
    GLint initial;
};

// Names OpenGL ES 3 lacks: byte order, and the packing of 3-D images (asking for them is an
// error there).
bool desktopOnly(GLenum id) {
    return id == GL_UNPACK_SWAP_BYTES || id == GL_UNPACK_LSB_FIRST || id == GL_PACK_SWAP_BYTES ||
           id == GL_PACK_LSB_FIRST || id == GL_PACK_IMAGE_HEIGHT || id == GL_PACK_SKIP_IMAGES;
}

// OpenGL ES 2.0 has the alignments alone, and the unpack row length and skips with
// GL_EXT_unpack_subimage.
bool inEs2(GLenum id) {
    if (id == GL_UNPACK_ALIGNMENT || id == GL_PACK_ALIGNMENT) {
        return true;
    }
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool subimage = list != nullptr && std::strstr(list, "GL_EXT_unpack_subimage") != nullptr;
    return subimage &&
           (id == GL_UNPACK_ROW_LENGTH || id == GL_UNPACK_SKIP_ROWS || id == GL_UNPACK_SKIP_PIXELS);
}

bool contextHas(GLenum id) {
    if (testGlContextEsVersion() == 2) {
        return inEs2(id);
    }
    return testGlContextEsVersion() == 0 || !desktopOnly(id);
}

#define PIXEL_STORE_VALUE(id, initial)                                                             \
    { #id, id, initial }
const PixelStoreValue pixelStoreValues[] = {
    PIXEL_STORE_VALUE(GL_UNPACK_SWAP_BYTES, GL_FALSE),
    PIXEL_STORE_VALUE(GL_UNPACK_LSB_FIRST, GL_FALSE),
    PIXEL_STORE_VALUE(GL_UNPACK_ROW_LENGTH, 0),
    PIXEL_STORE_VALUE(GL_UNPACK_SKIP_ROWS, 0),
    PIXEL_STORE_VALUE(GL_UNPACK_SKIP_PIXELS, 0),
    PIXEL_STORE_VALUE(GL_UNPACK_ALIGNMENT, 4),
    PIXEL_STORE_VALUE(GL_UNPACK_IMAGE_HEIGHT, 0),
    PIXEL_STORE_VALUE(GL_UNPACK_SKIP_IMAGES, 0),
    PIXEL_STORE_VALUE(GL_PACK_SWAP_BYTES, GL_FALSE),
    PIXEL_STORE_VALUE(GL_PACK_LSB_FIRST, GL_FALSE),
    PIXEL_STORE_VALUE(GL_PACK_ROW_LENGTH, 0),
    PIXEL_STORE_VALUE(GL_PACK_SKIP_ROWS, 0),
    PIXEL_STORE_VALUE(GL_PACK_SKIP_PIXELS, 0),
    PIXEL_STORE_VALUE(GL_PACK_ALIGNMENT, 4),
    PIXEL_STORE_VALUE(GL_PACK_IMAGE_HEIGHT, 0),
    PIXEL_STORE_VALUE(GL_PACK_SKIP_IMAGES, 0),
};
#undef PIXEL_STORE_VALUE

// The pixel-store state by name, and how deep the client attribute stack is where there is
// one: an upload must leave both as it found them.
using PixelStore = std::vector<std::pair<std::string, GLint>>;

PixelStore pixelStore() {
    PixelStore out;
    for (const PixelStoreValue& value : pixelStoreValues) {
        if (!contextHas(value.id)) {
            continue;
        }
        GLint now = -1;
        glGetIntegerv(value.id, &now);
        out.emplace_back(value.name, now);
    }
    if (!testGlContextIsCore() && testGlContextEsVersion() == 0) {
        GLint depth = -1;
        glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
        out.emplace_back("GL_CLIENT_ATTRIB_STACK_DEPTH", depth);
    }
    return out;
}

// GL's initial state, but rows packed tightly both ways: how the reference uploads and
// every read-back run.
void tightPixelStore() {
    for (const PixelStoreValue& value : pixelStoreValues) {
        if (contextHas(value.id)) {
            glPixelStorei(value.id, value.initial);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

struct StoreSetting {
    GLenum id;
    GLint value;
};

struct StoreCase {
    const char* name;
    std::vector<StoreSetting> settings;
};

// Each alone, then all at once. Row length and skips would have GL read past our tightly
// packed buffers; alignment 4 and 8 pad the 3-pixel RGB rows (9 bytes). Byte order does
// nothing to byte-sized components, but it too must come back as it was.
const StoreCase storeCases[] = {
    {"row_length_256", {{GL_UNPACK_ROW_LENGTH, 256}}},
    {"skip_rows_3", {{GL_UNPACK_SKIP_ROWS, 3}}},
    {"skip_pixels_5", {{GL_UNPACK_SKIP_PIXELS, 5}}},
    {"alignment_4", {{GL_UNPACK_ALIGNMENT, 4}}},
    {"alignment_8", {{GL_UNPACK_ALIGNMENT, 8}}},
    {"swap_bytes", {{GL_UNPACK_SWAP_BYTES, GL_TRUE}, {GL_UNPACK_LSB_FIRST, GL_TRUE}}},
    // Every name a value no other has (the two flags each set without the other), so that
    // one put back into another's place shows.
    {"each_its_own_value_swap",
     {{GL_UNPACK_ROW_LENGTH, 256},
      {GL_UNPACK_SKIP_ROWS, 3},
      {GL_UNPACK_SKIP_PIXELS, 5},
      {GL_UNPACK_ALIGNMENT, 8},
      {GL_UNPACK_SWAP_BYTES, GL_TRUE},
      {GL_UNPACK_IMAGE_HEIGHT, 7},
      {GL_UNPACK_SKIP_IMAGES, 2}}},
    {"each_its_own_value_lsb",
     {{GL_UNPACK_ROW_LENGTH, 11},
      {GL_UNPACK_SKIP_ROWS, 6},
      {GL_UNPACK_SKIP_PIXELS, 9},
      {GL_UNPACK_ALIGNMENT, 2},
      {GL_UNPACK_LSB_FIRST, GL_TRUE}}},
    {"all_at_once",
     {{GL_UNPACK_ROW_LENGTH, 256},
      {GL_UNPACK_SKIP_ROWS, 3},
      {GL_UNPACK_SKIP_PIXELS, 5},
      {GL_UNPACK_ALIGNMENT, 8},
      {GL_UNPACK_SWAP_BYTES, GL_TRUE},
      {GL_UNPACK_LSB_FIRST, GL_TRUE},
      {GL_UNPACK_IMAGE_HEIGHT, 7},
      {GL_UNPACK_SKIP_IMAGES, 2},
      {GL_PACK_ROW_LENGTH, 300},
      {GL_PACK_ALIGNMENT, 2}}},
};

void PrintTo(const StoreCase& row, std::ostream* out) {
    *out << row.name;
}

class UploadUnderPixelStore : public Upload, public ::testing::WithParamInterface<StoreCase> {
  protected:
    void TearDown() override {
        tightPixelStore(); // the next test starts from the fixture's state
        Upload::TearDown();
    }

    void leaveOtherCodesState() {
        for (const StoreSetting& setting : GetParam().settings) {
            if (contextHas(setting.id)) {
                glPixelStorei(setting.id, setting.value);
            }
        }
    }
};

// A 16 x 16 RGBA image (a power of two: GLU keeps level 0 as it is) and a 3 x 2 RGB one
// (9-byte rows; GLU scales it to 4 x 2 for the chain), each mipmapped and level 0 only.
// The record is made here, not read from a file, so that its bytes end against a page
// nobody may touch: a GL that reads past the image faults there and then, in every build
// (AddressSanitizer would not see it: Mesa is not instrumented).
TEST_P(UploadUnderPixelStore, UploadReadsTheImageTightlyAndRestoresTheState) {
    const struct {
        const Source* source;
        int width, height;
    } images[] = {{&RGBA, 16, 16}, {&RGB, 3, 2}};
    for (const auto& shape : images) {
        for (std::uint32_t flags : mipmapOptions) {
            const Source& source = *shape.source;
            SCOPED_TRACE(::testing::Message()
                         << source.name << " " << shape.width << " x " << shape.height
                         << (flags ? " level 0" : " mipmapped"));
            const Bytes pixels = sourcePixels(source, shape.width, shape.height);
            const GuardedBuffer guarded(pixels);
            ASSERT_NE(guarded.data(), nullptr);
            TgaImage record = {};
            record.header.imageType = 2;
            record.header.width = static_cast<std::int16_t>(shape.width);
            record.header.height = static_cast<std::int16_t>(shape.height);
            record.header.bitsPerPixel = static_cast<std::uint8_t>(source.bitsPerPixel);
            record.header.bytesPerPixel = source.bytesPerPixel;
            record.header.imageSize = static_cast<std::int32_t>(pixels.size());
            record.header.format = source.format;
            record.pixels = guarded.data();

            tightPixelStore();
            const GLuint reference = bindNewTexture();
            uploadTexture(&record, flags);
            const std::vector<Bytes> expected = sampledLevels();

            const GLuint underTest = bindNewTexture();
            leaveOtherCodesState();
            const PixelStore before = pixelStore();
            uploadTexture(&record, flags);
            EXPECT_EQ(pixelStore(), before);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

            tightPixelStore();
            const std::vector<Bytes> levels = sampledLevels();
            ASSERT_FALSE(levels.empty());
            EXPECT_EQ(levels.size(), flags ? 1u : expected.size());
            EXPECT_EQ(levels, expected);
            if (flags || shape.width == 16) { // level 0 at the image's own size
                EXPECT_EQ(levels[0], expectedSamples(source.format, pixels));
            }
            glDeleteTextures(1, &reference);
            glDeleteTextures(1, &underTest);
            glBindTexture(GL_TEXTURE_2D, texture);
        }
    }
}

TEST_P(UploadUnderPixelStore, FallbackReadsItsCheckerboardTightlyAndRestoresTheState) {
    TgaImage record = {};
    tightPixelStore();
    EXPECT_EQ(captureStdout([&] { loadTexture("missing.tga", &record, 0); }),
              "File not found - missing.tga\n");
    const std::vector<Bytes> expected = sampledLevels();
    ASSERT_EQ(expected.size(), 8u); // 128 down to 1

    bindNewTexture();
    leaveOtherCodesState();
    const PixelStore before = pixelStore();
    EXPECT_EQ(captureStdout([&] { loadTexture("missing.tga", &record, TGA_NO_MIPMAPS); }),
              "File not found - missing.tga\n");
    EXPECT_EQ(pixelStore(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    tightPixelStore();
    EXPECT_EQ(boundTextureIsFallback(), 1);
    EXPECT_EQ(sampledLevels(), expected);
}

INSTANTIATE_TEST_SUITE_P(LeftByOtherCode, UploadUnderPixelStore, ::testing::ValuesIn(storeCases),
                         [](const ::testing::TestParamInfo<StoreCase>& row) {
                             return std::string(row.param.name);
                         });

// A buffer the caller left bound to GL_PIXEL_UNPACK_BUFFER would make GL read our pointer as
// an offset into it: uploads and the fallback read client memory, and the binding stays.
TEST_F(Upload, UploadsReadClientMemoryWhateverUnpackBufferIsBound) {
    PFNGLGENBUFFERSPROC genBuffers = nullptr;
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;
    PFNGLBUFFERDATAPROC bufferData = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(testGlProcAddress("glGenBuffers"));
    bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(testGlProcAddress("glBindBuffer"));
    bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(testGlProcAddress("glBufferData"));
    deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(testGlProcAddress("glDeleteBuffers"));
    ASSERT_TRUE(genBuffers && bindBuffer && bufferData && deleteBuffers);
    GLuint buffer = 0;
    genBuffers(1, &buffer);
    bindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    const Bytes other(1 << 16, 0x55);
    bufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(other.size()), other.data(),
               GL_STATIC_DRAW);
    for (std::uint32_t flags : mipmapOptions) {
        for (const Source* source : {&RGB, &LUMINANCE}) {
            SCOPED_TRACE(std::string(source->name) + (flags ? " level 0 only" : " mipmapped"));
            EXPECT_EQ(load(*source, flags), "");
            GLint bound = 0;
            glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
            EXPECT_EQ(static_cast<GLuint>(bound), buffer);
            EXPECT_EQ(sampledLevel(0),
                      expectedSamples(source->format, sourcePixels(*source, 4, 4)));
            freeTgaImage(&image);
        }
    }
    EXPECT_EQ(captureStdout([&] { loadTexture("missing.tga", &image, 0); }),
              "File not found - missing.tga\n");
    EXPECT_EQ(boundTextureIsFallback(), 1);
    bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    deleteBuffers(1, &buffer);
}

// ---- uploads the GL refuses ----

// One pixel wider than GL_MAX_TEXTURE_SIZE, at level 0 alone: the GL cannot take it. The
// load says so with a line of its own, the texture gets the fallback instead of staying
// empty, and the record keeps its pixels. The mipmap chain scales it to what the GL takes.
TEST_F(Upload, ImageTheGlCannotTakeFailsWithItsLineAndTheFallback) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize >= 32767) {
        GTEST_SKIP() << "this GL takes every width a TGA file can hold";
    }
    const int width = maxSize + 1;
    TempFile file(sourceFile(RGB, width, 1));
    const std::string path = file.path();
    EXPECT_EQ(captureStdout([&] { loadTexture(path.c_str(), &image, TGA_NO_MIPMAPS); }),
              "Texture upload failed - " + path + "\n");
    EXPECT_STREQ(tgaFailureReason(), "Texture upload failed");
    EXPECT_EQ(boundTextureIsFallback(), 1);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.header.width, width);
    EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize),
              sourcePixels(RGB, width, 1));

    bindNewTexture();
    EXPECT_EQ(captureStdout([&] { uploadTexture(&image, TGA_NO_MIPMAPS); }),
              "Texture upload failed - (uploadTexture)\n");
    EXPECT_EQ(boundTextureIsFallback(), 1);

    bindNewTexture();
    EXPECT_EQ(captureStdout([&] { uploadTexture(&image, 0); }), "");
    EXPECT_EQ(tgaFailureReason(), nullptr);
    EXPECT_GT(boundLevel(0).width, 0);
    EXPECT_LE(boundLevel(0).width, maxSize);
    freeTgaImage(&image);

    GLuint name = 0;
    EXPECT_EQ(captureStdout([&] { name = loadNewTexture(path.c_str(), TGA_NO_MIPMAPS); }),
              "Texture upload failed - " + path + "\n");
    EXPECT_EQ(boundTextureIsFallback(), 1);
    glDeleteTextures(1, &name);

    // From memory the line names what loadTgaFromMemory's lines name.
    const Bytes bytes = sourceFile(RGB, width, 1);
    bindNewTexture();
    EXPECT_EQ(captureStdout([&] {
                  loadTextureFromMemory(bytes.data(), bytes.size(), "wide.tga", &image,
                                        TGA_NO_MIPMAPS | TGA_FREE);
              }),
              "Texture upload failed - wide.tga\n");
    EXPECT_EQ(boundTextureIsFallback(), 1);
    EXPECT_EQ(image.pixels, nullptr);
    bindNewTexture();
    EXPECT_EQ(captureStdout([&] {
                  loadTextureFromMemory(bytes.data(), bytes.size(), nullptr, &image,
                                        TGA_NO_MIPMAPS | TGA_FREE);
              }),
              "Texture upload failed - (memory)\n");
    EXPECT_EQ(boundTextureIsFallback(), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
