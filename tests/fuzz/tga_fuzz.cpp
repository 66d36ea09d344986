// libFuzzer target for the TGA reader: each input is written to a file and loaded with
// every option word that changes reading; what loads is uploaded into a real Mesa context.
// Any broken promise of the loader (its result, its one line, the pixel buffer and every
// byte in it, an open file, a read after the end of the file, the bound texture's image)
// aborts the run. The bytes are checked against the plain reference decoder that the
// tests share (tests/support/tga_reference.h).
#include "tests/support/gl_context.h"
#include "tests/support/tga_reference.h"
#include "tga_internal.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::uint32_t optionWords[] = {0, TGA_LUMINANCE, TGA_ALPHA};

// Headers that ask for more pixel bytes than the input could fill (but no more than the
// 2^31 - 1 the loader takes) are valid requests that only cost time: past what the file
// holds they are all zero. So a header is skipped when it asks for more than 64 KiB and
// more than 128 times the input's size (a 5-byte run packet stands for 512 bytes, the most
// any packet does), and every input up to -max_len is decoded. Larger products are still
// loaded, since the loader must refuse them.
constexpr std::int64_t SMALL_DECLARED_BYTES = 64 * 1024;
constexpr std::int64_t MOST_BYTES_PER_INPUT_BYTE = 128;

char inputPath[64];
int printedFd = -1; // read end of the pipe that stdout goes into
GLint maxTextureSize = 0;
GLuint texture = 0;

// Stands in for stale pixels in the record: the loader must drop the pointer unfreed.
unsigned char stalePixels[16];

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "tga_fuzz: %s\n", what);
    std::remove(inputPath); // libFuzzer keeps the input as an artifact of its own
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

// ---- the loader's stream calls, watched through the linker's --wrap ----

bool watching = false;
int openFiles = 0;
std::FILE* endedStream = nullptr; // the stream whose last read came back short

void opened(std::FILE* stream) {
    if (watching && stream != nullptr) {
        ++openFiles;
        endedStream = nullptr;
    }
}

} // namespace

// The loader opens with open() and fdopen() (platform_linux.cpp), other platforms' layers
// or older code with fopen(): either way the stream is counted.
extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fdopen(int fd, const char* mode);
int __real_fclose(std::FILE* stream);
std::size_t __real_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream);

std::FILE* __wrap_fopen(const char* path, const char* mode) {
    std::FILE* stream = __real_fopen(path, mode);
    opened(stream);
    return stream;
}

std::FILE* __wrap_fdopen(int fd, const char* mode) {
    std::FILE* stream = __real_fdopen(fd, mode);
    opened(stream);
    return stream;
}

int __wrap_fclose(std::FILE* stream) {
    if (watching) {
        --openFiles;
        if (stream == endedStream) {
            endedStream = nullptr;
        }
    }
    return __real_fclose(stream);
}

