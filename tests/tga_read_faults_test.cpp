// Reads as the kernel may give them, through the platform layer's own calls: a few bytes at
// a time, interrupted by a signal, or failing (EIO) after the first. pread is defined here,
// so the loader's platform layer calls this one (a program's own definition comes before
// the C library's); it hands each call to the C library's unless a test asks for a fault.
// Also: loads into a record that held pixels. No GL context: nothing here uploads.
// The loader reads with 64-bit offsets (pread64 under the name pread), and so does this.
#define _FILE_OFFSET_BITS 64
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_reference.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <dlfcn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum class Fault { None, FewBytes, Interrupted, FailAfterFirst, FailAtOnce };

std::atomic<Fault> fault{Fault::None};
std::atomic<int> reads{0};

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);

PreadFunction realPread() {
    static const PreadFunction real = reinterpret_cast<PreadFunction>(dlsym(RTLD_NEXT, "pread64"));
    return real;
}

} // namespace

extern "C" ssize_t pread(int fd, void* into, size_t count, off_t offset) {
    const int call = reads.fetch_add(1);
    switch (fault.load()) {
    case Fault::FewBytes:
        return realPread()(fd, into, count < 3 ? count : 3, offset);
    case Fault::Interrupted:
        if (call % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        break;
    case Fault::FailAfterFirst:
        if (call > 0) {
            errno = EIO;
            return -1;
        }
        break;
    case Fault::FailAtOnce:
        errno = EIO;
        return -1;
    case Fault::None:
        break;
    }
    return realPread()(fd, into, count, offset);
}

namespace {

// Loads path with reads faulting as `how` says; records what the handler was told.
struct Loaded {
    int result;
    std::string line;
};

Loaded loadWithFault(const char* path, Fault how, TgaImage* image) {
    Loaded loaded = {-1, ""};
    tgaSetFailureHandler(
        [](const char* message, const char* name, void* user) {
            *static_cast<std::string*>(user) = std::string(message) + " - " + name;
        },
        &loaded.line);
    reads = 0;
    fault = how;
    loaded.result = loadTga(path, image, 0);
    fault = Fault::None;
    tgaSetFailureHandler(nullptr, nullptr);
    return loaded;
}

// Files past the first 32 KiB block, uncompressed and run-length, at two origins: the
// reads into place, the chunked ones and the run-length refills all come after the first.
std::vector<Bytes> largeFiles() {
    const int width = 150, height = 100;
    Bytes pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    Bytes packets;
    for (std::size_t p = 0; p < pixels.size(); p += 3 * 64) {
        const std::size_t count = std::min<std::size_t>(64, (pixels.size() - p) / 3);
        packets.push_back(static_cast<std::uint8_t>(count - 1));
        packets.insert(packets.end(), pixels.begin() + p, pixels.begin() + p + count * 3);
    }
    return {cat({tgaHeader(2, width, height, 24), pixels}),
            cat({tgaHeader(2, width, height, 24, 0, 0, 0, 0, 0x20), pixels}),
            cat({tgaHeader(10, width, height, 24), packets}),
            cat({tgaHeader(10, width, height, 24, 0, 0, 0, 0, 0x30), packets})};
}

// Every large file loaded with reads faulting each way in `faults`; `check` judges the load.
template <typename Check> void loadEachWay(std::initializer_list<Fault> faults, Check check) {
    for (const Fault how : faults) {
        for (const Bytes& bytes : largeFiles()) {
            SCOPED_TRACE("fault " + std::to_string(static_cast<int>(how)) + ", type " +
                         std::to_string(bytes[2]) + ", descriptor " + std::to_string(bytes[17]));
            TempFile file(bytes);
            TgaImage image = {};
            check(loadWithFault(file.path(), how, &image), bytes, file.path(), image);
            freeTgaImage(&image);
        }
    }
}

TEST(ReadFaults, ShortAndInterruptedReadsGiveTheWholeImage) {
    loadEachWay({Fault::FewBytes, Fault::Interrupted},
                [](const Loaded& loaded, const Bytes& bytes, const char*, const TgaImage& image) {
                    EXPECT_EQ(loaded.result, 1) << loaded.line;
                    EXPECT_EQ(loaded.line, "");
                    EXPECT_GT(reads.load(), 2);
                    ASSERT_NE(image.pixels, nullptr);
                    EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize),
                              referenceImage(bytes));
                });
}

