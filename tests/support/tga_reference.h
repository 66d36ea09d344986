// The plain reference TGA decoder that the loader's fast paths are held to: one packet and
// one pixel at a time, every bound checked where it is used, nothing shared with the
// loader. The reading table's helpers, the differential test and the fuzz target ask it.
#ifndef TESTS_TGA_REFERENCE_H
#define TESTS_TGA_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Blue and red exchanged in every whole pixel of 3 or 4 bytes, from `from` into `to` (which
// may be `from`); 1-byte pixels and a part pixel at the end as they are.
void referenceExchange(std::uint8_t* to, const std::uint8_t* from, std::size_t size,
                       int bytesPerPixel);
std::vector<std::uint8_t> referenceExchanged(std::vector<std::uint8_t> pixels, int bytesPerPixel);

// Run-length packets from input[begin] on, red first, into out (`size` bytes, the rest
// zero). Stops when `size` bytes are stored, before a packet whose header or run value is
// not all there, and after the last whole pixel of a raw packet the input ends inside.
// Returns the bytes stored.
std::size_t referenceDecodePackets(const std::uint8_t* input, std::size_t inputSize,
                                   std::size_t begin, std::size_t size, int bytesPerPixel,
                                   std::vector<std::uint8_t>& out);

// Rows of pixels given in file order as they go to memory for a file with `descriptor`'s
// origin bits: bottom row first, each row left to right.
std::vector<std::uint8_t> referenceOriented(const std::vector<std::uint8_t>& fileOrder, int width,
                                            int bytesPerPixel, int descriptor);

// The pixels loadTga must give for a file it accepts (types 2, 3, 10, 11): the header read
// little-endian, the image ID and colour map skipped, the pixel data decoded with zeros
// where it ends, blue and red exchanged, then oriented. The file holds the 18 header bytes
// and declares a width and height above 0.
// With `flags`, what the load options that act in loadTga do to them: TGA_PREMULTIPLY (in
// linear light with TGA_SRGB) on 32-bit colour; with TGA_ANY_KIND, the kinds it opens
// (colour-mapped, 15- and 16-bit colour, grey with alpha), or nothing when such a file must
// fail (its map cut short, an index outside the map).
std::vector<std::uint8_t> referenceImage(const std::uint8_t* file, std::size_t size,
                                         std::uint32_t flags = 0);
inline std::vector<std::uint8_t> referenceImage(const std::vector<std::uint8_t>& file,
                                                std::uint32_t flags = 0) {
    return referenceImage(file.data(), file.size(), flags);
}

// TGA_PREMULTIPLY's bytes: red, green and blue of every RGBA pixel times its alpha, rounded
// to nearest, (c * a + 127) / 255; with linearLight, the sRGB byte nearest to the linear
// value times alpha.
std::vector<std::uint8_t> referencePremultiplied(std::vector<std::uint8_t> rgba, bool linearLight);

// An sRGB byte's linear value (0 to 1), and the sRGB encoding of a linear value in bytes
// (0 to 255, not rounded).
double referenceSrgbToLinear(int byte);
double referenceLinearToSrgbScale(double linear);

// A mipmap level, bytes tightly packed.
struct ReferenceLevel {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
};

// The level after `in` as the GL defines levels: each side halved, rounded down (a side of
// 1 stays), each texel the area-weighted mean of the texels its box covers, rounded to
// nearest (halves up); with linearLight, red, green and blue as the sRGB byte nearest to the
// mean of their linear values. nearTie marks the sRGB results within 0.01 of halfway between
// two bytes, where single and double precision may round apart.
ReferenceLevel referenceHalving(const ReferenceLevel& in, int bytesPerPixel, bool linearLight,
                                std::vector<bool>* nearTie);

#endif
