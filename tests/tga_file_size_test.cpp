// Files whose size is not what it seems. A regular file's size as fstat gives it is a claim:
// files under /proc and /sys say 0 and hold text, a file another program truncates or
// rewrites changes under a load. The claims are made here by an fstat of this program's
// own, which the loader's call reaches first (the test links the loader statically).
// Then another process truncates, rewrites and grows a large file while loads run.
// The loader calls the 64-bit offset functions (fstat64 under the name fstat), as this does.
#define _FILE_OFFSET_BITS 64
#include "tests/support/tga_bytes.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The size the next fstat of a regular file claims; -1 tells the truth.
std::atomic<long long> claimedSize{-1};
std::atomic<int> fstatCalls{0};

} // namespace

extern "C" int fstat(int fd, struct stat* status) __THROW {
    using RealFstat = int (*)(int, struct stat*);
    const RealFstat real = reinterpret_cast<RealFstat>(dlsym(RTLD_NEXT, "fstat64"));
    const int result = real(fd, status);
    ++fstatCalls;
    const long long claim = claimedSize.load();
    if (result == 0 && claim >= 0 && S_ISREG(status->st_mode)) {
        status->st_size = static_cast<off_t>(claim);
    }
    return result;
}

namespace {

// Raw packets of pseudo-random pixels, and now and then a run: data that does not shrink
// much, so that a file crosses several of the reader's blocks.
Bytes mixedPackets(int pixels, int bytesPerPixel, std::uint32_t seed) {
    Bytes out;
    std::uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    while (pixels > 0) {
        const int count = std::min(pixels, 1 + next() % 128);
        if (next() % 4 == 0) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (count - 1)));
            for (int b = 0; b < bytesPerPixel; ++b) {
                out.push_back(next());
            }
        } else {
            out.push_back(static_cast<std::uint8_t>(count - 1));
            for (int b = 0; b < count * bytesPerPixel; ++b) {
                out.push_back(next());
            }
        }
        pixels -= count;
    }
    return out;
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : out) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

struct SizedFile {
    const char* name;
    Bytes bytes;
    std::uint32_t flags;
};

std::vector<SizedFile> sizedFiles() {
    return {
        {"rgb24_bottom_left_180k", cat({tgaHeader(2, 300, 200, 24), randomBytes(180000, 1)}), 0},
        {"rgb24_top_right_180k",
         cat({tgaHeader(2, 300, 200, 24, 0, 0, 0, 0, 0x30), randomBytes(180000, 2)}), 0},
        {"rgb24_small", cat({tgaHeader(2, 20, 10, 24), randomBytes(600, 3)}), 0},
        {"rle32_bottom_left",
         cat({tgaHeader(10, 200, 200, 32, 0, 0, 0, 0, 8), mixedPackets(40000, 4, 4)}), 0},
        {"rle24_top_left",
         cat({tgaHeader(10, 200, 150, 24, 0, 0, 0, 0, 0x20), mixedPackets(30000, 3, 5)}), 0},
        {"rle8_small", cat({tgaHeader(11, 16, 16, 8), mixedPackets(256, 1, 6)}), TGA_LUMINANCE},
    };
}

// What the file's bytes give when the loader has them all in hand: the truth to match.
struct Loaded {
    int result;
    Bytes pixels;
};

Loaded loadFromMemory(const Bytes& bytes, std::uint32_t flags) {
    TgaImage image = {};
    Loaded loaded = {};
    loaded.result =
        loadTgaFromMemory(bytes.data(), bytes.size(), "truth", &image, flags | TGA_NO_UPLOAD);
    if (image.pixels != nullptr) {
        loaded.pixels.assign(image.pixels, image.pixels + image.header.imageSize);
    }
    freeTgaImage(&image);
    return loaded;
}

