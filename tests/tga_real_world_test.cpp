// The sample of real art tools' TGA files in tests/real_world/ (SOURCES.md there says
// where each one comes from): loadTga must hold every byte an independent decoder gives,
// in GL's order, bottom row first. stb_image is the reference; it applies the top-origin
// bit but not the right-origin one, so files with that bit are held to ImageMagick's
// convert instead.
#include "tests/support/convert_tool.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_reference.h"
#include "tests/support/texture_state.h"
#include "texture/tga_loader.h"

#include <gtest/gtest.h>

// Our own static copy, TGA only: it cannot clash with another stb_image in the process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint8_t RIGHT_ORIGIN = 0x10; // descriptor bit 4: columns stored right to left

// Every .tga in the sample folder, sorted, so the test names come out in a fixed order.
std::vector<std::string> sampleFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(REAL_WORLD_DIR)) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tga") == 0) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The file name without ".tga", with anything GoogleTest cannot take in a name as '_'.
std::string testName(const std::string& file) {
    std::string name = file.substr(0, file.size() - 4);
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// Equal bytes, or where the first difference lies (x from the left, y from the bottom)
// and how many pixels differ: a whole picture in a failure message helps no one.
::testing::AssertionResult samePixels(const Bytes& got, const Bytes& want, int width,
                                      int channels) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << got.size() << " bytes, expected " << want.size();
    }
    const auto first = std::mismatch(got.begin(), got.end(), want.begin());
    if (first.first == got.end()) {
        return ::testing::AssertionSuccess();
    }
    int differing = 0;
    for (std::size_t i = 0; i < got.size(); i += channels) {
        differing += !std::equal(got.begin() + i, got.begin() + i + channels, want.begin() + i);
    }
    const std::size_t pixel = static_cast<std::size_t>(first.first - got.begin()) / channels;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << differing << " of " << got.size() / channels << " pixels differ; the first at x "
            << pixel % width << ", y " << pixel / width << " (bottom row 0): got";
    for (int c = 0; c < channels; ++c) {
        failure << ' ' << int{got[pixel * channels + c]};
    }
    failure << ", expected";
    for (int c = 0; c < channels; ++c) {
        failure << ' ' << int{want[pixel * channels + c]};
    }
    return failure;
}

GLenum formatFor(int channels) {
    return channels == 1 ? GL_LUMINANCE : channels == 3 ? GL_RGB : GL_RGBA;
}

class RealWorld : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override { ASSERT_EQ(ensureTestGlContext(), 1); }
};

TEST_P(RealWorld, LoadsAsTheReferenceDecoderReadsIt) {
    const std::string path = std::string(REAL_WORLD_DIR) + "/" + GetParam();
    const Bytes file = readFile(path);
    ASSERT_GE(file.size(), 18u) << path;
    const bool grey = file[2] == 3 || file[2] == 11;

    int width = 0, height = 0, channels = 0;
    stbi_uc* decoded = stbi_load(path.c_str(), &width, &height, &channels, 0);
    ASSERT_NE(decoded, nullptr) << "stb_image: " << stbi_failure_reason();
    Bytes reference(decoded, decoded + static_cast<std::size_t>(width) * height * channels);
    stbi_image_free(decoded);
    if ((file[17] & RIGHT_ORIGIN) != 0) {
        if (access(convertTool, X_OK) != 0) {
            GTEST_SKIP() << convertTool << " is not installed; the file has a right origin";
        }
        const Bytes upright = convertDecode(path, channels);
        // The two decoders must tell the same story, but for the columns stb leaves as
        // they are stored.
        ASSERT_TRUE(samePixels(referenceOriented(reference, width, channels, 0x10), upright, width,
                               channels))
            << "stb_image and convert disagree beyond the right-origin bit";
        reference = upright;
    }

    std::uint32_t flags = TGA_NO_UPLOAD;
    if (grey) {
        flags |= TGA_LUMINANCE;
    }
    TgaImage image = {};
    int result = 0;
    EXPECT_EQ(captureStdout([&] { result = loadTga(path.c_str(), &image, flags); }), "");
    ASSERT_EQ(result, 1);
    ASSERT_NE(image.pixels, nullptr);
    const TgaHeader& header = image.header;
    EXPECT_EQ(header.idLength, file[0]);
    EXPECT_EQ(header.imageType, file[2]);
    EXPECT_EQ(header.bitsPerPixel, file[16]);
    EXPECT_EQ(header.imageDescriptor, file[17]);
    EXPECT_EQ(header.width, width);
    EXPECT_EQ(header.height, height);
    EXPECT_EQ(header.bytesPerPixel, channels);
    EXPECT_EQ(header.format, formatFor(channels));
    EXPECT_TRUE(samePixels(Bytes(image.pixels, image.pixels + header.imageSize),
                           rowsReversed(reference, static_cast<std::size_t>(width) * channels),
                           width, channels));
    freeTgaImage(&image);
}

// The same bytes from memory give the same record and pixels.
TEST_P(RealWorld, FromMemoryAsFromTheFile) {
    const std::string path = std::string(REAL_WORLD_DIR) + "/" + GetParam();
    const Bytes file = readFile(path);
    const std::uint32_t flags = TGA_NO_UPLOAD | TGA_LUMINANCE;
    TgaImage fromFile = {};
    TgaImage fromMemory = {};
    ASSERT_EQ(loadTga(path.c_str(), &fromFile, flags), 1);
    ASSERT_EQ(loadTgaFromMemory(file.data(), file.size(), path.c_str(), &fromMemory, flags), 1);
    expectSameRecord(fromMemory, fromFile);
    freeTgaImage(&fromFile);
    freeTgaImage(&fromMemory);
}

INSTANTIATE_TEST_SUITE_P(Sample, RealWorld, ::testing::ValuesIn(sampleFiles()),
                         [](const ::testing::TestParamInfo<std::string>& file) {
                             return testName(file.param);
                         });

} // namespace
