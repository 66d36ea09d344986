// Links the loader as taken with FetchContent, and uses it without a GL context: a
// missing file is reported and nothing else happens. Exits 1 on any difference.
// Usage: parent_app <path of a file that does not exist>
#include <tga_loader.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <missing file>\n", argv[0]);
        return 2;
    }
    TgaImage image = {};
    const int loaded = loadTga(argv[1], &image, TGA_NO_UPLOAD);
    const char* reason = tgaFailureReason();
    if (loaded != 0 || image.pixels != nullptr || reason == nullptr ||
        std::strcmp(reason, "File not found") != 0) {
        std::fprintf(stderr, "parent_app: FAILED: a missing file must fail as File not found\n");
        return 1;
    }
    return 0;
}
