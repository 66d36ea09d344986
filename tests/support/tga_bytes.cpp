// Fixture builders for the tests: TGA headers and packets byte by byte, temporary
// files, files read back, and stdout capture.
#include "tests/support/tga_bytes.h"

#include "tests/support/temp_folder.h"

#include "tools/tga_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

Bytes tgaHeader(int imageType, int width, int height, int bitsPerPixel, int idLength,
                int colourMapType, int colourMapLength, int colourMapEntrySize,
                int imageDescriptor) {
    // The colour map's first index and the two origins are not assigned here, so they stay at the
    // defaults of tgawriter::Header; mapped test files patch bytes 3 and 4 of the result instead.
    tgawriter::Header header;
    header.idLength = idLength;
    header.colourMapType = colourMapType;
    header.imageType = imageType;
    header.colourMapLength = colourMapLength;
    header.colourMapEntrySize = colourMapEntrySize;
    header.width = width;
    header.height = height;
    header.bitsPerPixel = bitsPerPixel;
    header.imageDescriptor = imageDescriptor;
    Bytes out;
    tgawriter::appendHeader(out, header);
    return out;
}

Bytes runPacket(int count, std::initializer_list<std::uint8_t> pixel) {
    Bytes out{tgawriter::runHeader(count)};
    out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// All the values follow, also a partial last pixel, so a test can cut a packet short.
Bytes rawPacket(int bytesPerPixel, std::initializer_list<std::uint8_t> values) {
    Bytes out{tgawriter::rawHeader(static_cast<int>(values.size()) / bytesPerPixel)};
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

Bytes noiseBytes(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : out) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after very
        // few steps; the lowest bit would just alternate.
        byte = static_cast<std::uint8_t>(state >> 24);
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

Bytes rowsReversed(const Bytes& pixels, std::size_t rowBytes) {
    Bytes out;
    out.reserve(pixels.size());
    // Rows are taken from the back: 7 bytes in rows of 3 give bytes 4-6, then 1-3, and byte 0 is
    // dropped. A row size of 0 would never move end, hence the test.
    for (std::size_t end = pixels.size(); rowBytes > 0 && end >= rowBytes; end -= rowBytes) {
        out.insert(out.end(), pixels.begin() + (end - rowBytes), pixels.begin() + end);
    }
    return out;
}

TempFile::TempFile(const Bytes& contents, const std::string& name) {
    // Unique per process and per file, so parallel ctest runs do not collide.
    static int serial = 0;
    path_ = systemTempFolder() + "/tga_test_" + std::to_string(getpid()) + "_" +
            std::to_string(serial++) + "_" + name;
    // A fixture that could not be written stops the process, so no test runs against a missing
    // file.
    if (!tgawriter::writeFile(path_, contents)) {
        std::abort();
    }
}

TempFile::~TempFile() {
    std::remove(path_.c_str());
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int beginStdoutCapture(std::FILE** capture) {
    // Text printed earlier may still sit in stdout's buffer; unless it is flushed first, it would
    // land in the capture.
    std::fflush(stdout);
    *capture = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(*capture), STDOUT_FILENO);
    return saved;
}

std::string endStdoutCapture(int savedStdout, std::FILE* capture) {
    // The captured text must leave the buffer while the descriptor still points at the capture, or
    // it would go to the real stdout.
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    std::string text;
    // The descriptor made by dup2 shares its file offset with capture, so without this the reading
    // would start at the end of the text.
    std::rewind(capture);
    char chunk[512];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, capture)) > 0) {
        text.append(chunk, got);
    }
    std::fclose(capture);
    return text;
}
