// The pixel kernels against the plain reference decoder (tests/support/tga_reference.h):
// run-length decoding from a file, from memory and a row at a time (left to right and right
// to left), whole files through loadTga and loadTgaFromMemory for every type and origin, the
// blue/red exchange and the reversing copy. Inputs cross many of the file reader's 32 KiB
// blocks; seeds are fixed and every failure names the case that reproduces it.
#include "tests/support/guarded_buffer.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_kernels_seam.h"
#include "tests/support/tga_reference.h"
#include "tga_loader.h"
#include "tools/tga_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// A generator whose draws are the same with every standard library (the distributions
// of <random> are not).
class Rng {
  public:
    explicit Rng(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + below(static_cast<std::uint32_t>(high - low + 1));
    }
    bool percent(std::uint32_t chance) { return below(100) < chance; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(engine_() >> 24); }
    void fill(std::uint8_t* to, std::size_t count) {
        for (std::size_t i = 0; i < count; i += 4) {
            const std::uint32_t four = static_cast<std::uint32_t>(engine_());
            std::memcpy(to + i, &four, std::min<std::size_t>(4, count - i));
        }
    }

  private:
    std::mt19937 engine_;
};

// The first byte where a and b differ among their first n, or -1.
long firstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    const auto at = std::mismatch(a, a + n, b);
    return at.first == a + n ? -1 : static_cast<long>(at.first - a);
}

// A temporary file of `lead` bytes and then `bytes`; read from byte `lead` on, as the reader
// reads the packets after the header.
std::FILE* fileAfterLead(const Bytes& bytes, std::size_t lead) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        std::abort();
    }
    const Bytes all = cat({Bytes(lead, 0x5A), bytes});
    if (std::fwrite(all.data(), 1, all.size(), file) != all.size() || std::fflush(file) != 0) {
        std::abort();
    }
    return file;
}

// The size a stream's file system gives for it.
std::int64_t claimedSizeOf(std::FILE* file) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0) {
        std::abort();
    }
    return status.st_size;
}

// The loader's input over a stream's descriptor from byte `lead` on; block holds READ_BLOCK.
tga::Input inputOf(std::FILE* file, std::size_t lead, unsigned char* block) {
    tga::Input in = tga::inputFromFile(tga::PlatformFile{fileno(file)}, claimedSizeOf(file), block);
    tga::skipInput(in, lead);
    return in;
}

// ---- random packet streams ----

// How a stream is drawn: how often a packet is a run, how long packets are, how the
// packets end against the image and where the input is cut.
struct StreamShape {
    int runPercent;
    int counts;  // 0: 1-4 pixels, 1: 1-128, 2: 120-128, 3: half 1, half 1-128
    int ending;  // 0: with the last packet, 1: packets past the image, 2: before the image is full
    int cutting; // 0: not cut, 1: anywhere, 2: near a multiple of the block size
};

int drawCount(Rng& rng, int counts) {
    switch (counts) {
    case 0:
        return static_cast<int>(rng.between(1, 4));
    case 2:
        return static_cast<int>(rng.between(120, 128));
    case 3:
        return rng.percent(50) ? 1 : static_cast<int>(rng.between(1, 128));
    default:
        return static_cast<int>(rng.between(1, 128));
    }
}

StreamShape drawShape(Rng& rng) {
    static const int runPercents[] = {0, 20, 50, 80, 100};
    return StreamShape{runPercents[rng.below(5)], static_cast<int>(rng.below(4)),
                       static_cast<int>(rng.below(3)), static_cast<int>(rng.below(3))};
}