TEST(ReadFaults, AFailedReadIsAReadErrorNeverAnImage) {
    loadEachWay({Fault::FailAfterFirst, Fault::FailAtOnce},
                [](const Loaded& loaded, const Bytes&, const char* path, const TgaImage& image) {
                    EXPECT_EQ(loaded.result, 0);
                    EXPECT_EQ(loaded.line, std::string("Read error - ") + path);
                    EXPECT_STREQ(tgaFailureReason(), "Read error");
                    EXPECT_EQ(image.pixels, nullptr);
                    EXPECT_EQ(image.header.width, 128); // the fallback's record
                });
}

// A record that held pixels (here bytes that are no heap block at all) is not freed by the
// next load, nor left pointing at them: the caller frees a used record, the loader never.
TEST(ReadFaults, LoadsIntoARecordThatHeldPixelsLeaveThemAlone) {
    static unsigned char held[16];
    const Bytes good = cat({tgaHeader(2, 1, 1, 24), {1, 2, 3}});
    const Bytes bad = tgaHeader(2, 1, 1, 16);
    struct Way {
        const char* what;
        const Bytes* bytes;
        int result;
    };
    for (const Way& way : {Way{"good", &good, 1}, Way{"rejected", &bad, 0}}) {
        SCOPED_TRACE(way.what);
        TempFile file(*way.bytes);
        TgaImage image = {};
        image.pixels = held;
        EXPECT_EQ(loadWithFault(file.path(), Fault::None, &image).result, way.result);
        EXPECT_NE(image.pixels, held);
        freeTgaImage(&image);
        image.pixels = held;
        tgaSetFailureHandler([](const char*, const char*, void*) {}, nullptr);
        EXPECT_EQ(loadTgaFromMemory(way.bytes->data(), way.bytes->size(), way.what, &image, 0),
                  way.result);
        tgaSetFailureHandler(nullptr, nullptr);
        EXPECT_NE(image.pixels, held);
        freeTgaImage(&image);
    }
}

// Null arguments: a line, result 0, nothing touched, no crash.
TEST(ReadFaults, NullArgumentsAreAnInvalidArgument) {
    const Bytes good = cat({tgaHeader(2, 1, 1, 24), {1, 2, 3}});
    TempFile file(good);
    TgaImage image = {};
    std::string printed = captureStdout([&] {
        EXPECT_EQ(loadTga(nullptr, &image, 0), 0);
        EXPECT_EQ(loadTga(file.path(), nullptr, 0), 0);
        EXPECT_EQ(loadTgaFromMemory(good.data(), good.size(), "bytes", nullptr, 0), 0);
        EXPECT_EQ(loadTgaFromMemory(nullptr, 5, "bytes", &image, 0), 0);
        loadTexture(nullptr, &image, 0);
        loadTextureFromMemory(good.data(), good.size(), nullptr, nullptr, 0);
        uploadTexture(nullptr, 0);
        freeTgaImage(nullptr);
    });
    EXPECT_EQ(printed, std::string("Invalid argument - (null)\nInvalid argument - ") + file.path() +
                           "\nInvalid argument - bytes\nInvalid argument - bytes\n"
                           "Invalid argument - (null)\nInvalid argument - (memory)\n");
    EXPECT_STREQ(tgaFailureReason(), "Invalid argument");
    EXPECT_EQ(image.pixels, nullptr);
}

} // namespace
