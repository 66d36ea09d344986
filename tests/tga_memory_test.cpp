// What a load costs in memory: a header that declares 2 GiB of pixels over a file that
// holds a few bytes must touch about what the file holds, since the pages the file does
// not fill are left for the system to zero. On Linux each load runs in a child process of
// its own, whose peak resident size is read before and after it; on Windows (under Wine)
// the peak working set of the test's own process. No GL: the loads do not upload.
#include "tests/support/sanitizers.h"
#include "tests/support/tga_bytes.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr long LIMIT_KIB = 64 * 1024;

// What the load may add to the peak for an image of imageSize bytes. AddressSanitizer
// writes the shadow of a block that large when it hands it out (one byte for every eight),
// which is its own cost, not the loader's; a loader that touched the image would still
// add all of it.
long allowanceKib(long imageSize) {
#ifdef UNDER_ADDRESS_SANITIZER
    return LIMIT_KIB + imageSize / 8 / 1024;
#else
    static_cast<void>(imageSize);
    return LIMIT_KIB;
#endif
}

// 32767 x 16383 at 32 bits: 2147221764 bytes, just under what the loader takes.
constexpr int HUGE_WIDTH = 32767;
constexpr int HUGE_HEIGHT = 16383;

struct Measured {
    int ok;                  // 1 when the child got as far as reporting
    long beforeKib;          // the peak resident size before the work
    long grownKib;           // how far the work raised it
    int result;              // what loadTga returned
    unsigned char looked[3]; // the image's first, middle and last byte
    char what[160];          // what went wrong in the child
};

#ifdef _WIN32
long peakKib() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return -1;
    }
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

// Runs `work` here, which sets grownKib from beforeKib when its work is done. Windows has
// no fork and no way to bring the peak down, but ctest runs each test in a process of its
// own, so the peak before the work is the start-up's.
template <typename Work> Measured measure(Work work) {
    Measured measured = {};
    measured.beforeKib = peakKib();
    work(measured);
    measured.ok = 1;
    return measured;
}
#else
long peakKib() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs `work` in a child, which sets grownKib from beforeKib when its work is done. The
// peak is first brought down to the present size where the kernel allows it, so what the
// parent once used does not hide what the child touches.
template <typename Work> Measured measure(Work work) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return Measured{};
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear); // resets the peak resident size to the present one
            std::fclose(clear);
        }
        Measured measured = {};
        measured.beforeKib = peakKib();
        work(measured);
        measured.ok = 1;
        const ssize_t written = write(fds[1], &measured, sizeof measured);
        _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    close(fds[1]);
    Measured measured = {};
    const ssize_t got = read(fds[0], &measured, sizeof measured);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    if (got != static_cast<ssize_t>(sizeof measured)) {
        ADD_FAILURE() << "the child reported nothing";
        return Measured{};
    }
    return measured;
}
#endif

// Loads the file, takes the peak, then looks at the image's first, middle and last byte.
void loadAndLook(const char* path, Measured& measured) {
    TgaImage image = {};
    measured.result = loadTga(path, &image, TGA_NO_UPLOAD);
    measured.grownKib = peakKib() - measured.beforeKib;
    if (measured.result != 1 || image.pixels == nullptr) {
        std::snprintf(measured.what, sizeof measured.what, "load failed: %s",
                      tgaFailureReason() ? tgaFailureReason() : "?");
        return;
    }
    const std::size_t size = static_cast<std::size_t>(image.header.imageSize);
    measured.looked[0] = image.pixels[0];
    measured.looked[1] = image.pixels[size / 2];
    measured.looked[2] = image.pixels[size - 1];
    freeTgaImage(&image);
}

struct HugeCase {
    const char* name;
    int type;
    int descriptor;
    int dataBytes;           // what the file holds after its header
    unsigned char looked[3]; // the image's first, middle and last byte after the load
};

// Failures name the case rather than dump its bytes.
void PrintTo(const HugeCase& row, std::ostream* out) {
    *out << row.name;
}

class HugeHeader : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeHeader, CostsOnlyWhatTheFileHolds) {
    const HugeCase& row = GetParam();
    Bytes file = tgaHeader(row.type, HUGE_WIDTH, HUGE_HEIGHT, 32, 0, 0, 0, 0, row.descriptor);
    // Data that is neither zero nor decodes to zero: raw packets of 128 pixels, or pixels.
    for (int i = 0; i < row.dataBytes; ++i) {
        file.push_back(row.type == 10 && i % 513 == 0 ? 0x7F : 0x11);
    }
    TempFile onDisk(file);
    const Measured measured = measure([&](Measured& m) { loadAndLook(onDisk.path(), m); });
    ASSERT_EQ(measured.ok, 1);
    EXPECT_STREQ(measured.what, "");
    EXPECT_EQ(measured.result, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(measured.looked[i], row.looked[i]) << "byte " << i << " of first, middle, last";
    }
    EXPECT_LT(measured.grownKib, allowanceKib(long{HUGE_WIDTH} * HUGE_HEIGHT * 4))
        << "the peak resident size (working set) grew by " << measured.grownKib / 1024
        << " MiB for " << row.dataBytes << " bytes of data";
}

// The file's data lands at the start of the image, or at the end for a top-down file.
const HugeCase hugeCases[] = {
    {"uncompressed_header_only", 2, 0x00, 0, {0, 0, 0}},
    {"uncompressed_top_left_header_only", 2, 0x20, 0, {0, 0, 0}},
    {"run_length_header_only", 10, 0x00, 0, {0, 0, 0}},
    {"run_length_top_left_header_only", 10, 0x20, 0, {0, 0, 0}},
    {"run_length_top_right_header_only", 10, 0x30, 0, {0, 0, 0}},
    {"uncompressed_4_MiB_of_data", 2, 0x00, 4 << 20, {0x11, 0, 0}},
    {"run_length_1_MiB_of_packets", 10, 0x00, 513 * 2048, {0x11, 0, 0}},
    {"run_length_top_left_1_MiB_of_packets", 10, 0x20, 513 * 2048, {0, 0, 0x11}},
};

INSTANTIATE_TEST_SUITE_P(Load, HugeHeader, ::testing::ValuesIn(hugeCases),
                         [](const ::testing::TestParamInfo<HugeCase>& row) {
                             return std::string(row.param.name);
                         });

// The measurement itself: pages the work touches show in the peak, so the bound above is
// not met by a meter that reads nothing.
TEST(HugeHeader, TheMeterSeesTouchedPages) {
    const std::size_t touched = 128u << 20;
    const Measured measured = measure([&](Measured& m) {
        unsigned char* block = static_cast<unsigned char*>(std::malloc(touched));
        if (block == nullptr) {
            std::snprintf(m.what, sizeof m.what, "no memory");
            return;
        }
        for (std::size_t at = 0; at < touched; at += 4096) {
            block[at] = 1;
        }
        m.grownKib = peakKib() - m.beforeKib;
        m.looked[0] = block[touched / 2];
        std::free(block);
    });
    ASSERT_EQ(measured.ok, 1);
    EXPECT_STREQ(measured.what, "");
    EXPECT_GE(measured.grownKib, static_cast<long>(touched / 1024) - 1024);
}

} // namespace