// Every file, whole and cut short, under a claim of 0 (as /proc gives), of less than it
// holds, and of more: each loads as its bytes in memory do, and a claim of more is an
// ordinary cut file.
TEST(TgaFileSize, AFileIsReadToItsEndWhateverItsSizeClaims) {
    for (const SizedFile& file : sizedFiles()) {
        for (const bool cut : {false, true}) {
            Bytes bytes = file.bytes;
            if (cut) {
                bytes.resize(bytes.size() * 3 / 5);
            }
            const Loaded truth = loadFromMemory(bytes, file.flags);
            ASSERT_EQ(truth.result, 1);
            TempFile onDisk(bytes);
            const long long real = static_cast<long long>(bytes.size());
            for (const long long claim : {0LL, 17LL, real / 2, real - 1, real + 4096}) {
                SCOPED_TRACE(std::string(file.name) + (cut ? " cut" : "") + " claiming " +
                             std::to_string(claim) + " of " + std::to_string(real));
                TgaImage image = {};
                const int callsBefore = fstatCalls.load();
                claimedSize = claim;
                int result = -1;
                const std::string printed = captureStdout(
                    [&] { result = loadTga(onDisk.path(), &image, file.flags | TGA_NO_UPLOAD); });
                claimedSize = -1;
                ASSERT_GT(fstatCalls.load(), callsBefore) << "the loader's fstat was not this one";
                EXPECT_EQ(printed, "");
                EXPECT_EQ(result, 1);
                ASSERT_NE(image.pixels, nullptr);
                EXPECT_TRUE(Bytes(image.pixels, image.pixels + image.header.imageSize) ==
                            truth.pixels);
                freeTgaImage(&image);
            }
        }
    }
}

// A real /proc file says 0 and holds text: it is read, and its first bytes are taken as a
// header (here one of an unknown image type), not as an empty file.
TEST(TgaFileSize, AProcFileIsReadThoughItsSizeSaysZero) {
    struct stat status;
    ASSERT_EQ(stat("/proc/self/status", &status), 0);
    ASSERT_EQ(status.st_size, 0) << "this /proc does not say 0";
    TgaImage image = {};
    int result = -1;
    EXPECT_EQ(captureStdout([&] { result = loadTga("/proc/self/status", &image, TGA_NO_UPLOAD); }),
              "Unsupported image type - /proc/self/status\n"); // "Name:": type 'm'
    EXPECT_EQ(result, 0);
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(fd, data, size);
        if (wrote <= 0) {
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

// While a child loads a large file in a loop, this process truncates it (to nothing, into
// the header, into the pixels), rewrites it a piece at a time and grows it past its end.
// The child must live through every load: each returns 1, or 0 with "Truncated header"
// when the file held fewer than 18 bytes. A mapped read would die of SIGBUS here.
TEST(TgaFileSize, AFileChangingUnderLoadsNeverKillsTheLoader) {
    for (const bool runLength : {false, true}) {
        SCOPED_TRACE(runLength ? "run-length" : "uncompressed");
        const int width = 1024, height = 1024;
        const Bytes file = runLength ? cat({tgaHeader(10, width, height, 32, 0, 0, 0, 0, 0x28),
                                            mixedPackets(width * height, 4, 7)})
                                     : cat({tgaHeader(2, width, height, 32, 0, 0, 0, 0, 0x08),
                                            randomBytes(std::size_t{width} * height * 4, 8)});
        TempFile onDisk(file, "changing.tga");
        const std::string path = onDisk.path();

        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Loads for a while; the exit status says what went wrong, if anything. The
            // failure lines are expected, and go nowhere.
            if (std::freopen("/dev/null", "w", stdout) == nullptr) {
                _exit(4);
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            int loads = 0;
            while (std::chrono::steady_clock::now() < until || loads < 50) {
                TgaImage image = {};
                const int result = loadTga(path.c_str(), &image, TGA_NO_UPLOAD);
                const char* reason = tgaFailureReason();
                if (result == 0 &&
                    (reason == nullptr || std::strcmp(reason, "Truncated header") != 0 ||
                     image.pixels != nullptr)) {
                    _exit(2);
                }
                if (result == 1 && (image.pixels == nullptr || image.header.width != width)) {
                    _exit(3);
                }
                freeTgaImage(&image);
                ++loads;
            }
            _exit(0);
        }

        // Changes the file until the child is done.
        const std::size_t cuts[] = {0, 10, 18, 4096, file.size() / 3, file.size() - 1};
        int status = 0;
        std::size_t turn = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            const int fd = open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(cuts[turn % 6])), 0);
            ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
            for (std::size_t at = 0; at < file.size(); at += 256 * 1024) {
                ASSERT_TRUE(writeAll(fd, file.data() + at,
                                     std::min<std::size_t>(256 * 1024, file.size() - at)));
            }
            if (turn % 3 == 0) { // and grown past the end
                ASSERT_TRUE(writeAll(fd, file.data(), 100000));
            }
            close(fd);
            ++turn;
        }
        EXPECT_TRUE(WIFEXITED(status)) << "the loading process died of signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
            << "2: a failed load other than a truncated header; 3: a load without its image";
        EXPECT_GT(turn, 5u) << "the file hardly changed during the loads";
    }
}

} // namespace
