// A C++17 program built against the installed tga_loader through
// find_package(tga_loader CONFIG), as a GLUT program would use it: its own window and
// context, a 2 x 2 run-length file with a top-left origin read into memory, uploaded with
// its mipmaps, read back; then a missing file. Prints only what the loader prints; exits 1
// on any difference.
// Usage: consumer_cpp <TGA file to write> <path of a file that does not exist>
#include <tga_loader.h>

#include <GL/glut.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "consumer_cpp: FAILED: %s\n", what.c_str());
        ++failures;
    }
}

// 2 x 2, 32 bits, run-length, rows stored top first (descriptor bit 5, 8 alpha bits): a
// run of the two top pixels, then a raw packet of the two bottom ones. Blue, green, red,
// alpha.
const std::array<unsigned char, 18> fileHeader = {0, 0, 10, 0, 0, 0, 0, 0,  0,
                                                  0, 0, 0,  2, 0, 2, 0, 32, 0x28};
const std::array<unsigned char, 14> filePackets = {0x81, 1,  2,  3, 4, // top: 2 x (1, 2, 3, 4)
                                                   0x01, 5,  6,  7, 8, // bottom left
                                                   9,    10, 11, 12};  // bottom right
// What GL must hold: red, green, blue, alpha, bottom row first.
const std::array<unsigned char, 16> texels = {7, 6, 5, 8, 11, 10, 9, 12, 3, 2, 1, 4, 3, 2, 1, 4};

GLint levelParameter(int level, GLenum name) {
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <TGA file to write> <missing file>\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1], missing = argv[2];
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(fileHeader.data()), fileHeader.size());
        file.write(reinterpret_cast<const char*>(filePackets.data()), filePackets.size());
        if (!file) {
            std::fprintf(stderr, "consumer_cpp: cannot write %s\n", path.c_str());
            return 1;
        }
    }

    int glutArgc = 1;
    glutInit(&glutArgc, argv);
    glutInitDisplayMode(GLUT_RGBA);
    glutInitWindowSize(16, 16);
    const int window = glutCreateWindow("tga_loader consumer"); // and makes its context current

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    TgaImage image = {};
    check(loadTga(path.c_str(), &image, 0) == 1, "loadTga reads the file");
    check(tgaFailureReason() == nullptr, "no failure after a good load");
    check(image.header.width == 2 && image.header.height == 2, "the header says 2 x 2");
    check(image.header.format == GL_RGBA, "the format is GL_RGBA");
    check(image.pixels != nullptr && std::memcmp(image.pixels, texels.data(), texels.size()) == 0,
          "the pixels are red-green-blue-alpha, bottom row first");
    uploadTexture(&image, 0);
    freeTgaImage(&image);
    check(image.pixels == nullptr, "freeTgaImage releases the pixels");
    check(compressionAvailable == 1, "this GL offers compressed formats");

    check(levelParameter(0, GL_TEXTURE_WIDTH) == 2, "level 0 is 2 wide");
    check(levelParameter(1, GL_TEXTURE_WIDTH) == 1, "the mipmap chain has level 1");
    std::array<unsigned char, 16> readBack = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
    check(readBack == texels, "level 0 reads back as the file holds");

    TgaImage failed = {};
    loadTexture(missing.c_str(), &failed, TGA_FREE);
    const char* reason = tgaFailureReason();
    check(reason != nullptr && std::string(reason) == "File not found",
          "tgaFailureReason says File not found");
    check(levelParameter(0, GL_TEXTURE_WIDTH) == 128, "the fallback replaced the image");
    check(glGetError() == GL_NO_ERROR, "no GL error");

    glDeleteTextures(1, &texture);
    glutDestroyWindow(window);
    return failures == 0 ? 0 : 1;
}
