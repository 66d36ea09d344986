// Draws the demo's two scene images and writes them as TGA files:
//   Veltrano1.tga  250 x 250, 24-bit uncompressed: warm diagonal bands, an arrow, a
//                  corner mark. 250 is not a multiple of 4, so its RGB rows are not
//                  4-byte aligned.
//   gremio2.tga    256 x 256, 32-bit run-length: blue, black and white stripes with a
//                  white disc and a red corner mark.
// Each has one corner marked, so a turning cube shows which way it turns.
// Usage: make_scene_images <output folder>
#include "tools/tga_writer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct Picture {
    int width, height;
    std::vector<Rgba> pixels; // row 0 first, as written to the file

    Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Picture drawVeltrano() {
    Picture p{250, 250, std::vector<Rgba>(250 * 250)};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const int band = ((x + y) / 25) % 2;
            const auto shade = static_cast<std::uint8_t>(120 + y * 135 / p.height);
            p.at(x, y) = band ? Rgba{230, shade, 20, 255} : Rgba{180, 30, 30, 255};
            // An arrow pointing to +x along the middle: a shaft and a head.
            const int dy = std::abs(y - 125);
            const bool shaft = x >= 40 && x < 160 && dy < 14;
            const bool head = x >= 160 && x < 215 && dy < (215 - x);
            if (shaft || head) {
                p.at(x, y) = Rgba{255, 250, 200, 255};
            }
            if (x < 40 && y < 40) {
                p.at(x, y) = Rgba{40, 20, 10, 255}; // corner mark at the origin
            }
        }
    }
    return p;
}

Picture drawGremio() {
    Picture p{256, 256, std::vector<Rgba>(256 * 256)};
    const Rgba stripes[] = {{20, 90, 200, 255}, {10, 10, 10, 255}, {245, 245, 245, 255}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            p.at(x, y) = stripes[(y / 32) % 3];
            const int dx = x - 160, dy = y - 128;
            if (dx * dx + dy * dy < 60 * 60) {
                p.at(x, y) = Rgba{250, 250, 250, 255};
            }
            if (dx * dx + dy * dy < 30 * 30) {
                p.at(x, y) = Rgba{20, 90, 200, 255};
            }
            if (x < 48 && y < 48) {
                p.at(x, y) = Rgba{220, 30, 30, 255};
            }
        }
    }
    return p;
}

// The pixels as the file stores them: blue, green, red[, alpha], row 0 first.
tgawriter::Bytes storedPixels(const Picture& p, int bytesPerPixel) {
    tgawriter::Bytes out;
    for (const Rgba& c : p.pixels) {
        out.insert(out.end(), {c.b, c.g, c.r});
        if (bytesPerPixel == 4) {
            out.push_back(c.a);
        }
    }
    return out;
}

// Bottom-left origin (descriptor bit 5 clear); 32-bit images declare 8 alpha bits.
tgawriter::Bytes encode(const Picture& p, int imageType, int bitsPerPixel) {
    tgawriter::Header header;
    header.imageType = imageType;
    header.width = p.width;
    header.height = p.height;
    header.bitsPerPixel = bitsPerPixel;
    header.imageDescriptor = bitsPerPixel == 32 ? 8 : 0;
    return tgawriter::encodeFile(header, storedPixels(p, bitsPerPixel / 8));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Uncompressed 24-bit and run-length 32-bit (packets crossing row ends).
    const bool ok =
        tgawriter::writeFile(folder + "/Veltrano1.tga", encode(drawVeltrano(), 2, 24)) &&
        tgawriter::writeFile(folder + "/gremio2.tga", encode(drawGremio(), 10, 32));
    return ok ? 0 : 1;
}
