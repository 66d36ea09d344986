// ImageMagick's convert as an independent TGA decoder, for the suites that hold the loader
// to it. Each skips where it is not installed.
#ifndef TESTS_CONVERT_TOOL_H
#define TESTS_CONVERT_TOOL_H

#include "tests/support/tga_bytes.h"

#include <cstdio>
#include <string>

inline const char* const convertTool = "/usr/bin/convert"; // /usr/local/bin may hold another

// What convert makes of a TGA file, turned upright by the origin its descriptor names
// (-auto-orient), top row first, `channels` (1, 3 or 4) bytes a pixel. Empty when it fails.
inline Bytes convertDecode(const std::string& path, int channels) {
    const char* const layout = channels == 1 ? "gray" : channels == 3 ? "rgb" : "rgba";
    const std::string command =
        std::string(convertTool) + " 'tga:" + path + "' -auto-orient -depth 8 " + layout + ":-";
    Bytes out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        unsigned char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.insert(out.end(), buffer, buffer + got);
        }
        if (pclose(pipe) != 0) {
            out.clear();
        }
    }
    return out;
}

#endif
