// The loader's platform layer on Windows: WGL for the GL entry points and the current
// context, the Win32 file API for opening and mapping files, and the C heap for large
// buffers.
// platform_linux.cpp is its counterpart; CMake builds one of the two.
#include "tga_internal.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace tga {

GlProc platformProcAddress(const char* name) {
    const PROC address = wglGetProcAddress(name);
    // Some drivers answer 1, 2, 3 or -1 instead of null for a name they lack.
    const std::intptr_t value = reinterpret_cast<std::intptr_t>(address);
    if (value >= -1 && value <= 3) {
        return nullptr;
    }
    return reinterpret_cast<GlProc>(address);
}

const void* platformCurrentContext() {
    return wglGetCurrentContext();
}

std::FILE* openRegularFile(const char* fileName, std::int64_t* size) {
    // CreateFileA opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, so one fails
    // here; devices ("CON", "NUL", "COM1") and pipes open at once without waiting and are
    // told apart by their file type.
    const HANDLE handle = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return nullptr;
    }
    // From here on the C runtime owns the handle: closing the descriptor closes it.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        _close(fd);
        return nullptr;
    }
    *size = (std::int64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return file;
}

unsigned char* allocLargeBuffer(std::size_t size, bool* zeroed) {
    // No huge-page placement to ask for: large pages need a privilege most users lack.
    // The heap takes a block this large straight from the system as fresh demand-zero pages
    // and does not clear them again, so calloc costs nothing until a page is written, and
    // the reader leaves alone the pages the file does not reach: a header that declares
    // 2 GiB over a short file costs what the file holds (malloc and a memset of the rest
    // took 1.4 s and 2 GiB of working set).
    *zeroed = true;
    return static_cast<unsigned char*>(std::calloc(1, size));
}

void zeroLargeRange(unsigned char* at, std::size_t size) {
    // No call hands pages of a heap block back for zero pages, as MADV_DONTNEED does.
    std::memset(at, 0, size);
}

int mapFileBytes(std::FILE* file, std::int64_t offset, std::size_t size, FileView* view) {
    const int fd = _fileno(file);
    const HANDLE handle =
        fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // A view starts on the allocation granularity (64 KiB), not on any page.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::int64_t granularity = system.dwAllocationGranularity;
    const std::int64_t start = offset - offset % granularity;
    const std::size_t lead = static_cast<std::size_t>(offset - start);
    const HANDLE mapping = CreateFileMappingA(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        return 0;
    }
    void* base = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                               static_cast<DWORD>(start & 0xFFFFFFFF), lead + size);
    CloseHandle(mapping); // the view keeps the mapping alive
    if (base == nullptr) {
        return 0;
    }
    view->mapping = base;
    view->mappedSize = lead + size;
    view->data = static_cast<const unsigned char*>(base) + lead;
    view->size = size;
    return 1;
}

void unmapFile(FileView* view) {
    UnmapViewOfFile(view->mapping);
    view->mapping = nullptr;
}

} // namespace tga
