// Builders for TGA files made byte by byte in the tests, a temporary-file helper, whole
// files read back, and stdout capture.
#ifndef TESTS_TGA_BYTES_H
#define TESTS_TGA_BYTES_H

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The 18-byte header, little-endian; the origins and the colour-map origin are 0.
Bytes tgaHeader(int imageType, int width, int height, int bitsPerPixel, int idLength = 0,
                int colourMapType = 0, int colourMapLength = 0, int colourMapEntrySize = 0,
                int imageDescriptor = 0);

// A run packet: `count` (1..128) copies of one pixel value.
Bytes runPacket(int count, std::initializer_list<std::uint8_t> pixel);

// A raw packet: the pixel values that follow, count = values.size() / bytesPerPixel.
Bytes rawPacket(int bytesPerPixel, std::initializer_list<std::uint8_t> values);

// `size` bytes of a fixed pseudo-random sequence for `seed`: every byte different-looking and
// every bit used, so that one rounding apart shows.
Bytes noiseBytes(std::size_t size, std::uint32_t seed);

// Concatenation: cat({a, b, c}).
Bytes cat(std::initializer_list<Bytes> parts);

// The same rows of `rowBytes` bytes in the other order: top row first becomes bottom row
// first. Bytes before the last whole rows are left out.
Bytes rowsReversed(const Bytes& pixels, std::size_t rowBytes);

// A file in the test's temporary folder, removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const Bytes& contents, const std::string& name = "fixture.tga");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
};

// Every byte of a file; empty when it cannot be read.
Bytes readFile(const std::string& path);

// Stdout goes into a temporary file between these two; the second returns what was printed.
int beginStdoutCapture(std::FILE** capture);
std::string endStdoutCapture(int savedStdout, std::FILE* capture);

// Runs `body` with stdout captured and returns what it printed.
template <typename Body> std::string captureStdout(Body body) {
    std::FILE* capture = nullptr;
    const int saved = beginStdoutCapture(&capture);
    body();
    return endStdoutCapture(saved, capture);
}

#endif
