// Fixture builders for the tests: TGA headers and packets byte by byte, temporary
// files, and stdout capture.
#include "tests/tga_bytes.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Assembles TGA files in memory, puts them on disk for the length of a test, and collects what
// code prints to stdout. A file is a header joined by cat with packets or plain pixel bytes.
// Two-byte header fields go low byte first, so width 600 becomes 0x58 0x02; values are masked, not
// checked, which lets tests declare odd headers. The two capture functions work as a pair: the
// descriptor and stream from the first must go to the second.
Bytes tgaHeader(int imageType, int width, int height, int bitsPerPixel, int idLength,
                int colourMapType, int colourMapLength, int colourMapEntrySize,
                int imageDescriptor) {
    const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    const auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    return Bytes{lo(idLength),
                 lo(colourMapType),
                 lo(imageType),
                 0, // colour map origin
                 0,
                 lo(colourMapLength),
                 hi(colourMapLength),
                 lo(colourMapEntrySize),
                 0, // x origin
                 0,
                 0, // y origin
                 0,
                 lo(width),
                 hi(width),
                 lo(height),
                 hi(height),
                 lo(bitsPerPixel),
                 lo(imageDescriptor)};
}

// The top bit marks a run and the low seven hold count - 1, so count must be 1 to 128: 3 gives
// 0x82. The pixel is stored once, in the byte order given.
Bytes runPacket(int count, std::initializer_list<std::uint8_t> pixel) {
    Bytes out{static_cast<std::uint8_t>(0x80 | (count - 1))};
    for (std::uint8_t byte : pixel) {
        out.push_back(byte);
    }
    return out;
}

Bytes rawPacket(int bytesPerPixel, std::initializer_list<std::uint8_t> values) {
    // Six values at 3 bytes a pixel make 2 pixels and header 1. Bytes of a part pixel are still
    // written but not counted.
    const int count = static_cast<int>(values.size()) / bytesPerPixel;
    Bytes out{static_cast<std::uint8_t>(count - 1)};
    for (std::uint8_t byte : values) {
        out.push_back(byte);
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

static std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the path would start at the root folder.
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

TempFile::TempFile(const Bytes& contents, const std::string& name) {
    // Unique per process and per file, so parallel ctest runs do not collide.
    static int serial = 0;
    // The name goes last, so its extension stays at the end of the path.
    path_ = tempFolder() + "/tga_test_" + std::to_string(getpid()) + "_" +
            std::to_string(serial++) + "_" + name;
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path_.c_str());
        std::abort();
    }
    if (!contents.empty()) { // data() of an empty vector may be null
        std::fwrite(contents.data(), 1, contents.size(), file);
    }
    std::fclose(file);
}

TempFile::~TempFile() {
    std::remove(path_.c_str());
}

int beginStdoutCapture(std::FILE** capture) {
    // Sends text already buffered to the real stdout, so it does not land in the capture.
    std::fflush(stdout);
    *capture = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(*capture), STDOUT_FILENO);
    return saved;
}

std::string endStdoutCapture(int savedStdout, std::FILE* capture) {
    // Must come before the descriptor is restored, or the buffered tail of the output would miss
    // the capture.
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    std::string text;
    // The redirected writes moved the offset this stream shares, so reading has to go back to the
    // start.
    std::rewind(capture);
    char chunk[512];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, capture)) > 0) {
        text.append(chunk, got);
    }
    std::fclose(capture);
    return text;
}
