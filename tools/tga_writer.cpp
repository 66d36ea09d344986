// The TGA writer shared by the tests, the scene-image generator and the benchmark.
#include "tools/tga_writer.h"

#include <cstdio>
#include <cstring>

namespace tgawriter {

void appendHeader(Bytes& out, const Header& header) {
    // Keeps the low eight bits, so an out-of-range value wraps instead of being refused: 256 is
    // stored as 0.
    const auto put8 = [&](int value) { out.push_back(static_cast<std::uint8_t>(value & 0xFF)); };
    // Low byte first: a width of 300 (0x012C) goes out as 0x2C, 0x01.
    const auto put16 = [&](int value) {
        put8(value);
        put8(value >> 8);
    };
    put8(header.idLength);
    put8(header.colourMapType);
    put8(header.imageType);
    put16(header.colourMapOrigin);
    put16(header.colourMapLength);
    put8(header.colourMapEntrySize);
    put16(header.xOrigin);
    put16(header.yOrigin);
    put16(header.width);
    put16(header.height);
    put8(header.bitsPerPixel);
    put8(header.imageDescriptor);
}

// The top bit marks a run and the low seven hold count - 1, so 1 gives 0x80 and 128 gives 0xFF.
std::uint8_t runHeader(int count) {
    return static_cast<std::uint8_t>(0x80 | (count - 1));
}

// With the top bit clear, 128 gives 0x7F; 129 would give 0x80, which reads as a run of one.
std::uint8_t rawHeader(int count) {
    return static_cast<std::uint8_t>(count - 1);
}

void appendRunLength(Bytes& out, const std::uint8_t* pixels, std::size_t count, int bytesPerPixel) {
    const std::size_t size = static_cast<std::size_t>(bytesPerPixel);
    const auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(pixels + a * size, pixels + b * size, size) == 0;
    };
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        // Longer runs are split: 129 equal pixels become a run of 128, then a raw packet of one.
        while (i + run < count && run < 128 && same(i, i + run)) {
            ++run;
        }
        if (run >= 2) {
            out.push_back(runHeader(static_cast<int>(run)));
            out.insert(out.end(), pixels + i * size, pixels + (i + 1) * size);
            i += run;
            continue;
        }
        // Raw up to the next pair of equal pixels, which starts a run packet.
        std::size_t raw = 1;
        // For pixels A B C C, raw stops at 2, before the first C, and the next pass writes the
        // pair as a run. The last pixel has no neighbour to pair with, so it joins the raw packet.
        while (i + raw < count && raw < 128 &&
               !(i + raw + 1 < count && same(i + raw, i + raw + 1))) {
            ++raw;
        }
        out.push_back(rawHeader(static_cast<int>(raw)));
        out.insert(out.end(), pixels + i * size, pixels + (i + raw) * size);
        i += raw;
    }
}

Bytes encodeFile(const Header& header, const Bytes& pixels) {
    Bytes out;
    appendHeader(out, header);
    if (header.imageType >= 9 && header.imageType <= 11) {
        const int bytesPerPixel = (header.bitsPerPixel + 7) / 8;
        // The count comes from the buffer's size, not from the header's width and height, which
        // may disagree with it.
        appendRunLength(out, pixels.data(), pixels.size() / bytesPerPixel, bytesPerPixel);
    } else {
        out.insert(out.end(), pixels.begin(), pixels.end());
    }
    return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    // data() of an empty vector may be null, which fwrite need not accept.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose flushes what is still buffered, so a full disk may show only here. It is tested first
    // so the file is closed even after a short write.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::remove(path.c_str());
        return false;
    }
    return true;
}

} // namespace tgawriter