// Packets for an image of `pixels` pixels, drawn as `shape` says, then cut.
Bytes drawPackets(Rng& rng, int bytesPerPixel, std::int64_t pixels, const StreamShape& shape,
                  std::string& told) {
    std::int64_t cover = pixels;
    if (shape.ending == 1) {
        cover += rng.between(1, 3000);
    } else if (shape.ending == 2) {
        cover = std::max<std::int64_t>(1, pixels * rng.between(50, 99) / 100);
    }
    Bytes out;
    for (std::int64_t covered = 0; covered < cover;) {
        const int count = drawCount(rng, shape.counts);
        const bool run = rng.percent(static_cast<std::uint32_t>(shape.runPercent));
        out.push_back(static_cast<std::uint8_t>((run ? 0x80 : 0x00) | (count - 1)));
        const std::size_t values = static_cast<std::size_t>((run ? 1 : count) * bytesPerPixel);
        out.resize(out.size() + values);
        rng.fill(out.data() + out.size() - values, values);
        covered += count;
    }
    std::size_t cut = out.size();
    if (shape.cutting == 1) {
        cut = rng.below(static_cast<std::uint32_t>(out.size()));
    } else if (shape.cutting == 2 && out.size() > tga::READ_BLOCK) {
        const std::size_t blocks = out.size() / tga::READ_BLOCK;
        const std::size_t near =
            tga::READ_BLOCK * (1 + rng.below(static_cast<std::uint32_t>(blocks)));
        cut = std::min(out.size(), near - 520 + rng.below(1041));
    }
    told += " runs " + std::to_string(shape.runPercent) + "% counts " +
            std::to_string(shape.counts) + " ending " + std::to_string(shape.ending) + " packets " +
            std::to_string(out.size()) + " bytes cut at " + std::to_string(cut);
    out.resize(cut);
    return out;
}

// ---- run-length decoding: four ways to the same bytes ----

struct Decoded {
    std::int32_t stored = 0;
    Bytes bytes; // the first `stored` are defined
};

// Which rows decodeByRows decodes right to left (decodeRleMirrored): none, all, or every
// third, so that packets cross from one way into the other as the reader may switch.
enum class Mirror { None, All, EveryThird };

// decodeRle (or decodeRleMirrored) a row at a time into rows of their own, as the reader
// does for files not stored bottom-left; a packet crosses rows as a pending packet. A
// mirrored row is turned back to file order before it is compared.
Decoded decodeByRows(tga::Input& in, std::int32_t rowBytes, std::int32_t rows, int bpp, bool& clean,
                     Mirror mirror = Mirror::None) {
    Decoded out;
    tga::RleState state = {};
    out.bytes.reserve(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(rows));
    GuardedBuffer into(static_cast<std::size_t>(rowBytes), static_cast<std::size_t>(rows % 16));
    for (std::int32_t row = 0; row < rows; ++row) {
        const bool mirrored =
            mirror == Mirror::All || (mirror == Mirror::EveryThird && row % 3 == 1);
        const std::int32_t got = mirrored
                                     ? tga::decodeRleMirrored(into.data(), rowBytes, bpp, in, state)
                                     : tga::decodeRle(into.data(), rowBytes, bpp, in, state);
        clean = into.intact() && clean;
        if (got < 0 || got > rowBytes) {
            out.stored += std::max(got, 0);
            return out;
        }
        if (mirrored) {
            // The stored pixels end where the row ends, the first file pixel last.
            const std::uint8_t* end = into.data() + rowBytes;
            for (std::int32_t p = 1; p * bpp <= got; ++p) {
                out.bytes.insert(out.bytes.end(), end - p * bpp, end - (p - 1) * bpp);
            }
            out.stored += got;
            if (got < rowBytes) {
                break;
            }
            continue;
        }
        out.bytes.insert(out.bytes.end(), into.data(), into.data() + got);
        out.stored += got;
        if (got < rowBytes) {
            break;
        }
    }
    return out;
}

void checkSame(const char* way, const Decoded& got, std::size_t expected, const Bytes& reference,
               const std::string& told) {
    ASSERT_EQ(static_cast<std::size_t>(got.stored), expected) << way << ": bytes stored; " << told;
    const long at = firstDifference(got.bytes.data(), reference.data(), expected);
    EXPECT_EQ(at, -1) << way << ": first wrong byte; " << told;
}

// The ways the packets are decoded, each against the plain decoder: whole images through
// the seam from a file (after a lead of other bytes) and from memory, and a row at a time
// through the input record, straight or mirrored.
struct DecodeWay {
    const char* name;
    bool fromFile;
    bool byRows;
    Mirror mirror; // by rows only
};

const DecodeWay decodeWays[] = {
    {"decodeRleFile", true, false, Mirror::None},
    {"decodeRleMemory", false, false, Mirror::None},
    {"decodeRle by rows from a file", true, true, Mirror::None},
    {"decodeRle by rows from memory", false, true, Mirror::None},
    {"decodeRleMirrored by rows from a file", true, true, Mirror::All},
    {"decodeRle and decodeRleMirrored by rows from memory", false, true, Mirror::EveryThird},
};

