// libFuzzer target for the TGA reader: each input is loaded from a file (loadTga) and from
// memory (loadTgaFromMemory) with each option word that can change how it reads, and what
// loads is uploaded into a real Mesa context (one level; small images also with the sRGB
// and own-size mipmap chains). Any broken promise of the loader (its result,
// its one line, the record, the pixel buffer and every byte in it, the same answer from the
// file and from memory, a descriptor left open, a read past the end the file's size
// claimed, the bound texture) aborts the run. The bytes are checked against the plain
// reference decoder that the tests share (tests/support/tga_reference.h); the memory path's
// reads are held to the input's bytes by AddressSanitizer (libFuzzer hands each input over
// in a heap block of exactly its size).
#include "tests/support/gl_context.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tga_reference.h"
#include "tga_internal.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The header fields the target judges an input by, read little-endian.
struct Declared {
    int imageType;
    std::int64_t width, height;
    int bitsPerPixel;
};

bool greyscale(const Declared& header) {
    return header.imageType == 3 || header.imageType == 11;
}

// The files TGA_ANY_KIND may open that no other word does.
bool otherKind(const Declared& header) {
    const int type = header.imageType;
    return type == 1 || type == 9 || greyscale(header) ||
           ((type == 2 || type == 10) && (header.bitsPerPixel == 15 || header.bitsPerPixel == 16));
}

// RGBA files, whose bytes TGA_PREMULTIPLY changes.
bool colourWithAlpha(const Declared& header) {
    return (header.imageType == 2 || header.imageType == 10) && header.bitsPerPixel == 32;
}

// The option words each input is loaded with, each with the inputs it can change anything
// for (null: every input). TGA_NO_UPLOAD is added to every load: a failed load must then
// leave the texture alone, and the fallback's upload is checked once per failure instead.
struct OptionWord {
    std::uint32_t flags;
    bool (*actsOn)(const Declared& header);
};
const OptionWord optionWords[] = {
    {0, nullptr},
    {TGA_LUMINANCE, greyscale},
    {TGA_ALPHA, greyscale},
    {TGA_ANY_KIND, otherKind},
    {TGA_PREMULTIPLY, colourWithAlpha},
    {TGA_PREMULTIPLY | TGA_SRGB, colourWithAlpha},
};

// Mipmapped uploads of images up to this many pixels, with the options that shape the chain
// (sRGB in linear light, the image's own size): larger ones only cost time.
constexpr std::int64_t CHAIN_PIXELS = 4096;

// Headers that ask for more pixel bytes than the input could fill (but no more than the
// 2^31 - 1 the loader takes) are valid requests that only cost time: past what the file
// holds they are all zero. So a header is skipped when it asks for more than 64 KiB and
// more than 128 times the input's size (a 5-byte run packet stands for 512 bytes, the most
// any packet does), and every input up to -max_len is decoded. Larger products are still
// loaded, since the loader must refuse them.
constexpr std::int64_t SMALL_DECLARED_BYTES = 64 * 1024;
constexpr std::int64_t MOST_BYTES_PER_INPUT_BYTE = 128;

const char* const MEMORY_NAME = "fuzz-input"; // what memory loads' lines name

std::string inputPath;
int printedFd = -1; // read end of the pipe that stdout goes into
GLint maxTextureSize = 0;
GLuint texture = 0;

// Stands in for stale pixels in the record: the loader must drop the pointer unfreed.
unsigned char stalePixels[16];

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tga_fuzz: %s\n", what);
    std::remove(inputPath.c_str()); // libFuzzer keeps the input as an artifact of its own
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

// ---- what the loader does with its file, watched at the platform layer's calls ----
// The linker's --wrap sends the loader's calls of open, fstat, pread and close (and their
// 64-bit names, which large-file builds call) here; Mesa's and libc's own calls go by. Each
// descriptor the load opens is followed from its open to its close.

constexpr int WATCHED_DESCRIPTORS = 4096;

