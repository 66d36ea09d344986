// Guarded bytes for the tests: pages from the system, the last one made inaccessible, and
// the guard bytes poisoned for AddressSanitizer where it runs.
#include "tests/support/guarded_buffer.h"

#include "tests/support/sanitizers.h"

#include <algorithm>
#include <cstring>

#ifdef UNDER_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(at, size) ((void)(at), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(at, size) ((void)(at), (void)(size))
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Guard bytes checked before the data; the rest of the pages before them are poisoned only.
constexpr std::size_t GUARD = 64;
constexpr std::uint8_t GUARD_BYTE = 0xD7;

std::size_t pageSize() {
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// `size` bytes of readable, writable pages whose last `page` bytes are then made
// inaccessible; null when either cannot be had.
std::uint8_t* mapFenced(std::size_t size, std::size_t page) {
#ifdef _WIN32
    void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD before = 0;
    if (pages != nullptr && !VirtualProtect(static_cast<std::uint8_t*>(pages) + size - page, page,
                                            PAGE_NOACCESS, &before)) {
        VirtualFree(pages, 0, MEM_RELEASE);
        pages = nullptr;
    }
    return static_cast<std::uint8_t*>(pages);
#else
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        return nullptr;
    }
    if (mprotect(static_cast<std::uint8_t*>(pages) + size - page, page, PROT_NONE) != 0) {
        munmap(pages, size);
        return nullptr;
    }
    return static_cast<std::uint8_t*>(pages);
#endif
}

void unmapFenced(std::uint8_t* pages, std::size_t size) {
#ifdef _WIN32
    (void)size;
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, size);
#endif
}

} // namespace

GuardedBuffer::GuardedBuffer(std::size_t size, std::size_t offset) {
    // The page starts on a 64-byte boundary: `after` bytes between it and the end put the
    // start `offset` bytes past one.
    place(size, (64 - (size + offset) % 64) % 64);
}

GuardedBuffer::GuardedBuffer(const std::vector<std::uint8_t>& bytes) {
    place(bytes.size(), 0);
    if (data_ != nullptr) {
        std::copy(bytes.begin(), bytes.end(), data_);
    }
}

void GuardedBuffer::place(std::size_t size, std::size_t after) {
    const std::size_t page = pageSize();
    const std::size_t beforePage = (GUARD + size + after + page - 1) / page * page;
    base_ = mapFenced(beforePage + page, page);
    if (base_ == nullptr) {
        return;
    }
    mapped_ = beforePage + page;
    size_ = size;
    after_ = after;
    data_ = base_ + beforePage - after - size;
    std::memset(data_ - GUARD, GUARD_BYTE, GUARD);
    std::memset(data_ + size, GUARD_BYTE, after);
    poison(true);
}

GuardedBuffer::~GuardedBuffer() {
    if (base_ != nullptr) {
        poison(false);
        unmapFenced(base_, mapped_);
    }
}

bool GuardedBuffer::intact() const {
    if (data_ == nullptr) {
        return false;
    }
    poison(false);
    const auto isGuard = [](std::uint8_t value) { return value == GUARD_BYTE; };
    const bool clean = std::all_of(data_ - GUARD, data_, isGuard) &&
                       std::all_of(data_ + size_, data_ + size_ + after_, isGuard);
    poison(true);
    return clean;
}

void GuardedBuffer::poison(bool on) const {
    if (on) {
        ASAN_POISON_MEMORY_REGION(base_, static_cast<std::size_t>(data_ - base_));
        ASAN_POISON_MEMORY_REGION(data_ + size_, after_);
    } else {
        ASAN_UNPOISON_MEMORY_REGION(base_,
                                    static_cast<std::size_t>(data_ + size_ + after_ - base_));
    }
}
