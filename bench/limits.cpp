// The floor and the limits. Every destination sits half a page off its source modulo
// 4 KiB: on AMD Zen 3 a copy whose destination is 1 to 31 bytes above its source modulo
// 4 KiB runs 5 to 7 times slower (loads wait on stores they only seem to overlap), which
// would make a limit lower than the memory allows.
#include "bench/limits.h"

#include "tests/support/tga_kernels_seam.h" // the loader's pixel kernels, for the floor
#include "tools/tga_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t PAGE = 4096;
constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;
constexpr std::size_t DESTINATION_OFFSET = PAGE / 2;

// The address in [block, block + PAGE) that sits DESTINATION_OFFSET above `source` modulo
// a page. A file read copies from the page cache, whose pages start at file offset 0
// modulo a page: pass null as its source.
unsigned char* placedAbove(void* block, const void* source) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block) % PAGE;
    const std::uintptr_t want =
        (reinterpret_cast<std::uintptr_t>(source) + DESTINATION_OFFSET) % PAGE;
    return static_cast<unsigned char*>(block) + (want + PAGE - at) % PAGE;
}

std::size_t roundUp(std::size_t value, std::size_t step) {
    return (value + step - 1) / step * step;
}

unsigned char* mapPages(std::size_t length) {
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    return static_cast<unsigned char*>(map);
}

// Page-aligned and touched once, so the copies into and from them fault nothing.
unsigned char* source = nullptr;
unsigned char* warm = nullptr;

bool readAll(int fd, unsigned char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, into, size);
        if (got <= 0) {
            return false;
        }
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void releaseMalloc(Decoded& d) {
    std::free(d.owner);
}

} // namespace

void prepareLimits(std::size_t largestImage, std::size_t largestFile) {
    source = mapPages(roundUp(largestImage, PAGE));
    for (std::size_t i = 0; i < largestImage; ++i) {
        source[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    const std::size_t warmBytes = roundUp(std::max(largestImage, largestFile) + PAGE, PAGE);
    warm = mapPages(warmBytes);
    std::memset(warm, 1, warmBytes);
}

// One fread of the whole file; uncompressed: the exchange in place; run-length: the decode
// into a second buffer. Both are the loader's own kernels, so loadTga over the floor is
// what its stream, checks and row order cost. Rows stay in file order.
Decoded floorDecode(const BenchFile& file) {
    Decoded d;
    d.release = releaseMalloc;
    d.topDown = file.topDown;
    d.rightToLeft = file.rightToLeft;
    std::FILE* in = std::fopen(file.path.c_str(), "rb");
    if (in == nullptr) {
        return d;
    }
    void* block = std::malloc(file.fileBytes + PAGE);
    unsigned char* data = placedAbove(block, nullptr);
    const std::size_t got = std::fread(data, 1, file.fileBytes, in);
    std::fclose(in);
    const std::size_t header = tgawriter::HEADER_SIZE;
    const std::size_t imageBytes = file.imageBytes();
    if (got < header) {
        std::free(block);
        return d;
    }
    if (!file.rle) {
        seam::swapBlueRed(data + header,
                          static_cast<std::int32_t>(std::min(imageBytes, got - header)),
                          file.bytesPerPixel);
        d.pixels = data + header;
        d.owner = block;
        return d;
    }
    void* outBlock = std::malloc(imageBytes + PAGE);
    unsigned char* out = placedAbove(outBlock, data + header);
    seam::decodeRleMemory(out, static_cast<std::int32_t>(imageBytes), file.bytesPerPixel,
                          data + header, got - header);
    std::free(block);
    d.pixels = out;
    d.owner = outBlock;
    return d;
}

Decoded memcpyWarm(const BenchFile& file) {
    std::memcpy(warm + DESTINATION_OFFSET, source, file.imageBytes());
    return Decoded{};
}

// Transparent huge pages are off unless asked for on this machine ("madvise" mode);
// MADV_NOHUGEPAGE keeps it so where the mode is "always".
Decoded memcpyFreshPages(const BenchFile& file) {
    const std::size_t length = roundUp(file.imageBytes() + DESTINATION_OFFSET, PAGE);
    unsigned char* map = mapPages(length);
    madvise(map, length, MADV_NOHUGEPAGE);
    std::memcpy(map + DESTINATION_OFFSET, source, file.imageBytes());
    munmap(map, length);
    return Decoded{};
}

// A huge page needs a 2 MiB-aligned 2 MiB range: map one more and use the aligned part.
Decoded memcpyFreshHugePages(const BenchFile& file) {
    const std::size_t used = roundUp(file.imageBytes() + DESTINATION_OFFSET, HUGE_PAGE);
    const std::size_t length = used + HUGE_PAGE;
    unsigned char* map = mapPages(length);
    unsigned char* aligned =
        map + (HUGE_PAGE - reinterpret_cast<std::uintptr_t>(map) % HUGE_PAGE) % HUGE_PAGE;
    madvise(aligned, used, MADV_HUGEPAGE);
    std::memcpy(aligned + DESTINATION_OFFSET, source, file.imageBytes());
    munmap(map, length);
    return Decoded{};
}

Decoded readFileWarm(const BenchFile& file) {
    const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        readAll(fd, warm + DESTINATION_OFFSET, file.fileBytes);
        close(fd);
    }
    return Decoded{};
}

Decoded readFileMalloc(const BenchFile& file) {
    const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    // The fstat a loader needs to refuse a directory, FIFO or device, and to size its reads.
    if (fd >= 0 && fstat(fd, &status) == 0) {
        void* block = std::malloc(std::max(file.fileBytes, file.imageBytes()) + PAGE);
        readAll(fd, placedAbove(block, nullptr), file.fileBytes);
        close(fd);
        std::free(block);
    }
    return Decoded{};
}
