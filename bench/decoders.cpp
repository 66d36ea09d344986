// loadTga and the peers, each called the way a program that uploads the result would call
// it. How each hands back its pixels (checked on 2 x 2 files of every kind):
//   loadTga    red first, bottom row first whatever the file's origin (GL order).
//   stb_image  red first, top row first: it reverses bottom-left files, honouring bit 5.
//   SOIL       the same (its own older copy of stb_image).
//   DevIL      blue first, rows as the file stores them; IL_IMAGE_ORIGIN says which.
//   FreeImage  blue first, bottom row first: it reverses top-left files as it reads.
// DevIL and FreeImage so skip the blue/red exchange that the others do. stb_image and SOIL
// ignore bit 4 (right-to-left rows): they hand each row's pixels back in the order the
// file stores them, so skip that reversal; loadTga, DevIL and FreeImage honour it.
#include "bench/decoders.h"

#include <FreeImage.h>
#include <IL/il.h>
#include <SOIL/SOIL.h>

#include <cstring>
#include <utility>

namespace {

void releaseLoadTga(Decoded& d) {
    freeTgaImage(&d.image);
}
void releaseStb(Decoded& d) {
    stbPeerFree(d.owner);
}
void releaseSoil(Decoded& d) {
    SOIL_free_image_data(static_cast<unsigned char*>(d.owner));
}
void releaseDevil(Decoded& d) {
    ilDeleteImage(d.devilImage);
}
void releaseFreeImage(Decoded& d) {
    FreeImage_Unload(static_cast<FIBITMAP*>(d.owner));
}

// stb_image and SOIL: one buffer of their own, top row first.
Decoded topDownBuffer(const BenchFile& file, unsigned char* pixels, void (*release)(Decoded&)) {
    Decoded d;
    d.rightToLeft = file.rightToLeft;
    d.owner = pixels;
    d.pixels = pixels;
    d.topDown = true;
    d.release = release;
    return d;
}

// The decoded pixels turned to GL order.
Bytes toGlOrder(const BenchFile& file, const Decoded& decoded) {
    const std::size_t row = static_cast<std::size_t>(file.size) * file.bytesPerPixel;
    Bytes out(file.imageBytes());
    const std::size_t bpp = static_cast<std::size_t>(file.bytesPerPixel);
    for (int y = 0; y < file.size; ++y) {
        const int from = decoded.topDown ? file.size - 1 - y : y;
        const unsigned char* source = decoded.pixels + row * from;
        for (std::size_t x = 0; x < static_cast<std::size_t>(file.size); ++x) {
            const std::size_t fromX = decoded.rightToLeft ? file.size - 1 - x : x;
            std::memcpy(&out[row * y + x * bpp], source + fromX * bpp, bpp);
        }
    }
    if (decoded.bgr) {
        for (std::size_t i = 0; i < out.size(); i += file.bytesPerPixel) {
            std::swap(out[i], out[i + 2]);
        }
    }
    return out;
}

} // namespace

void initPeers() {
    ilInit();
}

// No GL context: loadTga reads only, and its compression probe finds no context.
Decoded loadTgaDecode(const BenchFile& file) {
    Decoded d;
    d.release = releaseLoadTga;
    if (loadTga(file.path.c_str(), &d.image, 0)) {
        d.pixels = d.image.pixels;
    }
    return d;
}

Decoded stbDecode(const BenchFile& file) {
    return topDownBuffer(file, stbPeerLoad(file.path.c_str()), releaseStb);
}

Decoded soilDecode(const BenchFile& file) {
    int width, height, channels;
    return topDownBuffer(
        file, SOIL_load_image(file.path.c_str(), &width, &height, &channels, SOIL_LOAD_AUTO),
        releaseSoil);
}

// The image's own data is the result, as a program would hand it to glTexImage2D with
// GL_BGR; it lives until the image is deleted.
Decoded devilDecode(const BenchFile& file) {
    Decoded d;
    d.bgr = true;
    d.devilImage = ilGenImage();
    d.release = releaseDevil;
    ilBindImage(d.devilImage);
    if (ilLoadImage(file.path.c_str())) {
        d.pixels = ilGetData();
        d.topDown = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_UPPER_LEFT;
    }
    return d;
}

// Told the format, as a TGA-only caller would be. Its rows are padded to 4 bytes, which
// these widths (multiples of 4) never need.
Decoded freeImageDecode(const BenchFile& file) {
    Decoded d;
    d.bgr = true;
    d.release = releaseFreeImage;
    FIBITMAP* bitmap = FreeImage_Load(FIF_TARGA, file.path.c_str(), 0);
    d.owner = bitmap;
    d.pixels = bitmap != nullptr ? FreeImage_GetBits(bitmap) : nullptr;
    return d;
}

bool sameAsGl(const BenchFile& file, const Decoded& decoded, const Bytes& want) {
    return decoded.pixels != nullptr && toGlOrder(file, decoded) == want;
}
