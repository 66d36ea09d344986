// loadTga and Windows' files, the counterpart of the reading suite's POSIX cases: only a
// regular disk file is read (a directory, a pipe or a device is "File not found"), no
// load keeps its file open or mapped, which on Windows would stop it being deleted, and
// names are taken in UTF-8 or in the ANSI code page.
#include "tests/support/temp_folder.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_read_cases.h"
#include "tests/support/texture_state.h"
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
         {std::string("."), systemTempFolder(), pipeName, std::string("NUL"), std::string("CON")}) {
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

// A file made through the wide-character calls, so its name may hold any character, in
// the temporary folder; removed when the object goes.
class WideNamedFile {
  public:
    WideNamedFile(const std::wstring& name, const Bytes& contents) {
        wchar_t folder[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
        path_ = std::wstring(folder, length) + L"tga_test_" +
                std::to_wstring(GetCurrentProcessId()) + L"_" + name;
        const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        made_ = file != INVALID_HANDLE_VALUE &&
                WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written,
                          nullptr) &&
                written == contents.size();
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }
    ~WideNamedFile() { DeleteFileW(path_.c_str()); }
    WideNamedFile(const WideNamedFile&) = delete;
    WideNamedFile& operator=(const WideNamedFile&) = delete;
    bool made() const { return made_; }
    const std::wstring& path() const { return path_; }

  private:
    std::wstring path_;
    bool made_ = false;
};

std::string inUtf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// The text in the ANSI code page; empty when a character of it is not in the code page.
std::string inCodePage(const std::wstring& text) {
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0,
                                         nullptr, &lossy);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, &out[0], size, nullptr,
                        &lossy);
    out.resize(out.size() - 1);
    return lossy ? std::string() : out;
}

bool isUtf8(const std::string& text) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0) > 0;
}

// A 2 x 2 uncompressed 24-bit image and the pixels it loads as.
const Bytes smallFile = cat({tgaHeader(2, 2, 2, 24), Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
const Bytes smallPixels = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};

void expectLoads(const std::string& name, const char* spelling) {
    SCOPED_TRACE(spelling);
    bindNewTexture();
    TgaImage image = {};
    int result = -1;
    const std::string printed = captureStdout([&] { result = loadTga(name.c_str(), &image, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, "");
    if (result == 1) {
        EXPECT_EQ(Bytes(image.pixels, image.pixels + image.header.imageSize), smallPixels);
    }
    freeTgaImage(&image);
}

// Names reach the loader as UTF-8, as on Linux, or in the ANSI code page, as a program
// passes its argv: a file opens under either spelling of its name, also one the code
// page has no characters for. The rows take code page 1252 (Wine's for an English
// locale) to have the accented letters and not the Japanese ones.
TEST_F(WindowsFiles, NamesInUtf8OrTheCodePage) {
    const struct {
        const char* what;
        std::wstring name;
        bool inCodePage;     // the code page has every character of the name
        bool codePageIsUtf8; // and its bytes there are valid UTF-8 as well
    } rows[] = {
        {"an accented name", L"caf\u00e9_\u00c0\u00ff.tga", true, false},
        {"a name outside the code page", L"\u65e5\u672c.tga", false, false},
        // C3 A9 in the code page; as UTF-8 the same bytes name a file that is not there.
        {"a code-page name whose bytes are valid UTF-8", L"\u00c3\u00a9.tga", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const WideNamedFile file(row.name, smallFile);
        ASSERT_TRUE(file.made()) << "cannot make the file (error " << GetLastError()
                                 << "; under Wine the locale must be a UTF-8 one)";
        const std::string utf8 = inUtf8(file.path());
        const std::string codePage = inCodePage(file.path());
        ASSERT_EQ(!codePage.empty(), row.inCodePage) << "in code page " << GetACP();
        ASSERT_EQ(row.inCodePage && isUtf8(codePage), row.codePageIsUtf8)
            << "in code page " << GetACP();
        expectLoads(utf8, "in UTF-8");
        if (row.inCodePage) {
            expectLoads(codePage, "in the code page");
        }
    }
}

// A file another handle holds without sharing, or a folder on the path that is missing,
// is told apart: the first is there but cannot be opened.
TEST_F(WindowsFiles, AFileHeldWithoutSharingCannotBeOpened) {
    TempFile file(cat({tgaHeader(2, 1, 1, 24), {1, 2, 3}}));
    const HANDLE held = CreateFileA(file.path(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TgaImage image = {};
    int result = -1;
    const std::string printed =
        captureStdout([&] { result = loadTga(file.path(), &image, TGA_NO_UPLOAD); });
    CloseHandle(held);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, std::string("Cannot open file - ") + file.path() + "\n");
    expectNotFound(systemTempFolder() + "\\tga_no_such_folder\\missing.tga");
}

// A missing file's line gives its name byte for byte as the caller spelled it, in UTF-8
// or in the code page; a directory with a name outside the code page is no file, as any
// directory.
TEST_F(WindowsFiles, MissingNamesAndDirectoriesAreNotFoundAsSpelled) {
    const std::string missing = "tga_test_missing_" + std::to_string(GetCurrentProcessId());
    expectNotFound(missing + inUtf8(L"_\u65e5\u672c_caf\u00e9.tga"));
    const std::string accented = inCodePage(L"_caf\u00e9.tga");
    ASSERT_FALSE(accented.empty());
    expectNotFound(missing + accented);

    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    const std::wstring directory = std::wstring(folder, length) + L"tga_test_" +
                                   std::to_wstring(GetCurrentProcessId()) + L"_\u65e5\u672c.tga";
    ASSERT_NE(CreateDirectoryW(directory.c_str(), nullptr), 0);
    expectNotFound(inUtf8(directory));
    RemoveDirectoryW(directory.c_str());
}

} // namespace