struct WatchedFile {
    bool open;
    std::int64_t claimed; // the size fstat gave; -1 before it
    std::int64_t end;     // where a read that came back short ended; -1 before one did
    bool endReadEmpty;    // a read from the end came back empty: nothing more to learn
};

bool watching = false;
WatchedFile watched[WATCHED_DESCRIPTORS];
int opensSeen = 0;
int readsSeen = 0;
int leftOpen = 0;

WatchedFile* watchedFile(int fd) {
    return watching && fd >= 0 && fd < WATCHED_DESCRIPTORS && watched[fd].open ? &watched[fd]
                                                                               : nullptr;
}

void opened(int fd) {
    if (watching && fd >= 0) {
        require(fd < WATCHED_DESCRIPTORS, "descriptor beyond the watch");
        watched[fd] = WatchedFile{true, -1, -1, false};
        ++opensSeen;
        ++leftOpen;
    }
}

void statted(int fd, int result, const struct stat* status) {
    if (WatchedFile* file = watchedFile(fd)) {
        if (result == 0) {
            file->claimed = status->st_size;
        }
    }
}

// The input file does not change while it is read, so its size is what fstat claims and
// what a short read shows. The loader takes the claim as a claim (a file under /proc says 0,
// a file may grow): it may read from past it while it has seen no end. But a read that came
// back short just at the claimed end is the end, and no read starts there or past it after;
// nor, anywhere, after a read that came back empty.
void beforeRead(int fd, std::size_t count, std::int64_t position) {
    if (WatchedFile* file = watchedFile(fd)) {
        ++readsSeen;
        if (count > 0 && file->end >= 0 && file->end == file->claimed) {
            require(position < file->end, "read past the claimed end, after reading up to it");
        }
        require(!(file->endReadEmpty && count > 0), "read again after an empty read");
    }
}

void afterRead(int fd, std::size_t count, std::int64_t position, ssize_t got) {
    if (WatchedFile* file = watchedFile(fd)) {
        if (got >= 0 && static_cast<std::size_t>(got) < count) {
            file->end = position + got;
            file->endReadEmpty = got == 0;
        }
    }
}

void closed(int fd) {
    if (WatchedFile* file = watchedFile(fd)) {
        file->open = false;
        --leftOpen;
    }
}

} // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_fstat(int fd, struct stat* status);
int __real_fstat64(int fd, struct stat* status);
ssize_t __real_pread(int fd, void* into, std::size_t count, off_t position);
ssize_t __real_pread64(int fd, void* into, std::size_t count, off_t position);
int __real_close(int fd);

// The mode argument is there only when the flags create a file.
#define TGA_FUZZ_WRAP_OPEN(name)                                                                   \
    int __wrap_##name(const char* path, int flags, ...) {                                          \
        mode_t mode = 0;                                                                           \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                       \
            va_list rest;                                                                          \
            va_start(rest, flags);                                                                 \
            mode = static_cast<mode_t>(va_arg(rest, int));                                         \
            va_end(rest);                                                                          \
        }                                                                                          \
        const int fd = __real_##name(path, flags, mode);                                           \
        opened(fd);                                                                                \
        return fd;                                                                                 \
    }
TGA_FUZZ_WRAP_OPEN(open)
TGA_FUZZ_WRAP_OPEN(open64)
#undef TGA_FUZZ_WRAP_OPEN

int __wrap_fstat(int fd, struct stat* status) {
    const int result = __real_fstat(fd, status);
    statted(fd, result, status);
    return result;
}

int __wrap_fstat64(int fd, struct stat* status) {
    const int result = __real_fstat64(fd, status);
    statted(fd, result, status);
    return result;
}

ssize_t __wrap_pread(int fd, void* into, std::size_t count, off_t position) {
    beforeRead(fd, count, position);
    const ssize_t got = __real_pread(fd, into, count, position);
    afterRead(fd, count, position, got);
    return got;
}

ssize_t __wrap_pread64(int fd, void* into, std::size_t count, off_t position) {
    beforeRead(fd, count, position);
    const ssize_t got = __real_pread64(fd, into, count, position);
    afterRead(fd, count, position, got);
    return got;
}

