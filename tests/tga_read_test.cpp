// loadTga through a real GL context: every row of the reading table, then the record's
// life across loads, the file handles, a missing file and a buffer that cannot be had.
#include "tests/support/temp_folder.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/sanitizers.h"
#include "tests/support/tga_read_cases.h"
#include "tests/support/texture_state.h"
#include "tga_internal.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Failures name the row rather than dump its bytes.
void PrintTo(const TgaReadCase& row, std::ostream* out) {
    *out << row.name;
}

namespace {

// A format no load picks, to see that a rejection leaves `format` alone.
constexpr GLenum UNTOUCHED_FORMAT = 0x1234;

std::string withFile(std::string text, const std::string& path) {
    const std::string marker = "<file>";
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) {
        text.replace(at, marker.size(), path);
    }
    return text;
}

class TgaRead : public ::testing::TestWithParam<TgaReadCase> {
  protected:
    void SetUp() override { ASSERT_EQ(ensureTestGlContext(), 1); }
};

TEST_P(TgaRead, GivesTheTableResult) {
    const TgaReadCase& row = GetParam();
    TempFile file(row.file);
    GLuint texture = bindNewTexture();
    TgaImage image = {};
    image.header.format = UNTOUCHED_FORMAT;
    int result = -1;
    const std::string printed =
        captureStdout([&] { result = loadTga(file.path(), &image, row.flags); });

    EXPECT_EQ(result, row.result);
    EXPECT_EQ(printed, withFile(row.printed, file.path()));
    if (row.result == 1) {
        EXPECT_EQ(image.header.format, row.format);
        EXPECT_EQ(image.header.imageSize, static_cast<std::int32_t>(row.pixels.size()));
        EXPECT_EQ(image.header.imageSize,
                  image.header.width * image.header.height * image.header.bytesPerPixel);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(Bytes(image.pixels, image.pixels + row.pixels.size()), row.pixels);
        EXPECT_EQ(boundLevel(0).width, 0) << "loadTga alone must not upload";
    } else {
        expectFallbackRecord(image, UNTOUCHED_FORMAT);
        if (row.flags & TGA_NO_UPLOAD) {
            EXPECT_EQ(boundLevel(0).width, 0) << "TGA_NO_UPLOAD: no fallback either";
        } else {
            EXPECT_EQ(boundTextureIsFallback(), 1);
        }
    }
    freeTgaImage(&image);
    glDeleteTextures(1, &texture);
}

INSTANTIATE_TEST_SUITE_P(Table, TgaRead, ::testing::ValuesIn(tgaReadCases()),
                         [](const ::testing::TestParamInfo<TgaReadCase>& row) {
                             return row.param.name;
                         });

// The memory entry points on every row: exactly what the file entry points give on the
// same bytes, the name standing where the path stands; then the texture each leaves bound.
class TgaReadFromMemory : public TgaRead {};

TEST_P(TgaReadFromMemory, GivesWhatTheFileGives) {
    const TgaReadCase& row = GetParam();
    TempFile file(row.file);
    TgaImage fromFile = {};
    TgaImage fromMemory = {};
    fromFile.header.format = UNTOUCHED_FORMAT;
    fromMemory.header.format = UNTOUCHED_FORMAT;
    int fileResult = -1, memoryResult = -1;
    const std::string filePrinted =
        captureStdout([&] { fileResult = loadTga(file.path(), &fromFile, row.flags); });
    const char* const fileReason = tgaFailureReason();
    const std::string memoryPrinted = captureStdout([&] {
        memoryResult =
            loadTgaFromMemory(row.file.data(), row.file.size(), "asset 7", &fromMemory, row.flags);
    });
    EXPECT_EQ(memoryResult, fileResult);
    EXPECT_EQ(memoryPrinted, withFile(row.printed, "asset 7"));
    EXPECT_EQ(filePrinted, withFile(row.printed, file.path()));
    EXPECT_EQ(tgaFailureReason(), fileReason);
    expectSameRecord(fromMemory, fromFile);
    freeTgaImage(&fromFile);
    freeTgaImage(&fromMemory);

    // Uploaded (or the fallback): the same level 0 in both textures.
    const std::uint32_t flags = row.flags | TGA_FREE | TGA_NO_MIPMAPS;
    GLuint textures[2] = {bindNewTexture(), 0};
    captureStdout([&] { loadTexture(file.path(), &fromFile, flags); });
    const TextureLevel fileLevel = boundLevel(0);
    const Bytes fileBytes = boundLevelBytes(0, GL_RGBA, 4);
    textures[1] = bindNewTexture();
    captureStdout([&] {
        loadTextureFromMemory(row.file.data(), row.file.size(), nullptr, &fromMemory, flags);
    });
    EXPECT_EQ(boundLevel(0).width, fileLevel.width);
    EXPECT_EQ(boundLevel(0).height, fileLevel.height);
    EXPECT_EQ(boundLevel(0).internalFormat, fileLevel.internalFormat);
    EXPECT_EQ(boundLevelBytes(0, GL_RGBA, 4), fileBytes);
    EXPECT_EQ(fromMemory.pixels, nullptr);
    glDeleteTextures(2, textures);
}

