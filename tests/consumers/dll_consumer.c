/* A C program linked against the loader's Windows DLL through its import library
 * (scripts/build-windows.sh builds it; scripts/test-windows.sh runs it under Wine). No GL
 * context: it reads a 2 x 1 file it writes with TGA_NO_UPLOAD, reads the DLL's variable,
 * then loads a missing file to a failure handler of its own and once more with the
 * default line, which is all it prints. Exits 1 on any difference.
 * Usage: dll_consumer <TGA file to write> <missing file> */
#include <tga_loader.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;
static int handled = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "dll_consumer: FAILED: %s\n", what);
        ++failures;
    }
}

static void TGA_CALL onFailure(const char* message, const char* name, void* user) {
    check(strcmp(message, "File not found") == 0, "the handler gets the message");
    check(user == &handled, "the handler gets its pointer");
    (void)name;
    ++handled;
}

int main(int argc, char** argv) {
    static const unsigned char file[] = {0, 0, 2, 0, 0,  0, 0, 0, 0, 0, 0, 0,
                                         2, 0, 1, 0, 24, 0, 1, 2, 3, 4, 5, 6};
    static const unsigned char pixels[] = {3, 2, 1, 6, 5, 4};
    TgaImage image;
    FILE* out;
    if (argc != 3) {
        fprintf(stderr, "usage: dll_consumer <TGA file to write> <missing file>\n");
        return 2;
    }
    out = fopen(argv[1], "wb");
    if (out == NULL || fwrite(file, 1, sizeof file, out) != sizeof file || fclose(out) != 0) {
        fprintf(stderr, "dll_consumer: cannot write %s\n", argv[1]);
        return 1;
    }
    memset(&image, 0, sizeof image);
    check(loadTga(argv[1], &image, TGA_NO_UPLOAD) == 1, "loadTga reads the file");
    check(image.pixels != NULL && memcmp(image.pixels, pixels, sizeof pixels) == 0,
          "the pixels are red, green, blue");
    freeTgaImage(&image);
    check(compressionAvailable == 1, "compressionAvailable reads 1 through the DLL");

    tgaSetFailureHandler(onFailure, &handled);
    check(loadTga(argv[2], &image, 0) == 0, "a missing file fails");
    check(handled == 1, "the handler is called once");
    tgaSetFailureHandler(NULL, NULL);
    check(loadTga(argv[2], &image, 0) == 0, "a missing file fails again");
    check(handled == 1, "a null handler is not called");
    return failures == 0 ? 0 : 1;
}
