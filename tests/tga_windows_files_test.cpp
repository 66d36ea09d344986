// loadTga and Windows' files, the counterpart of the reading suite's POSIX cases: only a
// regular disk file is read (a directory, a pipe or a device is "File not found"), and no
// load keeps its file open or mapped, which on Windows would stop it being deleted.
#include "tests/tga_bytes.h"
#include "tests/tga_read_cases.h"
#include "tests/texture_state.h"
#include "tga_loader.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class WindowsFiles : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(ensureTestGlContext(), 1); }
};

TEST_F(WindowsFiles, DirectoryPipeAndDeviceAreNotFound) {
    // A pipe with a listening end: opening it as a client succeeds at once, and only its
    // file type says it is no disk file.
    const std::string pipeName =
        "\\\\.\\pipe\\tga_test_" + std::to_string(GetCurrentProcessId()) + ".tga";
    const HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                         4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const std::string& path :
         {std::string("."), testing::TempDir(), pipeName, std::string("NUL"), std::string("CON")}) {
        expectNotFound(path);
    }
    CloseHandle(pipe);
}

// Bytes of file views mapped into this process.
std::size_t mappedBytes() {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_MAPPED) {
            total += region.RegionSize;
        }
    }
    return total;
}

// Every row of the reading table, accepted or rejected, and files large enough to be
// read through a mapping: each can be deleted right after its load (Windows refuses
// while a handle is open), and no view of it stays mapped.
TEST_F(WindowsFiles, EveryLoadLetsGoOfItsFile) {
    std::vector<TgaReadCase> rows = tgaReadCases();
    const int width = 1024, height = 512; // 2 MiB of pixels: read through a mapping
    const Bytes pixels(static_cast<std::size_t>(width) * height * 4, 0x40);
    rows.push_back({"large_uncompressed", cat({tgaHeader(2, width, height, 32), pixels}), 0, 1, "",
                    GL_RGBA, pixels});
    // Raw packets of 128 pixels: as many bytes of packets as of pixels.
    Bytes packets = tgaHeader(10, width, height, 32);
    for (int packet = 0; packet < width * height / 128; ++packet) {
        packets.push_back(tgawriter::rawHeader(128));
        packets.insert(packets.end(), 128 * 4, 0x40);
    }
    rows.push_back({"large_run_length", packets, 0, 1, "", GL_RGBA, pixels});
    // Cut after runs of one pixel, each of which the decoder stores eight at a time: the
    // rest of a large buffer, which the reader leaves to the allocator's zero pages, is zero.
    const int runs = width * height / 3 + 5;
    Bytes cutPackets = tgaHeader(10, width, height, 32);
    Bytes cutPixels(pixels.size(), 0);
    for (int run = 0; run < runs; ++run) {
        const Bytes packet = runPacket(1, {0x10, 0x20, 0x30, 0x40});
        cutPackets.insert(cutPackets.end(), packet.begin(), packet.end());
        const std::uint8_t rgba[4] = {0x30, 0x20, 0x10, 0x40};
        std::copy(rgba, rgba + 4, cutPixels.begin() + 4 * run);
    }
    rows.push_back({"large_run_length_cut", cutPackets, 0, 1, "", GL_RGBA, cutPixels});
    bindNewTexture();
    const std::size_t mappedBefore = mappedBytes();
    for (const TgaReadCase& row : rows) {
        TempFile file(row.file);
        TgaImage image = {};
        int result = -1;
        captureStdout([&] { result = loadTga(file.path(), &image, row.flags); });
        EXPECT_EQ(result, row.result) << row.name;
        if (result == 1 && row.result == 1) {
            EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize), row.pixels)
                << row.name;
        }
        freeTgaImage(&image);
        EXPECT_EQ(mappedBytes(), mappedBefore) << row.name << ": a view of the file stays mapped";
        EXPECT_NE(DeleteFileA(file.path()), 0)
            << row.name << ": the file is still open (error " << GetLastError() << ")";
    }
}

} // namespace
