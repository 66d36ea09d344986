// Writes TGA files for the tests, the scene-image generator and the benchmark: the
// 18-byte header, run-length packets, and the bytes to a file. Every field is written as
// given (cut to its width), so a test can build headers that no real writer would.
#ifndef TOOLS_TGA_WRITER_H
#define TOOLS_TGA_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tgawriter {

using Bytes = std::vector<std::uint8_t>;

constexpr int HEADER_SIZE = 18;
constexpr int TOP_DOWN = 0x20;      // image descriptor bit 5: the top row is stored first
constexpr int RIGHT_TO_LEFT = 0x10; // bit 4: each row's right pixel is stored first

// The header's fields in file order; 16-bit fields are little-endian in the file.
struct Header {
    int idLength = 0;
    int colourMapType = 0;
    int imageType = 0; // 2 true colour, 3 greyscale, 10 and 11 their run-length forms
    int colourMapOrigin = 0;
    int colourMapLength = 0;
    int colourMapEntrySize = 0;
    int xOrigin = 0;
    int yOrigin = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int imageDescriptor = 0; // bits 0-3 alpha bits, bit 4 right-to-left, bit 5 TOP_DOWN
};

// Appends the 18 header bytes.
void appendHeader(Bytes& out, const Header& header);

// The first byte of a packet of count (1 to 128) pixels; other counts are cut to a byte
// as they come, as a test of a damaged packet may want.
std::uint8_t runHeader(int count);
std::uint8_t rawHeader(int count);

// Appends count pixels of bytesPerPixel (1, 3 or 4) bytes as run-length packets: a run
// packet for two or more equal neighbours, raw packets for the rest, at most 128 pixels a
// packet. Packets cross row ends, as the format allows and common writers do.
void appendRunLength(Bytes& out, const std::uint8_t* pixels, std::size_t count, int bytesPerPixel);

// A whole file: the header, then `pixels` (as stored: blue, green, red[, alpha], rows in
// the order the descriptor says), run-length encoded for the run-length types 9 to 11.
Bytes encodeFile(const Header& header, const Bytes& pixels);

// Writes bytes to path. Returns false, after a line on stderr, when it cannot; a file it
// could not finish is removed.
bool writeFile(const std::string& path, const Bytes& bytes);

} // namespace tgawriter

#endif
