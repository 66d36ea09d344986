// The loader's platform layer on Windows: WGL for the GL entry points and the current
// context, the Win32 file API for opening (names in UTF-8 or the ANSI code page) and
// reading files, and the C heap for large buffers.
// platform_linux.cpp is its counterpart; CMake builds one of the two.
#include "tga_internal.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tga {

GlProc platformProcAddress(const char* name) {
    if (wglGetCurrentContext() == nullptr) {
        return nullptr;
    }
    const PROC address = wglGetProcAddress(name);
    // Some drivers answer 1, 2, 3 or -1 instead of null for a name they lack.
    const std::intptr_t value = reinterpret_cast<std::intptr_t>(address);
    if (value < -1 || value > 3) {
        return reinterpret_cast<GlProc>(address);
    }
    // GL 1.1's functions are opengl32.dll's own exports, which wglGetProcAddress never
    // gives; the library links opengl32, so it is loaded.
    const HMODULE opengl = GetModuleHandleA("opengl32.dll");
    return opengl != nullptr ? reinterpret_cast<GlProc>(GetProcAddress(opengl, name)) : nullptr;
}

PlatformContext platformCurrentContext() {
    // One window system: its value only needs to differ from null.
    static const char wgl = 0;
    return PlatformContext{wglGetCurrentContext(), &wgl};
}

namespace {

// What an open that failed with `error` says: the file or a folder on its path is not there,
// or the name is a directory (which CreateFile refuses as access denied), is "File not
// found"; anything else (a sharing violation, access denied, too many open files) is not.
Failure openFailure(DWORD error, DWORD attributes) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    // A console device ("CON", "CONIN$") in a process without a console: a device, which
    // is no file, as when it opens.
    case ERROR_INVALID_HANDLE:
        return FILE_NOT_FOUND;
    case ERROR_ACCESS_DENIED:
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? FILE_NOT_FOUND
                   : CANNOT_OPEN;
    default:
        return CANNOT_OPEN;
    }
}

HANDLE openInCodePage(const char* fileName, Failure* failure) {
    const HANDLE handle = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *failure = openFailure(error, GetFileAttributesA(fileName));
    }
    return handle;
}

bool isAscii(const char* text) {
    for (; *text != '\0'; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) {
            return false;
        }
    }
    return true;
}

// A name that is valid UTF-8 is taken as UTF-8, as on Linux and as GLFW and SDL take it,
// through the wide-character call, which reaches every name (a Japanese one has no
// spelling in code page 1252). Any other is in the ANSI code page, as a program passes
// its argv. A name in the code page can be valid UTF-8 as well (C3 A9 is two letters in
// 1252, one in UTF-8): when no file has the UTF-8 reading, the code page's is tried.
HANDLE openByName(const char* fileName, Failure* failure) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, fileName, -1, nullptr, 0);
    if (length <= 0) {
        return openInCodePage(fileName, failure);
    }
    wchar_t onStack[MAX_PATH];
    wchar_t* wide = onStack;
    if (length > MAX_PATH) {
        wide =
            static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(length)));
        if (wide == nullptr) {
            *failure = CANNOT_OPEN;
            return INVALID_HANDLE_VALUE;
        }
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, fileName, -1, wide, length);
    const HANDLE handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *failure = openFailure(error, GetFileAttributesW(wide));
    }
    if (wide != onStack) {
        std::free(wide);
    }
    if (handle == INVALID_HANDLE_VALUE && !isAscii(fileName) && *failure == FILE_NOT_FOUND) {
        return openInCodePage(fileName, failure);
    }
    return handle;
}

} // namespace

int openRegularFile(const char* fileName, PlatformFile* file, std::int64_t* size,
                    Failure* failure) {
    // CreateFile opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, so one fails
    // here; devices ("CON", "NUL", "COM1") and pipes open at once without waiting and are
    // told apart by their file type.
    const HANDLE handle = openByName(fileName, failure);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        *failure = FILE_NOT_FOUND;
        return 0;
    }
    file->handle = reinterpret_cast<std::intptr_t>(handle);
    *size = (std::int64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    return 1;
}

