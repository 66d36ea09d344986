// The reading table: TGA files made byte by byte, each with what loading it must give.
// The reading suite runs every row; the fuzz target's seed corpus is written from it.
#ifndef TESTS_TGA_READ_CASES_H
#define TESTS_TGA_READ_CASES_H

#include "tests/support/tga_bytes.h"

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

struct TgaReadCase {
    std::string name;    // a readable test name: rle32_packet_overruns_image
    Bytes file;          // the whole file
    std::uint32_t flags; // the option word passed to loadTga
    int result;          // 1 or 0
    std::string printed; // the exact stdout, e.g. "Unsupported RGB format - <file>\n";
                         // "<file>" stands for the path the test passed
    GLenum format;       // when result is 1
    Bytes pixels;        // when result is 1: exactly imageSize bytes
};

const std::vector<TgaReadCase>& tgaReadCases();

#endif
