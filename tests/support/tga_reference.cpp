// The plain reference TGA decoder: written for reading, not speed, and sharing no code
// with the loader, so that a fault in one does not hide in both.
#include "tests/support/tga_reference.h"

#include <algorithm>
#include <cstring>
#include <utility>

using Pixels = std::vector<std::uint8_t>;

namespace {

// One pixel's bytes, blue and red exchanged when `exchange`. A loop rather than memcpy: the
// sanitizers' interceptors make a call for every pixel cost more than the rest of a load.
void copyPixel(std::uint8_t* to, const std::uint8_t* from, std::size_t pixel, bool exchange) {
    for (std::size_t i = 0; i < pixel; ++i) {
        to[i] = from[i];
    }
    if (exchange) {
        std::swap(to[0], to[2]);
    }
}

} // namespace

void referenceExchange(std::uint8_t* to, const std::uint8_t* from, std::size_t size,
                       int bytesPerPixel) {
    if (to != from) {
        std::memmove(to, from, size);
    }
    if (bytesPerPixel != 3 && bytesPerPixel != 4) {
        return;
    }
    const std::size_t pixel = static_cast<std::size_t>(bytesPerPixel);
    for (std::size_t i = 0; i + pixel <= size; i += pixel) {
        std::swap(to[i], to[i + 2]);
    }
}

Pixels referenceExchanged(Pixels pixels, int bytesPerPixel) {
    referenceExchange(pixels.data(), pixels.data(), pixels.size(), bytesPerPixel);
    return pixels;
}

std::size_t referenceDecodePackets(const std::uint8_t* input, std::size_t inputSize,
                                   std::size_t begin, std::size_t size, int bytesPerPixel,
                                   Pixels& out) {
    out.assign(size, 0);
    const std::size_t pixel = static_cast<std::size_t>(bytesPerPixel);
    std::size_t at = begin;
    std::size_t stored = 0;
    while (stored + pixel <= size && at < inputSize) {
        const int header = input[at++];
        const int count = (header & 0x7F) + 1;
        const bool run = (header & 0x80) != 0;
        if (run && at + pixel > inputSize) {
            break;
        }
        const std::size_t value = at;
        if (run) {
            at += pixel;
        }
        for (int n = 0; n < count && stored + pixel <= size; ++n) {
            std::size_t from = value;
            if (!run) {
                if (at + pixel > inputSize) {
                    return stored;
                }
                from = at;
                at += pixel;
            }
            copyPixel(&out[stored], &input[from], pixel, bytesPerPixel == 3 || bytesPerPixel == 4);
            stored += pixel;
        }
    }
    return stored;
}

Pixels referenceOriented(const Pixels& fileOrder, int width, int bytesPerPixel, int descriptor) {
    const std::size_t pixel = static_cast<std::size_t>(bytesPerPixel);
    const std::size_t columns = static_cast<std::size_t>(width);
    const std::size_t rowBytes = columns * pixel;
    const std::size_t rows = fileOrder.size() / rowBytes;
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    Pixels out(fileOrder.size());
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t toRow = topDown ? rows - 1 - row : row;
        for (std::size_t x = 0; x < columns; ++x) {
            const std::size_t toX = rightToLeft ? columns - 1 - x : x;
            copyPixel(&out[toRow * rowBytes + toX * pixel], &fileOrder[row * rowBytes + x * pixel],
                      pixel, false);
        }
    }
    return out;
}

Pixels referenceImage(const std::uint8_t* file, std::size_t size) {
    const auto le16 = [&](int at) { return file[at] | (file[at + 1] << 8); };
    const int imageType = file[2];
    const int width = static_cast<std::int16_t>(le16(12));
    const int height = static_cast<std::int16_t>(le16(14));
    const int bytesPerPixel = file[16] / 8;
    const int descriptor = file[17];
    std::size_t begin = 18 + std::size_t{file[0]};
    if (file[1] == 1) {
        begin += static_cast<std::size_t>(le16(5)) * static_cast<std::size_t>((file[7] + 7) / 8);
    }
    const std::size_t imageBytes = static_cast<std::size_t>(width) *
                                   static_cast<std::size_t>(height) *
                                   static_cast<std::size_t>(bytesPerPixel);
    Pixels inFileOrder(imageBytes, 0);
    if (imageType == 10 || imageType == 11) {
        referenceDecodePackets(file, size, begin, imageBytes, bytesPerPixel, inFileOrder);
    } else {
        // A pixel the file ends inside is exchanged with the zeros that complete it.
        if (begin < size) {
            std::memcpy(inFileOrder.data(), file + begin, std::min(imageBytes, size - begin));
        }
        referenceExchange(inFileOrder.data(), inFileOrder.data(), imageBytes, bytesPerPixel);
    }
    return referenceOriented(inFileOrder, width, bytesPerPixel, descriptor);
}