// Decodes `packets` one way; clean is 0 when it wrote outside the image or a row (a whole
// image's output buffer is guarded, `align` bytes from a page's start).
Decoded decodeOneWay(const DecodeWay& way, const Bytes& packets, std::size_t lead,
                     std::int32_t size, std::int32_t rowBytes, std::int32_t rows, int bpp,
                     std::size_t align, bool& clean) {
    std::FILE* file = way.fromFile ? fileAfterLead(packets, lead) : nullptr;
    const GuardedBuffer input(packets);
    Decoded got;
    if (!way.byRows) {
        GuardedBuffer out(static_cast<std::size_t>(size), align);
        got.stored =
            file != nullptr
                ? seam::decodeRleFile(out.data(), size, bpp, tga::PlatformFile{fileno(file)},
                                      claimedSizeOf(file), static_cast<std::int64_t>(lead))
                : seam::decodeRleMemory(out.data(), size, bpp, input.data(), packets.size());
        clean = out.intact();
        got.bytes.assign(out.data(), out.data() + std::clamp(got.stored, 0, size));
    } else {
        unsigned char block[tga::READ_BLOCK];
        tga::Input in = file != nullptr ? inputOf(file, lead, block)
                                        : tga::inputFromMemory(input.data(), packets.size());
        got = decodeByRows(in, rowBytes, rows, bpp, clean, way.mirror);
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    return got;
}

void decodeEveryWay(std::uint32_t seed, int bpp) {
    Rng rng(seed);
    static const std::int64_t widths[][2] = {{1, 8}, {9, 300}, {301, 3000}};
    const auto& range = widths[rng.below(3)];
    const std::int32_t width = static_cast<std::int32_t>(rng.between(range[0], range[1]));
    const std::int64_t target = rng.between(150000, 450000);
    const std::int32_t rows = static_cast<std::int32_t>(std::max<std::int64_t>(1, target / width));
    const std::int64_t pixels = std::int64_t{width} * rows;
    const std::int32_t size = static_cast<std::int32_t>(pixels * bpp);
    std::string told = "seed " + std::to_string(seed) + " bpp " + std::to_string(bpp) + " width " +
                       std::to_string(width) + " rows " + std::to_string(rows);
    const Bytes packets = drawPackets(rng, bpp, pixels, drawShape(rng), told);
    const std::size_t lead = rng.below(40);

    Bytes reference;
    const std::size_t expected = referenceDecodePackets(
        packets.data(), packets.size(), 0, static_cast<std::size_t>(size), bpp, reference);
    SCOPED_TRACE(told);
    std::uint32_t align = seed;
    for (const DecodeWay& way : decodeWays) {
        bool clean = true;
        const Decoded got = decodeOneWay(way, packets, lead, size, width * bpp, rows, bpp,
                                         (align += 5) % 16, clean);
        EXPECT_TRUE(clean) << way.name << " wrote outside its " << (way.byRows ? "row" : "image")
                           << "; " << told;
        checkSame(way.name, got, expected, reference, told);
    }
}

class RleDecodeDifferential : public ::testing::TestWithParam<int> {};

TEST_P(RleDecodeDifferential, StreamMemoryAndRowsMatchThePlainDecoder) {
    const int bpp = GetParam();
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        decodeEveryWay(seed * 1000 + static_cast<std::uint32_t>(bpp), bpp);
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depth, RleDecodeDifferential, ::testing::Values(1, 3, 4),
                         [](const ::testing::TestParamInfo<int>& bpp) {
                             return "bpp" + std::to_string(bpp.param);
                         });

// ---- whole files through loadTga ----

void loadOneFile(int type, int descriptor, int size, std::uint32_t seed) {
    Rng rng(seed);
    const bool grey = type == 3 || type == 11;
    const int bpp = grey ? 1 : (rng.percent(50) ? 3 : 4);
    // Three sizes: pixel data read in several blocks (under 256 KiB), in many (up to
    // 1.5 MiB), and into a large buffer (2 MiB and more) whose zeroing hands whole pages back
    // to the kernel.
    static const std::int64_t sizes[][2] = {{40000, 250000}, {300000, 1500000}, {2 << 20, 3 << 20}};
    const std::int64_t bytes = rng.between(sizes[size][0], sizes[size][1]);
    const int width = static_cast<int>(rng.percent(20) ? rng.between(1, 7) : rng.between(8, 1500));
    const int height = static_cast<int>(std::min<std::int64_t>(32767, bytes / bpp / width));
    const std::int64_t pixels = std::int64_t{width} * height;
    int idLength = 0, mapLength = 0, mapEntryBits = 0;
    if (rng.percent(35)) {
        idLength = static_cast<int>(rng.below(256));
        static const int entryBits[] = {15, 16, 24, 32};
        mapLength = static_cast<int>(rng.below(300));
        mapEntryBits = entryBits[rng.below(4)];
    }
    std::string told = "seed " + std::to_string(seed) + " size " + std::to_string(size) + " type " +
                       std::to_string(type) + " descriptor " + std::to_string(descriptor) +
                       " bpp " + std::to_string(bpp) + " " + std::to_string(width) + " x " +
                       std::to_string(height) + " id " + std::to_string(idLength) + " map " +
                       std::to_string(mapLength) + " x " + std::to_string(mapEntryBits);
    Bytes file = tgaHeader(type, width, height, bpp * 8, idLength, mapLength > 0 ? 1 : 0, mapLength,
                           mapEntryBits, descriptor | (bpp == 4 ? 8 : 0));
    const std::size_t mapBytes = static_cast<std::size_t>(mapLength) * ((mapEntryBits + 7) / 8);
    for (std::size_t i = 0; i < static_cast<std::size_t>(idLength) + mapBytes; ++i) {
        file.push_back(rng.byte());
    }
    if (type == 10 || type == 11) {
        const Bytes packets = drawPackets(rng, bpp, pixels, drawShape(rng), told);
        file.insert(file.end(), packets.begin(), packets.end());
    } else {
        std::size_t have = static_cast<std::size_t>(pixels * bpp);
        if (rng.percent(60)) {
            have = rng.below(static_cast<std::uint32_t>(have + 1));
        }
        told += " data " + std::to_string(have) + " bytes";
        file.resize(file.size() + have);
        rng.fill(file.data() + file.size() - have, have);
    }
    if (rng.percent(10)) { // the file ends inside the image ID or the colour map
        file.resize(tgawriter::HEADER_SIZE +
                    rng.below(static_cast<std::uint32_t>(idLength + mapBytes + 1)));
        told += " cut at " + std::to_string(file.size());
    }
    SCOPED_TRACE(told);

    const Bytes expected = referenceImage(file);
    TempFile onDisk(file);
    TgaImage image = {};
    int result = -1;
    const std::string printed = captureStdout(
        [&] { result = loadTga(onDisk.path(), &image, TGA_NO_UPLOAD | TGA_LUMINANCE); });
    ASSERT_EQ(result, 1) << printed << told;
    ASSERT_EQ(image.header.imageSize, static_cast<std::int32_t>(expected.size())) << told;
    EXPECT_EQ(firstDifference(image.pixels, expected.data(), expected.size()), -1)
        << "first wrong byte; " << told;
    freeTgaImage(&image);
    // The same bytes from memory, which the file's first block comes from too.
    const GuardedBuffer inMemory(file);
    result = loadTgaFromMemory(inMemory.data(), file.size(), nullptr, &image,
                               TGA_NO_UPLOAD | TGA_LUMINANCE);
    ASSERT_EQ(result, 1) << told;
    ASSERT_EQ(image.header.imageSize, static_cast<std::int32_t>(expected.size())) << told;
    EXPECT_EQ(firstDifference(image.pixels, expected.data(), expected.size()), -1)
        << "first wrong byte from memory; " << told;
    freeTgaImage(&image);
}

class LoadTgaDifferential : public ::testing::TestWithParam<int> {};

TEST_P(LoadTgaDifferential, FilesOfEverySizeAndOriginMatchThePlainReader) {
    const int type = GetParam();
    for (int descriptor : {0x00, 0x10, 0x20, 0x30}) {
        for (int size = 0; size < 3; ++size) {
            loadOneFile(type, descriptor, size,
                        static_cast<std::uint32_t>(size * 100 + type * 4 + descriptor / 16));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Type, LoadTgaDifferential, ::testing::Values(2, 3, 10, 11),
                         [](const ::testing::TestParamInfo<int>& type) {
                             return "type" + std::to_string(type.param);
                         });

// ---- large top-down and right-to-left images: rows stored around the cache ----

// From 4 MiB of pixels on, the rows of a file stored top-down or right to left go to memory
// through stores that bypass the cache. Those need a 16-byte aligned destination, so a row that
// starts off that alignment has its first pixels stored singly. Rows that all start aligned and
// rows that start at other offsets, whole and cut short, from a file (the rows of the first read,
// then chunks read after it) and from memory.
struct LargeTopDown {
    const char* name;
    int bpp, width, height;
};

const LargeTopDown largeTopDown[] = {
    {"rgba_4_MiB_rows_aligned", 4, 1024, 1024},        // exactly 4 MiB, the least that bypasses
    {"rgba_rows_start_off_alignment", 4, 1023, 1026},  // 4092-byte rows: 0, 12, 8, 4 past 16
    {"rgb_rows_aligned", 3, 1024, 1366},               // 3072-byte rows
    {"rgb_rows_start_at_every_offset", 3, 1365, 1025}, // 4095-byte rows
};

void PrintTo(const LargeTopDown& row, std::ostream* out) {
    *out << row.name;
}

class LargeTopDownDifferential : public ::testing::TestWithParam<LargeTopDown> {};

TEST_P(LargeTopDownDifferential, RowsStoredAroundTheCacheMatchTheReference) {
    const LargeTopDown& shape = GetParam();
    const std::size_t rowBytes = static_cast<std::size_t>(shape.width) * shape.bpp;
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(shape.height);
    ASSERT_GE(imageBytes, std::size_t{4} << 20);
    Rng rng(static_cast<std::uint32_t>(shape.width * 10 + shape.bpp));
    for (int descriptor : {0x20, 0x30, 0x10}) {
        // Whole, and ending inside a pixel.
        for (std::size_t have : {imageBytes, rowBytes * 200 + 7}) {
            const std::string told = std::string(shape.name) + " descriptor " +
                                     std::to_string(descriptor) + " pixel data " +
                                     std::to_string(have) + " bytes";
            SCOPED_TRACE(told);
            Bytes file = tgaHeader(2, shape.width, shape.height, shape.bpp * 8, 0, 0, 0, 0,
                                   descriptor | (shape.bpp == 4 ? 8 : 0));
            file.resize(file.size() + have);
            rng.fill(file.data() + file.size() - have, have);
            const Bytes expected = referenceImage(file);
            const TempFile onDisk(file);
            for (bool fromMemory : {false, true}) {
                TgaImage image = {};
                ASSERT_EQ(fromMemory ? loadTgaFromMemory(file.data(), file.size(), "large.tga",
                                                         &image, TGA_NO_UPLOAD)
                                     : loadTga(onDisk.path(), &image, TGA_NO_UPLOAD),
                          1);
                ASSERT_EQ(image.header.imageSize, static_cast<std::int32_t>(imageBytes));
                EXPECT_EQ(firstDifference(image.pixels, expected.data(), imageBytes), -1)
                    << "first wrong byte " << (fromMemory ? "from memory; " : "from the file; ")
                    << told;
                freeTgaImage(&image);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shape, LargeTopDownDifferential, ::testing::ValuesIn(largeTopDown),
                         [](const ::testing::TestParamInfo<LargeTopDown>& row) {
                             return std::string(row.param.name);
                         });

// ---- blue/red exchange and reversal against the reference ----

// Every length modulo 48 (the widest step) a few steps long, and some long ones.
std::vector<std::size_t> exchangeLengths(int bpp) {
    std::vector<std::size_t> lengths;
    for (std::size_t steps : {0, 1, 2, 3, 40}) {
        for (std::size_t rest = 0; rest < 48; ++rest) {
            const std::size_t length = steps * 48 + rest;
            if (length % static_cast<std::size_t>(bpp) == 0) {
                lengths.push_back(length);
            }
        }
    }
    return lengths;
}

Bytes randomBytes(Rng& rng, std::size_t size) {
    Bytes out(size);
    rng.fill(out.data(), size);
    return out;
}

TEST(PixelKernelsDifferential, ExchangeInPlaceAtEveryLengthAndAlignment) {
    Rng rng(48);
    for (int bpp : {1, 3, 4}) {
        for (std::size_t length : exchangeLengths(bpp)) {
            for (std::size_t align = 0; align < 16; ++align) {
                const Bytes source = randomBytes(rng, length);
                Bytes expected = source;
                referenceExchange(expected.data(), source.data(), length, bpp);
                GuardedBuffer pixels(length, align);
                std::copy(source.begin(), source.end(), pixels.data());
                tga::copySwapBlueRed(pixels.data(), pixels.data(), length, bpp);
                ASSERT_EQ(firstDifference(pixels.data(), expected.data(), length), -1)
                    << "bpp " << bpp << " length " << length << " align " << align;
                ASSERT_TRUE(pixels.intact())
                    << "bpp " << bpp << " length " << length << " align " << align;
            }
        }
    }
}

TEST(PixelKernelsDifferential, ExchangeIntoAnotherBufferAtEveryLengthAndAlignment) {
    Rng rng(4816);
    for (int way = 0; way < 2 * 3; ++way) {
        const int bpp = way % 3 == 0 ? 1 : way % 3 + 2;
        const bool bypassCache = way >= 3;
        for (std::size_t length : exchangeLengths(bpp)) {
            for (std::size_t fromAlign = 0; fromAlign < 16; ++fromAlign) {
                // Every pair of alignments for the short lengths; one pair per source
                // alignment for the long ones.
                for (std::size_t toAlign = 0; toAlign < 16; ++toAlign) {
                    if (length > 200 && toAlign != (fromAlign * 7 + 3) % 16) {
                        continue;
                    }
                    const Bytes source = randomBytes(rng, length);
                    Bytes expected(length);
                    referenceExchange(expected.data(), source.data(), length, bpp);
                    GuardedBuffer from(length, fromAlign);
                    GuardedBuffer to(length, toAlign);
                    std::copy(source.begin(), source.end(), from.data());
                    std::memset(to.data(), 0xEE, length);
                    tga::copySwapBlueRed(to.data(), from.data(), length, bpp, bypassCache);
                    tga::fenceBypassingStores();
                    const std::string told =
                        "bpp " + std::to_string(bpp) + " length " + std::to_string(length) +
                        " from align " + std::to_string(fromAlign) + " to align " +
                        std::to_string(toAlign) + " bypass " + std::to_string(bypassCache);
                    ASSERT_EQ(firstDifference(to.data(), expected.data(), length), -1) << told;
                    ASSERT_EQ(firstDifference(from.data(), source.data(), length), -1)
                        << "source changed; " << told;
                    ASSERT_TRUE(to.intact() && from.intact()) << told;
                }
            }
        }
    }
}

TEST(PixelKernelsDifferential, ReversingCopyMatchesAPlainLoop) {
    Rng rng(1616);
    for (int bpp : {1, 3, 4}) {
        for (std::int32_t count :
             {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 64, 100, 1001}) {
            for (int way = 0; way < 4; ++way) {
                const bool exchange = (way & 1) != 0, bypassCache = (way & 2) != 0;
                for (std::size_t align = 0; align < 16; ++align) {
                    const std::size_t size = static_cast<std::size_t>(count) * bpp;
                    const Bytes source = randomBytes(rng, size);
                    const Bytes reversed = referenceOriented(source, count, bpp, 0x10);
                    const Bytes expected = exchange ? referenceExchanged(reversed, bpp) : reversed;
                    GuardedBuffer from(size, (align * 5 + 3) % 16);
                    GuardedBuffer to(size, align);
                    std::copy(source.begin(), source.end(), from.data());
                    tga::copyReversed(to.data(), from.data(), count, bpp, exchange, bypassCache);
                    const std::string told =
                        "bpp " + std::to_string(bpp) + " count " + std::to_string(count) +
                        " exchange " + std::to_string(exchange) + " bypass " +
                        std::to_string(bypassCache) + " align " + std::to_string(align);
                    ASSERT_EQ(firstDifference(to.data(), expected.data(), size), -1) << told;
                    ASSERT_EQ(firstDifference(from.data(), source.data(), size), -1)
                        << "source changed; " << told;
                    ASSERT_TRUE(to.intact() && from.intact()) << told;
                }
            }
        }
    }
}

} // namespace