INSTANTIATE_TEST_SUITE_P(Table, TgaReadFromMemory, ::testing::ValuesIn(tgaReadCases()),
                         [](const ::testing::TestParamInfo<TgaReadCase>& row) {
                             return row.param.name;
                         });

// Fewer than 18 bytes, or none at all, is a truncated header; a null name prints
// "(memory)".
TEST(TgaReadFromMemoryEdges, ShortBytesAreATruncatedHeaderAndNullOnesAnInvalidArgument) {
    ASSERT_EQ(ensureTestGlContext(), 1);
    const Bytes seventeen(17, 0);
    const Bytes good = cat({tgaHeader(2, 1, 1, 24), Bytes{1, 2, 3}});
    struct Edge {
        const void* data;
        std::size_t size;
        const char* name;
        const char* printed;
        const char* reason;
    };
    const Edge edges[] = {
        {seventeen.data(), seventeen.size(), "short", "Truncated header - short\n",
         "Truncated header"},
        {nullptr, 0, "nothing", "Truncated header - nothing\n", "Truncated header"},
        {nullptr, 1000, "nothing", "Invalid argument - nothing\n", "Invalid argument"},
        {nullptr, 1000, nullptr, "Invalid argument - (memory)\n", "Invalid argument"},
        {good.data(), 0, nullptr, "Truncated header - (memory)\n", "Truncated header"},
        {good.data(), good.size(), nullptr, "", nullptr},
    };
    for (const Edge& edge : edges) {
        SCOPED_TRACE(edge.printed);
        TgaImage image = {};
        GLuint texture = bindNewTexture();
        int result = -1;
        EXPECT_EQ(captureStdout([&] {
                      result =
                          loadTgaFromMemory(edge.data, edge.size, edge.name, &image, TGA_NO_UPLOAD);
                  }),
                  edge.printed);
        if (edge.printed[0] != '\0') {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(tgaFailureReason(), edge.reason);
            EXPECT_EQ(image.pixels, nullptr);
            EXPECT_EQ(boundLevel(0).width, 0) << "TGA_NO_UPLOAD: no fallback either";
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(tgaFailureReason(), nullptr);
            ASSERT_NE(image.pixels, nullptr);
            EXPECT_EQ(Bytes(image.pixels, image.pixels + 3), (Bytes{3, 2, 1}));
        }
        freeTgaImage(&image);
        glDeleteTextures(1, &texture);
    }
}

class TgaLoad : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ensureTestGlContext(), 1); }
};

