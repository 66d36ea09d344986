// Writes the fuzz target's seed corpus into a folder: the file of every row of the
// reading table, and the two scene images.
#include "tests/tga_read_cases.h"

#include <cstdio>
#include <string>

static bool writeFile(const std::string& path, const Bytes& contents) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    return std::fclose(file) == 0 && written;
}

static bool readFile(const std::string& path, Bytes* contents) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        contents->insert(contents->end(), chunk, chunk + got);
    }
    const bool complete = std::feof(file) != 0;
    std::fclose(file);
    return complete;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int written = 0;
    for (const TgaReadCase& row : tgaReadCases()) {
        if (!writeFile(folder + "/" + row.name + ".tga", row.file)) {
            std::fprintf(stderr, "write_seeds: cannot write %s in %s\n", row.name.c_str(),
                         folder.c_str());
            return 1;
        }
        ++written;
    }
    for (const char* asset : {"Veltrano1.tga", "gremio2.tga"}) {
        Bytes contents;
        if (!readFile(std::string(ASSETS_DIR) + "/" + asset, &contents) ||
            !writeFile(folder + "/asset_" + asset, contents)) {
            std::fprintf(stderr, "write_seeds: cannot copy %s\n", asset);
            return 1;
        }
        ++written;
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