int __wrap_close(int fd) {
    closed(fd);
    return __real_close(fd);
}
}

namespace {

std::string takePrinted() {
    std::fflush(stdout);
    std::string printed;
    char chunk[512];
    ssize_t got;
    while ((got = read(printedFd, chunk, sizeof chunk)) > 0) {
        printed.append(chunk, static_cast<std::size_t>(got));
    }
    return printed;
}

// A failure prints exactly "<one of the messages> - <name>\n" and records that message as
// the reason; a success prints nothing and records none.
void checkPrinted(const std::string& printed, int result, const std::string& name) {
    if (result == 1) {
        require(printed.empty(), "printed on success");
        require(tgaFailureReason() == nullptr, "a reason after a success");
        return;
    }
    const std::string tail = " - " + name + "\n";
    require(printed.size() > tail.size() &&
                printed.compare(printed.size() - tail.size(), tail.size(), tail) == 0,
            "failure line does not end in \" - <name>\"");
    const std::string message = printed.substr(0, printed.size() - tail.size());
    require(tgaFailureReason() != nullptr && message == tgaFailureReason(),
            "the reason is not the line's message");
    for (int error = 0; error < tga::FAILURE_COUNT; ++error) {
        if (message == tga::failureText(static_cast<tga::Failure>(error))) {
            return;
        }
    }
    fail("not one known failure line");
}

int componentsOf(GLenum format) {
    switch (format) {
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_LUMINANCE:
    case GL_ALPHA:
        return 1;
    default:
        return 0;
    }
}

GLint levelWidth() {
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

// A 1 x 1 image in the bound texture, so that a load that touches it shows.
void resetTexture() {
    const unsigned char texel[4] = {};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
}

// imageSize bytes, no fewer than the upload reads, every one of them readable.
void checkLoaded(const TgaImage& image) {
    const TgaHeader& header = image.header;
    require(image.pixels != nullptr, "loaded without pixels");
    const int components = componentsOf(header.format);
    require(components != 0, "format is not one of the five");
    require(header.width > 0 && header.height > 0 && header.bytesPerPixel > 0,
            "loaded with an empty size");
    const std::int64_t pixelCount = std::int64_t{header.width} * header.height;
    require(header.imageSize == pixelCount * header.bytesPerPixel,
            "imageSize is not width * height * bytesPerPixel");
    require(header.imageSize >= pixelCount * components, "buffer shorter than the upload reads");
    require(components == 1 || components == header.bytesPerPixel,
            "colour format does not match the depth");
    // One heap block of exactly imageSize bytes, as ASan's allocator recorded it.
    require(__sanitizer_get_ownership(image.pixels) &&
                __sanitizer_get_allocated_size(image.pixels) ==
                    static_cast<std::size_t>(header.imageSize),
            "pixels is not a block of exactly imageSize bytes");
    require(__asan_region_is_poisoned(image.pixels, static_cast<std::size_t>(header.imageSize)) ==
                nullptr,
            "pixel buffer not addressable");
}

Declared declared(const std::uint8_t* data) {
    const auto le16 = [&](int at) { return data[at] | (data[at + 1] << 8); };
    return Declared{data[2], static_cast<std::int16_t>(le16(12)),
                    static_cast<std::int16_t>(le16(14)), data[16]};
}

// The input of the present run, and its reference pixels (for the option word they were
// made with) once a load has needed them.
const std::uint8_t* inputData = nullptr;
std::size_t inputSize = 0;
bool referenceMade = false;
std::uint32_t referenceFlags = 0;
std::vector<std::uint8_t> reference;

void checkPixels(const TgaImage& image, std::uint32_t flags) {
    const int type = declared(inputData).imageType;
    const bool mapped = (flags & TGA_ANY_KIND) && (type == 1 || type == 9);
    require(mapped || type == 2 || type == 3 || type == 10 || type == 11,
            "loaded an image type it refuses");
    if (!referenceMade || referenceFlags != flags) {
        reference = referenceImage(inputData, inputSize, flags);
        referenceMade = true;
        referenceFlags = flags;
    }
    require(reference.size() == static_cast<std::size_t>(image.header.imageSize),
            "imageSize is not what the header declares");
    require(std::memcmp(image.pixels, reference.data(), reference.size()) == 0,
            "pixels differ from the reference decoder");
}

// A record full of stale values, so a load that leaves a field untouched shows.
TgaImage staleRecord() {
    TgaImage image;
    std::memset(&image, 0xA5, sizeof image);
    image.pixels = stalePixels;
    return image;
}

// The reasons whose fallback upload has been checked: it is the same checkerboard for every
// input, so once for each is enough.
std::set<std::string> fallbackChecked;

// loadTga of the input file, watched; the record and the result.
int loadFile(TgaImage* image, std::uint32_t flags) {
    *image = staleRecord();
    opensSeen = 0;
    readsSeen = 0;
    leftOpen = 0;
    watching = true;
    const int result = loadTga(inputPath.c_str(), image, flags);
    watching = false;
    require(opensSeen > 0 && readsSeen > 0,
            "the loader opened or read its file by calls the target does not watch");
    require(leftOpen == 0, "file descriptor left open");
    require(result == 0 || result == 1, "result is neither 0 nor 1");
    checkPrinted(takePrinted(), result, inputPath);
    return result;
}

// A failed load: no pixels; with TGA_NO_UPLOAD the texture as it was, without it (checked
// once for each reason) the fallback in it.
void checkFailed(const TgaImage& image, std::uint32_t flags) {
    require(image.pixels == nullptr, "pixels not null after a failure");
    require(levelWidth() == 1, "a failed load with TGA_NO_UPLOAD touched the texture");
    if (!fallbackChecked.insert(tgaFailureReason()).second) {
        return;
    }
    TgaImage again;
    require(loadFile(&again, flags & ~std::uint32_t{TGA_NO_UPLOAD}) == 0, "failed only once");
    require(levelWidth() == tga::FALLBACK_SIZE, "no fallback in the bound texture");
    resetTexture();
}

void checkUpload(TgaImage* image) {
    uploadTexture(image, TGA_NO_MIPMAPS);
    const std::string printed = takePrinted();
    require(glGetError() == GL_NO_ERROR, "upload left a GL error");
    if (image->header.width <= maxTextureSize && image->header.height <= maxTextureSize) {
        require(printed.empty(), "printed on an upload the GL takes");
        require(levelWidth() == image->header.width, "upload left another image");
    } else {
        // Too large for the GL: its own line, and the fallback instead of the stale image.
        require(printed == "Texture upload failed - (uploadTexture)\n",
                "a refused upload without its line");
        require(levelWidth() == tga::FALLBACK_SIZE, "no fallback after a refused upload");
    }
    resetTexture();
    const std::int64_t pixels = std::int64_t{image->header.width} * image->header.height;
    if (pixels > CHAIN_PIXELS) {
        return;
    }
    // The chains of the new options: the GL takes every level (the own-size chain at the
    // image's size where it fits), with no line and no error.
    for (const std::uint32_t flags : {std::uint32_t{TGA_SRGB}, std::uint32_t{TGA_KEEP_SIZE}}) {
        uploadTexture(image, flags);
        require(takePrinted().empty(), "printed on a mipmapped upload");
        require(glGetError() == GL_NO_ERROR, "mipmapped upload left a GL error");
        const bool ownSize = (flags & TGA_KEEP_SIZE) && image->header.width <= maxTextureSize &&
                             image->header.height <= maxTextureSize;
        require(!ownSize || levelWidth() == image->header.width,
                "TGA_KEEP_SIZE's level 0 is not the image's size");
        resetTexture();
    }
}

// Field by field: the padding between them is no one's.
bool sameHeader(const TgaHeader& a, const TgaHeader& b) {
    return a.idLength == b.idLength && a.colourMapType == b.colourMapType &&
           a.imageType == b.imageType && a.colourMapOrigin == b.colourMapOrigin &&
           a.colourMapLength == b.colourMapLength && a.colourMapEntrySize == b.colourMapEntrySize &&
           a.xOrigin == b.xOrigin && a.yOrigin == b.yOrigin && a.width == b.width &&
           a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.imageDescriptor == b.imageDescriptor && a.bytesPerPixel == b.bytesPerPixel &&
           a.imageSize == b.imageSize && a.format == b.format;
}

// The same bytes from memory: the file's answer, record and pixels, without a file.
void checkMemoryLoad(const TgaImage& fromFile, int fileResult, std::uint32_t flags) {
    TgaImage image = staleRecord();
    watching = true;
    opensSeen = 0;
    const int result = loadTgaFromMemory(inputData, inputSize, MEMORY_NAME, &image, flags);
    watching = false;
    require(opensSeen == 0, "a load from memory opened a file");
    require(result == fileResult, "memory and file loads differ in their result");
    checkPrinted(takePrinted(), result, MEMORY_NAME);
    require(sameHeader(image.header, fromFile.header),
            "memory and file loads differ in the record");
    if (result == 0) {
        require(image.pixels == nullptr, "pixels not null after a failure from memory");
        require(levelWidth() == 1, "a failed load with TGA_NO_UPLOAD touched the texture");
        return;
    }
    require(__sanitizer_get_ownership(image.pixels) &&
                __sanitizer_get_allocated_size(image.pixels) ==
                    static_cast<std::size_t>(image.header.imageSize),
            "pixels from memory is not a block of exactly imageSize bytes");
    require(std::memcmp(image.pixels, fromFile.pixels,
                        static_cast<std::size_t>(image.header.imageSize)) == 0,
            "memory and file loads differ in the pixels");
    freeTgaImage(&image);
}

void loadWith(std::uint32_t word) {
    const std::uint32_t flags = word | TGA_NO_UPLOAD;
    TgaImage image;
    const int result = loadFile(&image, flags);
    if (result == 0) {
        checkFailed(image, flags);
    } else {
        checkLoaded(image);
        checkPixels(image, word);
    }
    checkMemoryLoad(image, result, flags);
    if (result == 1) {
        checkUpload(&image);
        freeTgaImage(&image);
        require(image.pixels == nullptr, "freeTgaImage kept the pointer");
    }
}

// A valid header that asks for far more than the input could fill.
bool declaresHugeImage(const std::uint8_t* data, std::size_t size) {
    if (size < tga::TGA_HEADER_SIZE) {
        return false;
    }
    const Declared header = declared(data);
    const std::int64_t bytes = header.width * header.height * (header.bitsPerPixel / 8);
    const std::int64_t limit =
        std::max(SMALL_DECLARED_BYTES, MOST_BYTES_PER_INPUT_BYTE * static_cast<std::int64_t>(size));
    return header.width > 0 && header.height > 0 && bytes > limit && bytes <= INT32_MAX;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!createTestGlContext()) {
        fail("no GL context (is DISPLAY set?)");
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1); // as every caller must for 3-byte rows
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    resetTexture();

    int fds[2];
    if (pipe(fds) != 0 || fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0 || dup2(fds[1], 1) < 0) {
        fail("cannot capture stdout");
    }
    printedFd = fds[0];
    inputPath = systemTempFolder() + "/tga_fuzz_" + std::to_string(getpid()) + ".tga";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (declaresHugeImage(data, size)) {
        return -1; // not worth keeping in the corpus either
    }
    std::FILE* file = std::fopen(inputPath.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        fail("cannot write the input file");
    }
    inputData = data;
    inputSize = size;
    referenceMade = false;
    const Declared header = size >= tga::TGA_HEADER_SIZE ? declared(data) : Declared{};
    for (const OptionWord& word : optionWords) {
        if (word.actsOn == nullptr || word.actsOn(header)) {
            loadWith(word.flags);
        }
    }
    // Removed after every input (and by fail()): a run leaves none behind.
    std::remove(inputPath.c_str());
    return 0;
}