TEST_F(TgaLoad, MissingFileIsReportedWithTheNameAsPassed) {
    bindNewTexture();
    TgaImage image = {};
    image.header.format = UNTOUCHED_FORMAT;
    int result = -1;
    const std::string printed =
        captureStdout([&] { result = loadTga("no/such/dir/../missing.tga", &image, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "File not found - no/such/dir/../missing.tga\n");
    expectFallbackRecord(image, UNTOUCHED_FORMAT);
    EXPECT_EQ(boundTextureIsFallback(), 1);
}

// The last failure's reason, for callers that do not read stdout; a success clears it.
TEST_F(TgaLoad, FailureReasonIsTheLastLoadsMessage) {
    TempFile good(cat({tgaHeader(2, 1, 1, 24), {1, 2, 3}}));
    TempFile grey(cat({tgaHeader(3, 1, 1, 8), {1}}));
    TgaImage image = {};
    captureStdout([&] {
        ASSERT_EQ(loadTga(grey.path(), &image, 0), 0);
        EXPECT_STREQ(tgaFailureReason(), "Must be LUMINANCE or ALPHA greyscale");
        ASSERT_EQ(loadTga(good.path(), &image, 0), 1);
        EXPECT_EQ(tgaFailureReason(), nullptr);
    });
    freeTgaImage(&image);
}

TEST_F(TgaLoad, OneRecordServesLoadsInTurn) {
    TempFile rgb(cat({tgaHeader(2, 2, 1, 24), {10, 20, 30, 40, 50, 60}}));
    TempFile rgba(cat({tgaHeader(10, 1, 1, 32), runPacket(1, {1, 2, 3, 4})}));
    TempFile bad(tgaHeader(2, 1, 1, 16));
    bindNewTexture();
    TgaImage image = {};
    const std::string printed = captureStdout([&] {
        ASSERT_EQ(loadTga(rgb.path(), &image, 0), 1);
        freeTgaImage(&image);
        ASSERT_EQ(loadTga(bad.path(), &image, 0), 0);
        ASSERT_EQ(loadTga(rgba.path(), &image, 0), 1);
    });
    EXPECT_EQ(printed, "Unsupported RGB format - " + std::string(bad.path()) + "\n");
    EXPECT_EQ(image.header.format, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(image.header.width, 1);
    EXPECT_EQ(image.header.imageSize, 4);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(Bytes(image.pixels, image.pixels + 4), (Bytes{3, 2, 1, 4}));
    freeTgaImage(&image);
}

// POSIX only: a FIFO, /dev/zero, /proc's descriptor list and an address-space limit. On
// Windows tga_windows_files_test.cpp has the same cases for pipes, devices and open files;
// the out-of-memory case stays on Linux.
#ifndef _WIN32

// Every descriptor the process has open.
int openFileCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr) {
        ++count;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return count;
}

// The path with every link resolved, as /proc names what a descriptor is open on.
std::string realPath(const char* path) {
    char* resolved = ::realpath(path, nullptr);
    const std::string out = resolved != nullptr ? resolved : path;
    std::free(resolved);
    return out;
}

// How many of the process's descriptors are open on `path`: the ones a load of it opened
// and kept, whatever else the process (Mesa's threads among them) opens and closes meanwhile.
int descriptorsOpenOn(const std::string& path) {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path) {
            ++count;
        }
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return count;
}

// Only regular files are read: a FIFO would block the load until a writer came, and a
// directory or a device has no TGA to give.
TEST_F(TgaLoad, DirectoryFifoAndDeviceAreNotFound) {
    const std::string fifo = systemTempFolder() + "/fifo_" + std::to_string(getpid()) + ".tga";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/"), fifo, std::string("/dev/zero")}) {
        expectNotFound(path);
    }
    ::unlink(fifo.c_str());
}