std::size_t __wrap_fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream) {
    if (watching && stream == endedStream && size * count > 0) {
        fail("read after the end of the file");
    }
    const std::size_t got = __real_fread(buffer, size, count, stream);
    if (watching && got < count) {
        endedStream = stream;
    }
    return got;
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

// A failure prints exactly "<one of the messages> - <path>\n"; a success prints nothing.
void checkPrinted(const std::string& printed, int result) {
    if (result == 1) {
        require(printed.empty(), "printed on success");
        return;
    }
    const std::string tail = std::string(" - ") + inputPath + "\n";
    require(printed.size() > tail.size() &&
                printed.compare(printed.size() - tail.size(), tail.size(), tail) == 0,
            "failure line does not end in \" - <file>\"");
    const std::string message = printed.substr(0, printed.size() - tail.size());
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

// imageSize bytes, no fewer than the upload reads, every one of them readable.
void checkLoaded(const TgaImage& image) {
    const TgaHeader& header = image.header;
    require(image.pixels != nullptr, "loaded without pixels");
    const int components = componentsOf(header.format);
    require(components != 0, "format is not one of the four");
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

// The header fields the target judges an input by, read little-endian.
struct Declared {
    int imageType;
    std::int64_t width, height;
    int bitsPerPixel;
};

Declared declared(const std::uint8_t* data) {
    const auto le16 = [&](int at) { return data[at] | (data[at + 1] << 8); };
    return Declared{data[2], static_cast<std::int16_t>(le16(12)),
                    static_cast<std::int16_t>(le16(14)), data[16]};
}

// The input of the present run, and its reference pixels once a load has needed them.
const std::uint8_t* inputData = nullptr;
std::size_t inputSize = 0;
bool referenceMade = false;
std::vector<std::uint8_t> reference;

void checkPixels(const TgaImage& image) {
    const int type = declared(inputData).imageType;
    require(type == 2 || type == 3 || type == 10 || type == 11, "loaded an image type it refuses");
    if (!referenceMade) {
        reference = referenceImage(inputData, inputSize);
        referenceMade = true;
    }
    require(reference.size() == static_cast<std::size_t>(image.header.imageSize),
            "imageSize is not what the header declares");
    require(std::memcmp(image.pixels, reference.data(), reference.size()) == 0,
            "pixels differ from the reference decoder");
}

// Descriptors are handed out lowest first, so whatever a load opens takes some of the
// lowest numbers free before it: those must all be free again after it.
constexpr int WATCHED_DESCRIPTORS = 16;

struct FreeDescriptors {
    int number[WATCHED_DESCRIPTORS];
};

FreeDescriptors lowestFreeDescriptors() {
    FreeDescriptors free = {};
    int found = 0;
    for (int fd = 0; found < WATCHED_DESCRIPTORS; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            free.number[found++] = fd;
        }
    }
    return free;
}

bool stillFree(const FreeDescriptors& free) {
    for (int fd : free.number) {
        if (fcntl(fd, F_GETFD) != -1) {
            return false;
        }
    }
    return true;
}

void loadOnce(std::uint32_t flags) {
    // Start from a record full of stale values and a texture with a 1 x 1 image, so a
    // load that leaves either untouched shows.
    TgaImage image;
    std::memset(&image, 0xA5, sizeof image);
    image.pixels = stalePixels;
    const unsigned char texel[4] = {};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);

    const FreeDescriptors freeBefore = lowestFreeDescriptors();
    watching = true;
    const int result = loadTga(inputPath, &image, flags);
    watching = false;
    require(openFiles == 0, "file left open");
    require(stillFree(freeBefore), "file descriptor left open");
    require(result == 0 || result == 1, "result is neither 0 nor 1");
    checkPrinted(takePrinted(), result);

    if (result == 0) {
        require(image.pixels == nullptr, "pixels not null after a failure");
        require(levelWidth() == tga::FALLBACK_SIZE, "no fallback in the bound texture");
        return;
    }
    checkLoaded(image);
    checkPixels(image);
    uploadTexture(&image, TGA_NO_MIPMAPS);
    const std::string printed = takePrinted();
    require(glGetError() == GL_NO_ERROR, "upload left a GL error");
    if (image.header.width <= maxTextureSize && image.header.height <= maxTextureSize) {
        require(printed.empty(), "printed on an upload the GL takes");
        require(levelWidth() == image.header.width, "upload left another image");
    } else {
        // Too large for the GL: its own line, and the fallback instead of the stale image.
        require(printed == "Texture upload failed - (uploadTexture)\n",
                "a refused upload without its line");
        require(levelWidth() == tga::FALLBACK_SIZE, "no fallback after a refused upload");
    }
    freeTgaImage(&image);
    require(image.pixels == nullptr, "freeTgaImage kept the pointer");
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

    int fds[2];
    if (pipe(fds) != 0 || fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0 || dup2(fds[1], 1) < 0) {
        fail("cannot capture stdout");
    }
    printedFd = fds[0];
    std::snprintf(inputPath, sizeof inputPath, "/tmp/tga_fuzz_%d.tga", static_cast<int>(getpid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (declaresHugeImage(data, size)) {
        return -1; // not worth keeping in the corpus either
    }
    std::FILE* file = std::fopen(inputPath, "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        fail("cannot write the input file");
    }
    inputData = data;
    inputSize = size;
    referenceMade = false;
    for (std::uint32_t flags : optionWords) {
        loadOnce(flags);
    }
    // Removed after every input (and by fail()): a run leaves none behind in /tmp.
    std::remove(inputPath);
    return 0;
}
