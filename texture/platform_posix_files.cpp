// Opening and reading files through POSIX, for the Linux and the web platform layers (in a
// browser, Emscripten's file system answers the same calls).
#include "tga_internal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tga {

int openRegularFile(const char* fileName, PlatformFile* file, std::int64_t* size,
                    Failure* failure) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, forever.
    // Offsets and sizes are 64 bits in 32-bit builds too (_FILE_OFFSET_BITS=64).
    static_assert(sizeof(off_t) == 8, "files past 2 GiB need 64-bit offsets");
    const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Missing: no such file, or a folder on its path is missing or is a file.
        *failure = errno == ENOENT || errno == ENOTDIR ? FILE_NOT_FOUND : CANNOT_OPEN;
        return 0;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        *failure = FILE_NOT_FOUND;
        return 0;
    }
    file->handle = fd;
    *size = status.st_size;
    return 1;
}

std::int64_t readFileAt(PlatformFile file, std::int64_t position, unsigned char* into,
                        std::size_t size) {
    for (;;) {
        const ssize_t got =
            pread(static_cast<int>(file.handle), into, size, static_cast<off_t>(position));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

void closeFile(PlatformFile file) {
    close(static_cast<int>(file.handle));
}

} // namespace tga