// A file that is there but cannot be opened is no missing file; a name through a file, as
// through a folder that is not there, is.
TEST_F(TgaLoad, FilesThatCannotBeOpenedAreNotMissing) {
    TempFile file(cat({tgaHeader(2, 1, 1, 24), {1, 2, 3}}));
    const auto expectLine = [](const std::string& path, const char* reason) {
        TgaImage image = {};
        int result = -1;
        const std::string printed =
            captureStdout([&] { result = loadTga(path.c_str(), &image, 0); });
        EXPECT_EQ(result, 0) << path;
        EXPECT_EQ(printed, std::string(reason) + " - " + path + "\n");
        EXPECT_STREQ(tgaFailureReason(), reason);
        EXPECT_EQ(image.pixels, nullptr);
    };
    expectNotFound(std::string(file.path()) + "/inside.tga");
    expectNotFound(systemTempFolder() + "/no_such_folder/missing.tga");
    expectLine(std::string(file.path()) + std::string(5000, 'x'), "Cannot open file");
    // Every descriptor the process may have in use: the next open fails with EMFILE.
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = static_cast<rlim_t>(openFileCount() + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) {
        filler.push_back(fd);
    }
    const int openErrno = errno;
    std::string tooMany;
    {
        TgaImage image = {};
        // No capture here: it needs a descriptor of its own.
        tgaSetFailureHandler([](const char* message, const char*,
                                void* user) { *static_cast<std::string*>(user) = message; },
                             &tooMany);
        EXPECT_EQ(loadTga(file.path(), &image, 0), 0);
        tgaSetFailureHandler(nullptr, nullptr);
    }
    for (const int fd : filler) {
        ::close(fd);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(openErrno, EMFILE);
    EXPECT_EQ(tooMany, "Cannot open file");
    if (geteuid() != 0) { // root opens whatever the mode says
        ASSERT_EQ(chmod(file.path(), 0), 0);
        expectLine(file.path(), "Cannot open file");
    }
}

TEST_F(TgaLoad, EveryLoadClosesItsFile) {
    bindNewTexture();
    for (const TgaReadCase& row : tgaReadCases()) {
        TempFile file(row.file);
        const std::string path = realPath(file.path());
        TgaImage image = {};
        captureStdout([&] { loadTga(file.path(), &image, row.flags); });
        EXPECT_EQ(descriptorsOpenOn(path), 0) << row.name;
        freeTgaImage(&image);
    }
}

#ifndef UNDER_ADDRESS_SANITIZER
// Sets an address-space limit well below the 2 GiB the header asks for, then loads it.
// Runs in a child process of its own, which makes no GL context: nothing of Mesa's (whose
// llvmpipe maps memory for its code as it goes) runs under the limit, so only the loader
// can meet it. Says on stderr what went wrong.
int loadWithTooLittleMemory() {
    TempFile file(tgaHeader(2, 32767, 16384, 32)); // 2147418112 bytes: fits int32
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
        return 3;
    }
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (512u << 20);
    const rlimit lowered = {limit, limit};
    if (setrlimit(RLIMIT_AS, &lowered) != 0) {
        return 4;
    }
    TgaImage image = {};
    int result = -1;
    const std::string printed = captureStdout([&] { result = loadTga(file.path(), &image, 0); });
    const std::string expected = "Out of memory - " + std::string(file.path()) + "\n";
    const char* reason = tgaFailureReason();
    if (result != 0 || printed != expected || image.pixels != nullptr ||
        image.header.width != 128 || reason == nullptr || std::string(reason) != "Out of memory") {
        std::fprintf(stderr, "result %d, printed \"%s\"\n", result, printed.c_str());
        return 1;
    }
    return 0;
}
#endif

TEST(TgaLoadDeathTest, BufferThatCannotBeHadIsOutOfMemory) {
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(loadWithTooLittleMemory()), ::testing::ExitedWithCode(0), "");
#endif
}

#endif // _WIN32

// The image ID and a colour map longer than the loader's first read are skipped, in a file
// and in memory, and an input that ends inside them leaves all zero.
struct LongSkipCase {
    const char* name;
    int type;
    int descriptor;
    Bytes pixelData;
    int fileHolds; // bytes of the file kept; -1 for all
    Bytes pixels;
};

TEST(TgaReadLongSkip, ImageIdAndColourMapAreSkipped) {
    const Bytes counting18 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    const std::vector<LongSkipCase> cases = {
        {"rgb24_bottom_left",
         2,
         0x00,
         counting18,
         -1,
         {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 17, 16, 15}},
        {"rle24_top_left_packet_crosses_rows",
         10,
         0x20,
         cat({runPacket(4, {1, 2, 3}), rawPacket(3, {4, 5, 6, 7, 8, 9})}),
         -1,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 3, 2, 1, 3, 2, 1, 3, 2, 1}},
        {"rgb24_file_ends_in_colour_map", 2, 0x00, counting18, 18 + 255 + 50000, Bytes(18, 0)},
        {"rle24_file_ends_in_colour_map", 10, 0x00, runPacket(6, {1, 2, 3}), 18 + 255 + 50000,
         Bytes(18, 0)},
    };
    for (const LongSkipCase& row : cases) {
        SCOPED_TRACE(row.name);
        // 255 bytes of image ID and 20000 entries of 32 bits: 80255 bytes to skip.
        Bytes file = cat({tgaHeader(row.type, 3, 2, 24, 255, 1, 20000, 32, row.descriptor),
                          Bytes(255, 0xAA), Bytes(20000 * 4, 0xBB), row.pixelData});
        if (row.fileHolds >= 0) {
            file.resize(static_cast<std::size_t>(row.fileHolds));
        }
        TempFile onDisk(file);
        TgaImage image = {};
        ASSERT_EQ(loadTga(onDisk.path(), &image, TGA_NO_UPLOAD), 1);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize), row.pixels);
        freeTgaImage(&image);
        ASSERT_EQ(loadTgaFromMemory(file.data(), file.size(), "long skip", &image, TGA_NO_UPLOAD),
                  1);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize), row.pixels);
        freeTgaImage(&image);
    }
}

} // namespace