std::int64_t readFileAt(PlatformFile file, std::int64_t position, unsigned char* into,
                        std::size_t size) {
    // ReadFile takes a 32-bit count; the offset in OVERLAPPED makes it a positioned read.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file.handle), into, want, &got, &at)) {
        // Reading at or past the end of the file is an empty read, not a failure.
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

void closeFile(PlatformFile file) {
    CloseHandle(reinterpret_cast<HANDLE>(file.handle));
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

// ---- per-thread state: a block for each thread in a Win32 thread-local slot ----
// The Win32 calls need no threading library. Each block is also in a list, so that
// unloading the library (FreeLibrary while threads that loaded through it still run) frees
// the blocks of every thread, not only of those that ended before.

namespace {

struct StateBlock {
    ThreadState state;
    StateBlock* previous;
    StateBlock* next;
};

// The slot's index, plus one; 0 until the first use takes one.
volatile LONG stateSlot = 0;
// The list of every thread's block: taken once as a thread makes its block and once as it
// ends, never on a load's way.
SRWLOCK blocksLock = SRWLOCK_INIT;
StateBlock* blocks = nullptr;

// The index, or TLS_OUT_OF_INDEXES when the process has none left.
DWORD stateIndex() {
    const LONG known = stateSlot;
    if (known != 0) {
        return static_cast<DWORD>(known - 1);
    }
    const DWORD fresh = TlsAlloc();
    if (fresh == TLS_OUT_OF_INDEXES) {
        return fresh;
    }
    // Threads that start at once each take one; the first to store its own wins.
    const LONG before = InterlockedCompareExchange(&stateSlot, static_cast<LONG>(fresh) + 1, 0);
    if (before != 0) {
        TlsFree(fresh);
        return static_cast<DWORD>(before - 1);
    }
    return fresh;
}

void unlink(StateBlock* block) {
    (block->previous != nullptr ? block->previous->next : blocks) = block->next;
    if (block->next != nullptr) {
        block->next->previous = block->previous;
    }
}

// Called by Windows for each image's TLS directory (mingw-w64's runtime gives every
// executable and DLL one): as each thread ends, and as the image unloads or the process
// ends.
void NTAPI onThreadOrImageEnd(PVOID, DWORD reason, PVOID) {
    const LONG known = stateSlot;
    if (known == 0) {
        return; // no thread has made a block
    }
    const DWORD index = static_cast<DWORD>(known - 1);
    if (reason == DLL_THREAD_DETACH) {
        StateBlock* block = static_cast<StateBlock*>(TlsGetValue(index));
        if (block != nullptr) {
            TlsSetValue(index, nullptr);
            AcquireSRWLockExclusive(&blocksLock);
            unlink(block);
            ReleaseSRWLockExclusive(&blocksLock);
            HeapFree(GetProcessHeap(), 0, block);
        }
    } else if (reason == DLL_PROCESS_DETACH) {
        AcquireSRWLockExclusive(&blocksLock);
        while (blocks != nullptr) {
            StateBlock* block = blocks;
            unlink(block);
            HeapFree(GetProcessHeap(), 0, block);
        }
        ReleaseSRWLockExclusive(&blocksLock);
        TlsFree(index);
        stateSlot = 0;
    }
}

} // namespace

ThreadState* threadState() {
    const DWORD index = stateIndex();
    if (index == TLS_OUT_OF_INDEXES) {
        return nullptr;
    }
    StateBlock* block = static_cast<StateBlock*>(TlsGetValue(index));
    if (block == nullptr) {
        block = static_cast<StateBlock*>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(StateBlock)));
        if (block == nullptr) {
            return nullptr;
        }
        AcquireSRWLockExclusive(&blocksLock);
        block->next = blocks;
        if (blocks != nullptr) {
            blocks->previous = block;
        }
        blocks = block;
        ReleaseSRWLockExclusive(&blocksLock);
        TlsSetValue(index, block);
    }
    return &block->state;
}

} // namespace tga

// In the TLS directory's list of callbacks, which the runtime's .CRT$XLA and .CRT$XLZ
// bound; `used`, for nothing refers to it by name.
extern "C" __attribute__((section(".CRT$XLF"), used))
const PIMAGE_TLS_CALLBACK tgaThreadStateCallback = tga::onThreadOrImageEnd;
