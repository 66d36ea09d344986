// The loader in a process that never makes a GL context current, as a tool that only reads
// files is: reads work, failures print their line and set tgaFailureReason, and whatever
// would touch GL (an upload, the fallback, the compression probe) does nothing.
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_read_cases.h"
#include "tga_internal.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 2 x 1, 24 bits, uncompressed: blue, green, red on file.
const Bytes goodFile = cat({tgaHeader(2, 2, 1, 24), Bytes{1, 2, 3, 4, 5, 6}});
const Bytes goodPixels = {3, 2, 1, 6, 5, 4};

// Runs first in its process (ctest runs each test on its own; the whole binary runs them
// in file order).
TEST(NoContext, NoneIsCurrentAndNoLoadHasFailedYet) {
    EXPECT_EQ(tga::platformCurrentContext().handle, nullptr);
    EXPECT_EQ(tgaFailureReason(), nullptr);
}

// The reading table's rows that a load refuses, with no context current.
std::vector<TgaReadCase> refusedRows() {
    std::vector<TgaReadCase> rows;
    for (const TgaReadCase& row : tgaReadCases()) {
        if (row.result == 0) {
            rows.push_back(row);
        }
    }
    return rows;
}

class NoContextFailure : public ::testing::TestWithParam<TgaReadCase> {};

// Both entry points, the fallback with nowhere to go: the row's line, 0, no pixels, the
// checkerboard's size fields, and the line's message as the reason, with no crash on the way.
TEST_P(NoContextFailure, PrintsItsLineAndSetsTheReason) {
    const TgaReadCase& row = GetParam();
    const TempFile file(row.file);
    const std::string path = file.path();
    const std::string placeholder = "<file>";
    std::string line = row.printed;
    const std::size_t at = line.find(placeholder);
    ASSERT_NE(at, std::string::npos) << row.printed;
    const std::string message = line.substr(0, line.rfind(" - ", at));
    line.replace(at, placeholder.size(), path);

    TgaImage image = {};
    int loaded = -1;
    EXPECT_EQ(captureStdout([&] { loaded = loadTga(path.c_str(), &image, row.flags); }), line);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.header.width, 128);
    EXPECT_EQ(image.header.height, 128);
    EXPECT_EQ(image.header.imageSize, 128 * 128);
    ASSERT_NE(tgaFailureReason(), nullptr);
    EXPECT_EQ(tgaFailureReason(), message);

    TgaImage other = {};
    EXPECT_EQ(captureStdout([&] { loadTexture(path.c_str(), &other, row.flags | TGA_FREE); }),
              line);
    EXPECT_EQ(other.pixels, nullptr);
    EXPECT_EQ(tgaFailureReason(), message);
}

INSTANTIATE_TEST_SUITE_P(Table, NoContextFailure, ::testing::ValuesIn(refusedRows()),
                         [](const ::testing::TestParamInfo<TgaReadCase>& row) {
                             return row.param.name;
                         });

TEST(NoContext, MissingFilePrintsTheNameAsGiven) {
    TgaImage image = {};
    int loaded = -1;
    const std::string printed =
        captureStdout([&] { loaded = loadTga("no_such_dir/missing.tga", &image, 0); });
    EXPECT_EQ(printed, "File not found - no_such_dir/missing.tga\n");
    EXPECT_EQ(loaded, 0);
    EXPECT_STREQ(tgaFailureReason(), "File not found");
}

TEST(NoContext, NoUploadReadsTheFileAndClearsTheReason) {
    const TempFile file(goodFile);
    TgaImage image = {};
    captureStdout([&] { loadTga("missing.tga", &image, 0); });
    ASSERT_NE(tgaFailureReason(), nullptr);

    EXPECT_EQ(captureStdout([&] { loadTexture(file.path(), &image, TGA_NO_UPLOAD); }), "");
    EXPECT_EQ(tgaFailureReason(), nullptr);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.header.width, 2);
    EXPECT_EQ(image.header.height, 1);
    EXPECT_EQ(image.header.format, static_cast<GLenum>(GL_RGB));
    EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize), goodPixels);
    freeTgaImage(&image);
}

// Without TGA_NO_UPLOAD the file is still read, and the missing context is a failure of its
// own: its line and reason, the record keeping what was read (as after a refused upload).
// uploadTexture alone does nothing. This process links no GL library at all: the loader can
// reach GL only through a current context's window system, and there is none.
TEST(NoContext, LoadsIntoATextureSayThereIsNoContext) {
    const TempFile file(goodFile);
    const std::string line = std::string("No current GL context - ") + file.path() + "\n";
    const std::uint32_t options[] = {0, TGA_NO_MIPMAPS, TGA_4BIT, TGA_COMPRESS,
                                     TGA_4BIT | TGA_COMPRESS | TGA_NO_MIPMAPS};
    for (std::uint32_t flags : options) {
        SCOPED_TRACE(flags);
        TgaImage image = {};
        EXPECT_EQ(captureStdout([&] { loadTexture(file.path(), &image, flags); }), line);
        EXPECT_STREQ(tgaFailureReason(), "No current GL context");
        ASSERT_NE(image.pixels, nullptr);
        unsigned char* const pixels = image.pixels;
        EXPECT_EQ(captureStdout([&] { uploadTexture(&image, flags); }), "");
        EXPECT_EQ(image.pixels, pixels);
        EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize), goodPixels);
        freeTgaImage(&image);

        EXPECT_EQ(captureStdout([&] { loadTexture(file.path(), &image, flags | TGA_FREE); }), line);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.header.imageSize, 6); // read, then released

        const std::string memoryLine = "No current GL context - (memory)\n";
        EXPECT_EQ(captureStdout([&] {
                      loadTextureFromMemory(goodFile.data(), goodFile.size(), nullptr, &image,
                                            flags | TGA_FREE);
                  }),
                  memoryLine);
    }
}

// No texture name can be had: 0, with the line and the reason, and the file not read.
TEST(NoContext, NewTextureIsZeroWithItsLine) {
    const TempFile file(goodFile);
    unsigned int name = 1;
    EXPECT_EQ(captureStdout([&] { name = loadNewTexture(file.path(), 0); }),
              std::string("No current GL context - ") + file.path() + "\n");
    EXPECT_EQ(name, 0u);
    EXPECT_STREQ(tgaFailureReason(), "No current GL context");
    captureStdout([&] { name = loadNewTexture("missing.tga", TGA_NO_UPLOAD); });
    EXPECT_EQ(name, 0u);
    EXPECT_STREQ(tgaFailureReason(), "No current GL context");
}

// The probe learns nothing without a context, so it must not turn compression off.
TEST(NoContext, CompressionStaysAvailable) {
    EXPECT_EQ(compressionAvailable, 1);
    probeTextureCompression();
    EXPECT_EQ(compressionAvailable, 1);
    const TempFile file(goodFile);
    TgaImage image = {};
    captureStdout([&] { loadTexture(file.path(), &image, TGA_COMPRESS | TGA_FREE); });
    captureStdout([&] { loadTexture("missing.tga", &image, TGA_COMPRESS); });
    EXPECT_EQ(compressionAvailable, 1);
}

} // namespace
