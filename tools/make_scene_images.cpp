// Draws the demo's two scene images and writes them as TGA files:
//   Veltrano1.tga  250 x 250, 24-bit uncompressed: warm diagonal bands, an arrow, a
//                  corner mark. 250 is not a multiple of 4, so its RGB rows are not
//                  4-byte aligned.
//   gremio2.tga    256 x 256, 32-bit run-length: blue, black and white stripes with a
//                  white disc and a red corner mark.
// Each has one corner marked, so a turning cube shows which way it turns.
// Usage: make_scene_images <output folder>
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

// The 18-byte header, 16-bit fields little-endian. 32-bit images declare 8 alpha bits.
void putHeader(std::vector<std::uint8_t>& out, int type, int width, int height, int bits) {
    const auto put16 = [&](int value) {
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    out.push_back(0); // no image ID
    out.push_back(0); // no colour map
    out.push_back(static_cast<std::uint8_t>(type));
    put16(0); // colour map origin, length and entry size
    put16(0);
    out.push_back(0);
    put16(0); // x and y origin
    put16(0);
    put16(width);
    put16(height);
    out.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(static_cast<std::uint8_t>(bits == 32 ? 8 : 0));
}

void putPixel(std::vector<std::uint8_t>& out, Rgba c, int bytesPerPixel) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    if (bytesPerPixel == 4) {
        out.push_back(c.a);
    }
}

bool same(Rgba a, Rgba b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

std::vector<std::uint8_t> encodeUncompressed24(const Picture& p) {
    std::vector<std::uint8_t> out;
    putHeader(out, 2, p.width, p.height, 24);
    for (const Rgba& c : p.pixels) {
        putPixel(out, c, 3);
    }
    return out;
}

// Runs of two or more equal pixels become run packets, the rest raw packets; packets
// cross row ends, as the format allows.
std::vector<std::uint8_t> encodeRle32(const Picture& p) {
    std::vector<std::uint8_t> out;
    putHeader(out, 10, p.width, p.height, 32);
    const std::size_t n = p.pixels.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && same(p.pixels[i + run], p.pixels[i])) {
            ++run;
        }
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            putPixel(out, p.pixels[i], 4);
            i += run;
            continue;
        }
        std::size_t raw = 1;
        while (i + raw < n && raw < 128 &&
               !(i + raw + 1 < n && same(p.pixels[i + raw], p.pixels[i + raw + 1]))) {
            ++raw;
        }
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        for (std::size_t k = 0; k < raw; ++k) {
            putPixel(out, p.pixels[i + k], 4);
        }
        i += raw;
    }
    return out;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = writeFile(folder + "/Veltrano1.tga", encodeUncompressed24(drawVeltrano())) &&
                    writeFile(folder + "/gremio2.tga", encodeRle32(drawGremio()));
    return ok ? 0 : 1;
}
