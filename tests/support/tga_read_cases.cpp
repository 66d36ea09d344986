// The reading table: one row per TGA file built byte by byte, with the result, the
// exact stdout, the format and the pixel bytes that loadTga must give for it. Pixels are
// spelled out, or built with the reference decoder's exchange and orientation.
// Grouped as accepted, origins (every row order comes out bottom row first), tolerated
// (damaged but read, the rest zero) and rejected.
#include "tests/support/tga_read_cases.h"

#include "tests/support/tga_reference.h"
#include "tga_loader.h"

#include <utility>

namespace {

// `times` copies of `unit` one after the other.
Bytes repeated(const Bytes& unit, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

Bytes zeros(int count) {
    // Parentheses pick the constructor that takes a length and a fill value; braces would make a
    // vector of two elements. A negative count would turn into a huge size, so callers subtract
    // only what is known to fit.
    return Bytes(static_cast<std::size_t>(count), 0);
}

// 0, 1, 2, ... wrapping at 256.
Bytes counting(int count) {
    // The cast below does the wrapping: counting(0x0102) gives 258 bytes that end in 255, 0, 1.
    // Neighbouring bytes always differ, so a pixel that lands one place off shows in the
    // comparison.
    Bytes out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    return out;
}

// The caller keeps count between 0 and all.size(), as the end iterator is computed from it
// directly. The table uses it to cut a header to 17 bytes and a colour map to 10 of its 12.
Bytes firstBytes(const Bytes& all, int count) {
    return Bytes(all.begin(), all.begin() + count);
}

// `packets` packets of `count` pixels each, all raw or all runs, each pixel value made
// of bytes counting up; `file` is the packets, `pixels` what they stand for. Long series
// reach the decoder's block-at-a-time path, short images never do.
struct PacketSeries {
    // Packets only, without a TGA header, each pixel in the order a file stores it (blue first in
    // colour).
    Bytes file;
    // Blue and red are already exchanged, but the pixels are still in stored order; a row whose
    // descriptor asks for another order passes them through referenceOriented.
    Bytes pixels;
};

// Builds the encoded and the expected side in one pass, so the two cannot drift apart. count must
// be 1 to 128, since the header holds count - 1 in 7 bits. packetSeries(3, 51, 5, false) gives 51
// packets of 4 bytes, 204 bytes that stand for 255 pixels, which its row lays out as a 51 x 5
// image.
PacketSeries packetSeries(int bytesPerPixel, int packets, int count, bool raw) {
    PacketSeries out;
    // One counter runs through all the packets, so a packet normally continues the pattern where
    // the one before stopped. Starting at 1 makes the first byte 7, not the 0 that missing pixels
    // are filled with.
    int value = 1;
    const auto nextValue = [&] {
        Bytes pixel;
        for (int c = 0; c < bytesPerPixel; ++c) {
            // 7 is odd, so the byte takes all 256 values before it repeats. With 4 bytes per pixel
            // the first pixel is 7, 14, 21, 28 and the pattern returns after 64 pixels, so the
            // packet length decides whether two packets differ.
            pixel.push_back(static_cast<std::uint8_t>(value++ * 7));
        }
        return pixel;
    };
    for (int p = 0; p < packets; ++p) {
        // The top bit marks a run and the low seven bits hold count - 1: a run of 5 is 0x84, a raw
        // packet of 3 is 0x02.
        out.file.push_back(static_cast<std::uint8_t>((raw ? 0x00 : 0x80) | (count - 1)));
        Bytes pixel = nextValue();
        for (int n = 0; n < count; ++n) {
            // A raw packet needs a fresh value for each pixel after the first; a run keeps the one
            // drawn above for its whole length.
            if (raw && n > 0) {
                pixel = nextValue();
            }
            if (raw || n == 0) {
                out.file.insert(out.file.end(), pixel.begin(), pixel.end());
            }
            // The file keeps the pixel as drawn and only the expected side is exchanged: 7, 14,
            // 21, 28 in the file is expected as 21, 14, 7, 28.
            const Bytes stored = referenceExchanged(pixel, bytesPerPixel);
            out.pixels.insert(out.pixels.end(), stored.begin(), stored.end());
        }
    }
    return out;
}

// The series cut after its first `bytes` bytes of packets: the pixels it still holds whole
// (a run whose value is cut holds none), then zeros for the rest of its pixels.
PacketSeries cutSeries(const PacketSeries& series, int bytes, int bytesPerPixel, int count,
                       bool raw) {
    // A raw packet is its header and count pixel values, a run its header and one value: 124 raw
    // 4-byte pixels take 497 bytes, while a run of 4-byte pixels takes 5 whatever its length.
    const int packetBytes = 1 + (raw ? count : 1) * bytesPerPixel;
    // What the cut leaves of the last packet, header included; it is 0 when the cut falls between
    // two packets.
    const int rest = bytes % packetBytes;
    // Whole packets give count pixels each, and a cut raw packet adds the pixels that are complete
    // after its header. Cutting 497-byte packets at byte 32778 leaves 65 whole ones and 473 bytes:
    // 65 * 124 + 472 / 4 = 8178 pixels. Without the rest > 0 test, a cut between packets of 1-byte
    // pixels would count one pixel too few, as (0 - 1) / 1 is -1.
    const int pixels =
        bytes / packetBytes * count + (raw && rest > 0 ? (rest - 1) / bytesPerPixel : 0);
    // The zero fill brings the expected side back to its full length, since the header still
    // claims the whole image: 8178 pixels keep 32712 of 34720 bytes, and 2008 zeros follow.
    const int kept = pixels * bytesPerPixel;
    return PacketSeries{firstBytes(series.file, bytes),
                        cat({firstBytes(series.pixels, kept),
                             zeros(static_cast<int>(series.pixels.size()) - kept)})};
}

// A colour-mapped header (type 1 or 9): `length` entries of `entryBits`, the first one
// numbered `first` (header bytes 3-4), indices of `indexBits`.
Bytes mappedHeader(int type, int width, int height, int indexBits, int first, int length,
                   int entryBits, int descriptor = 0) {
    // The 0 is the image ID length and the 1 the colour-map type, so the map must come straight
    // after this header and the indices straight after the map.
    Bytes header = tgaHeader(type, width, height, indexBits, 0, 1, length, entryBits, descriptor);
    // Low byte first: 300 becomes 0x2C, 0x01. Stored indices count from first, so with first at
    // 300 the index 301 (0x2D, 0x01) picks the second entry.
    header[3] = static_cast<std::uint8_t>(first & 0xFF);
    header[4] = static_cast<std::uint8_t>(first >> 8);
    return header;
}

// Four 24-bit entries, blue first, and what they give: red, green, blue.
const Bytes map24 = {30, 20, 10, 60, 50, 40, 90, 80, 70, 3, 2, 1};
// i is the entry's place in the map, 0 to 3, not the index stored in the file: in the row whose
// map starts at 5, the stored index 8 expects entry24(3), which is 1, 2, 3.
Bytes entry24(int i) {
    return Bytes{map24[3 * i + 2], map24[3 * i + 1], map24[3 * i]};
}

// Expects result 1 and nothing printed, so a damaged file that is tolerated must load silently
// too. The row is filled by position, so the order of the values has to follow the fields of
// TgaReadCase.
TgaReadCase loads(std::string name, Bytes file, std::uint32_t flags, GLenum format, Bytes pixels) {
    return TgaReadCase{std::move(name), std::move(file), flags, 1, "", format, std::move(pixels)};
}

TgaReadCase refuses(std::string name, Bytes file, std::uint32_t flags, std::string printed) {
    return TgaReadCase{std::move(name), std::move(file), flags, 0, std::move(printed), 0, {}};
}

// Opens 8-bit greyscale (types 3 and 11) as GL_LUMINANCE; without this flag, ALPHA or ANY those
// files are refused. It wins when ALPHA is set as well.
constexpr std::uint32_t LUM = TGA_LUMINANCE;
// Opens what is otherwise refused: colour-mapped images, 15- and 16-bit colour, and 16-bit grey
// with alpha, so these kinds have rows on both sides. Even with it, 8-bit colour and 24-bit grey
// stay refused.
constexpr std::uint32_t ANY = TGA_ANY_KIND;
// Gives 8-bit grey as GL_ALPHA, also together with ANY, where grey without a flag comes out as
// luminance. 24-bit colour is not changed by it.
constexpr std::uint32_t ALPHA = TGA_ALPHA;
// Every flag that does not act in loadTga: none of them may open the greyscale door.
// (TGA_SRGB acts only with TGA_PREMULTIPLY.)
constexpr std::uint32_t UPLOAD_FLAGS =
    TGA_FREE | TGA_NO_UPLOAD | TGA_NO_MIPMAPS | TGA_4BIT | TGA_COMPRESS | TGA_SRGB | TGA_KEEP_SIZE;
// Traced on the first pixel of the 4 x 1 row, stored as 200, 100, 255 with alpha 128: red is (255
// * 128 + 127) / 255 = 128, green is 50 and blue is 100. Alpha 0 clears the colour and alpha 255
// leaves it as it was.
constexpr std::uint32_t PREMUL = TGA_PREMULTIPLY;
constexpr std::uint32_t SRGB = TGA_SRGB;

// One row a line: the table reads down, not across.
// clang-format off
std::vector<TgaReadCase> buildCases() {
    // No image ID, no colour map and descriptor 0, so the pixels are stored bottom row first and
    // left to right. A row refused for its size can be this header alone: 32767 x 16385 at 4 bytes
    // per pixel is 2147549180 bytes, just above the int32 limit of 2147483647.
    const auto hdr = [](int type, int width, int height, int bits) {
        return tgaHeader(type, width, height, bits);
    };
    // In the descriptor 0x20 means the top row comes first, 0x10 that pixels run right to left,
    // and 0x30 both. The low four bits count alpha bits: 0x28 is top-left with 8 of them, and a
    // count of 1 makes 16-bit colour come out as GL_RGBA.
    const auto desc = [](int type, int width, int height, int bits, int descriptor) {
        return tgaHeader(type, width, height, bits, 0, 0, 0, 0, descriptor);
    };
    // 120 packets of 5 bytes make 600 bytes, more than the 517-byte look-ahead described below,
    // for a 64 x 4 image. The file ends between packets with 136 of the 256 pixels still missing,
    // and those must be zero.
    const PacketSeries raw1x120 = packetSeries(4, 120, 1, true);
    // The same pixels as raw1x120 in the same 600 bytes, but as runs of length 1: each packet
    // header is 0x80 instead of 0x00.
    const PacketSeries run1x120 = packetSeries(4, 120, 1, false);
    // 85 packets of 3 pixels give the 255 pixels of an 85 x 3 image, so the last packet ends
    // exactly on the last pixel. As 85 is not a multiple of 3, packets also cross the ends of
    // rows.
    const PacketSeries raw3x85 = packetSeries(3, 85, 3, true);
    const PacketSeries run5x51 = packetSeries(3, 51, 5, false);
    const PacketSeries grey3x150 = packetSeries(1, 150, 3, true);
    const PacketSeries raw100x2 = packetSeries(4, 2, 100, true);
    const PacketSeries raw20 = packetSeries(4, 1, 20, true);
    Bytes raw20Cut = raw20.file;
    // After raw100x2 only 56 pixels of the 64 x 4 image are left, so this packet claims more than
    // the image can take and more than the file holds; 20 pixels are read and 36 stay zero.
    raw20Cut[0] = 0x7F; // claims 128 pixels, holds 20
    // Series whose packet at byte 32768 of the pixel data (file offset 18 + 32768) has bytes
    // in the stream's first block and in the next: packets of 497, 385, 5 and 4 bytes. The
    // raw ones start 463 and 43 bytes before the boundary, within the 517 bytes the
    // unchecked path looks ahead; 124 pixels, as packets of 128 4-byte pixels would all
    // hold the same bytes.
    const PacketSeries rawStraddle32 = packetSeries(4, 70, 124, true);  // packet 65 at 32305
    // 85 packets of 385 bytes end at 32725, so a header and exactly 14 pixels (42 bytes) lie
    // before the boundary. Here the block ends between two pixels, while in rawStraddle32 it ends
    // after two of a pixel's four bytes.
    const PacketSeries rawStraddle24 = packetSeries(3, 90, 128, true);  // packet 85 at 32725
    // Run 6553 starts at 6553 * 5 = 32765: its header and two value bytes close the first block
    // and the other two open the next, so one pixel value has to be put together from both.
    const PacketSeries runStraddle32 = packetSeries(4, 6560, 2, false); // run 6553 at 32765
    // Runs of 3-byte pixels take 4 bytes, and 32768 is a multiple of 4, so on their own they would
    // never cross the boundary. The 7 bytes in front move run 8190 to 7 + 32760 = 32767, with its
    // header last in one block and its value wholly in the next.
    const PacketSeries runLead24 = packetSeries(3, 1, 2, true);         // 7 bytes, so that
    // 8199 runs of 2 pixels and the 2 lead pixels make 16400, the full 200 x 82 image; a change to
    // either count must be matched in the size the rows give.
    const PacketSeries runStraddle24 = packetSeries(3, 8199, 2, false); // run 8190 is at 32767
    // Ends 10 bytes into the second block: two bytes finish the pixel split by the boundary and
    // two whole pixels follow, which makes 118 of the packet's 124.
    const PacketSeries rawStraddle32Cut = cutSeries(rawStraddle32, 32768 + 10, 4, 124, true);
    // Ends exactly where the first block does, so nothing is left for a second one. 14 pixels of
    // the last packet count, and 10894 of the 11520 pixels come before the zeros.
    const PacketSeries rawStraddle24Cut = cutSeries(rawStraddle24, 32768, 3, 128, true);
    // Keeps the last run's header and two of its four value bytes. A run without its whole value
    // gives no pixels, so 13106 remain and the last 14 are zero.
    const PacketSeries runStraddle32Cut = cutSeries(runStraddle32, 32768, 4, 2, false);
    // The cut is at byte 32770 of the whole pixel data, but cutSeries counts from the start of
    // runStraddle24, hence the 7 taken off for the lead packet. The last run keeps its header and
    // two of three value bytes, and 18 pixels are zero.
    const PacketSeries runStraddle24Cut = cutSeries(runStraddle24, 32770 - 7, 3, 2, false);
    // Some expected values need working out. Five-bit colour is c * 255 / 31 rounded down, so 16
    // gives 131, where repeating the top bits would give 132. A cut top-left image has its zeros
    // first, because the rows missing from the file are the bottom ones. The rejected rows also
    // pin which reason wins: grey flags before depth, depth before size. In the last row 32767 x
    // 32767 2-byte pixels fit int32 (2147352578 bytes) but the decoded 3-byte ones do not, so the
    // limit goes by the decoded size.
    std::vector<TgaReadCase> cases = {
        // ---- accepted ----
        loads("rgb24_2x1_blue_red_swapped", cat({hdr(2, 2, 1, 24), {10, 20, 30, 40, 50, 60}}), 0, GL_RGB, {30, 20, 10, 60, 50, 40}),
        loads("rgba32_1x1_alpha_kept", cat({hdr(2, 1, 1, 32), {10, 20, 30, 40}}), 0, GL_RGBA, {30, 20, 10, 40}),
        loads("rgba32_2x2", cat({hdr(2, 2, 2, 32), counting(16)}), 0, GL_RGBA, {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15}),
        loads("rgb24_flags_do_not_matter", cat({hdr(2, 1, 1, 24), {1, 2, 3}}), UPLOAD_FLAGS | LUM | ALPHA, GL_RGB, {3, 2, 1}),
        loads("grey8_luminance", cat({hdr(3, 2, 2, 8), {1, 2, 3, 4}}), LUM, GL_LUMINANCE, {1, 2, 3, 4}),
        loads("grey8_alpha", cat({hdr(3, 2, 2, 8), {1, 2, 3, 4}}), ALPHA, GL_ALPHA, {1, 2, 3, 4}),
        loads("grey8_both_flags_is_luminance", cat({hdr(3, 2, 2, 8), {1, 2, 3, 4}}), LUM | ALPHA, GL_LUMINANCE, {1, 2, 3, 4}),
        loads("rle24_run_0x82_three_pixels", cat({hdr(10, 3, 1, 24), {0x82, 1, 2, 3}}), 0, GL_RGB, {3, 2, 1, 3, 2, 1, 3, 2, 1}),
        loads("rle24_raw_0x01_two_pixels", cat({hdr(10, 2, 1, 24), {0x01, 1, 2, 3, 4, 5, 6}}), 0, GL_RGB, {3, 2, 1, 6, 5, 4}),
        loads("rle32_run_then_raw", cat({hdr(10, 3, 1, 32), runPacket(2, {1, 2, 3, 4}), rawPacket(4, {5, 6, 7, 8})}), 0, GL_RGBA, {3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}),
        loads("rle24_run_0xFF_covers_128", cat({hdr(10, 128, 1, 24), {0xFF, 1, 2, 3}}), 0, GL_RGB, repeated({3, 2, 1}, 128)),
        loads("rle32_run_0xFF_covers_8_rows", cat({hdr(10, 16, 8, 32), {0xFF, 1, 2, 3, 4}}), 0, GL_RGBA, repeated({3, 2, 1, 4}, 128)),
        loads("rle32_raw_128_pixels", cat({hdr(10, 128, 1, 32), Bytes{0x7F}, counting(512)}), 0, GL_RGBA, referenceExchanged(counting(512), 4)),
        loads("rle24_packets_cross_rows", cat({hdr(10, 3, 2, 24), runPacket(4, {1, 2, 3}), rawPacket(3, {4, 5, 6, 7, 8, 9})}), 0, GL_RGB, {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}),
        loads("rle_grey8_luminance", cat({hdr(11, 4, 1, 8), runPacket(3, {9}), rawPacket(1, {7})}), LUM, GL_LUMINANCE, {9, 9, 9, 7}),
        loads("rle_grey8_alpha", cat({hdr(11, 4, 1, 8), rawPacket(1, {1, 2}), runPacket(2, {5})}), ALPHA, GL_ALPHA, {1, 2, 5, 5}),
        loads("rle_grey8_both_flags_is_luminance", cat({hdr(11, 2, 1, 8), runPacket(2, {6})}), LUM | ALPHA, GL_LUMINANCE, {6, 6}),
        loads("image_id_skipped", cat({tgaHeader(2, 1, 1, 24, 3), {0xAA, 0xBB, 0xCC}, {1, 2, 3}}), 0, GL_RGB, {3, 2, 1}),
        loads("colour_map_24bit_entries_skipped", cat({tgaHeader(2, 1, 1, 24, 0, 1, 2, 24), zeros(6) , {1, 2, 3}}), 0, GL_RGB, {3, 2, 1}),
        loads("colour_map_15bit_entries_take_2_bytes", cat({tgaHeader(2, 1, 1, 24, 0, 1, 3, 15), repeated({0xEE}, 6), {1, 2, 3}}), 0, GL_RGB, {3, 2, 1}),
        loads("colour_map_length_little_endian", cat({tgaHeader(3, 1, 1, 8, 0, 1, 0x0102, 8), repeated({0xEE}, 0x0102), {42}}), LUM, GL_LUMINANCE, {42}),
        loads("rle_image_id_and_colour_map_skipped", cat({tgaHeader(10, 2, 1, 24, 2, 1, 1, 32), repeated({0xEE}, 6), runPacket(2, {1, 2, 3})}), 0, GL_RGB, {3, 2, 1, 3, 2, 1}),
        loads("colour_map_length_ignored_without_map", cat({tgaHeader(2, 1, 1, 24, 0, 0, 2, 24), {1, 2, 3}}), 0, GL_RGB, {3, 2, 1}),
        loads("width_little_endian_0x0102", cat({hdr(3, 0x0102, 1, 8), counting(0x0102)}), LUM, GL_LUMINANCE, counting(0x0102)),
        loads("height_little_endian_0x0103", cat({hdr(3, 1, 0x0103, 8), counting(0x0103)}), LUM, GL_LUMINANCE, counting(0x0103)),
        loads("trailing_bytes_ignored", cat({hdr(2, 1, 1, 24), {1, 2, 3}, {9, 9, 9, 9}}), 0, GL_RGB, {3, 2, 1}),
        loads("rle24_3_pixel_raw_packets_fill_255_pixels", cat({hdr(10, 85, 3, 24), raw3x85.file}), 0, GL_RGB, raw3x85.pixels),
        loads("rle24_5_pixel_runs_fill_255_pixels", cat({hdr(10, 51, 5, 24), run5x51.file}), 0, GL_RGB, run5x51.pixels),
        // TGA_PREMULTIPLY: red, green and blue times alpha, (c * a + 127) / 255, or in linear
        // light with TGA_SRGB; images without alpha as they are.
        loads("rgba32_premultiplied", cat({hdr(2, 4, 1, 32), {200, 100, 255, 128, 9, 8, 7, 0, 50, 60, 70, 255, 255, 255, 255, 1}}), PREMUL, GL_RGBA, {128, 50, 100, 128, 0, 0, 0, 0, 70, 60, 50, 255, 1, 1, 1, 1}),
        loads("rgba32_premultiplied_in_linear_light", cat({hdr(2, 4, 1, 32), {200, 100, 255, 128, 9, 8, 7, 0, 50, 60, 70, 255, 255, 255, 255, 1}}), PREMUL | SRGB, GL_RGBA, referencePremultiplied({255, 100, 200, 128, 7, 8, 9, 0, 70, 60, 50, 255, 255, 255, 255, 1}, true)),
        loads("rle32_top_right_premultiplied", cat({desc(10, 2, 2, 32, 0x30), runPacket(3, {40, 80, 120, 64}), rawPacket(4, {1, 2, 3, 4})}), PREMUL, GL_RGBA, referencePremultiplied(referenceOriented(cat({repeated({120, 80, 40, 64}, 3), {3, 2, 1, 4}}), 2, 4, 0x30), false)),
        loads("rgb24_premultiply_without_alpha_unchanged", cat({hdr(2, 2, 1, 24), {10, 20, 30, 40, 50, 60}}), PREMUL | SRGB, GL_RGB, {30, 20, 10, 60, 50, 40}),
        loads("grey8_alpha_premultiply_unchanged", cat({hdr(3, 2, 1, 8), {7, 200}}), PREMUL | ALPHA, GL_ALPHA, {7, 200}),
        loads("rgba32_cut_short_premultiplied_rest_zero", cat({hdr(2, 2, 1, 32), {100, 100, 100, 51, 1, 2}}), PREMUL, GL_RGBA, {20, 20, 20, 51, 0, 0, 0, 0}),
        loads("rle_packets_after_full_image_ignored", cat({hdr(10, 1, 1, 24), runPacket(1, {1, 2, 3}), runPacket(1, {4, 5, 6})}), 0, GL_RGB, {3, 2, 1}),


        // ---- origins: rows and pixels stored in any order come out bottom row first, left to right ----
        loads("rgb24_3x2_bottom_left_as_stored", cat({hdr(2, 3, 2, 24), counting(18)}), 0, GL_RGB, {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 17, 16, 15}),
        loads("rgb24_3x2_top_left_rows_reversed", cat({desc(2, 3, 2, 24, 0x20), counting(18)}), 0, GL_RGB, {11, 10, 9, 14, 13, 12, 17, 16, 15, 2, 1, 0, 5, 4, 3, 8, 7, 6}),
        loads("rgb24_3x2_bottom_right_pixels_reversed", cat({desc(2, 3, 2, 24, 0x10), counting(18)}), 0, GL_RGB, {8, 7, 6, 5, 4, 3, 2, 1, 0, 17, 16, 15, 14, 13, 12, 11, 10, 9}),
        loads("rgb24_3x2_top_right_both_reversed", cat({desc(2, 3, 2, 24, 0x30), counting(18)}), 0, GL_RGB, {17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}),
        loads("rgba32_2x2_top_left_with_alpha_bits", cat({desc(2, 2, 2, 32, 0x28), counting(16)}), 0, GL_RGBA, {10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7}),
        loads("grey8_3x2_top_left", cat({desc(3, 3, 2, 8, 0x20), {1, 2, 3, 4, 5, 6}}), LUM, GL_LUMINANCE, {4, 5, 6, 1, 2, 3}),
        loads("grey8_3x2_top_right", cat({desc(3, 3, 2, 8, 0x30), {1, 2, 3, 4, 5, 6}}), ALPHA, GL_ALPHA, {6, 5, 4, 3, 2, 1}),
        loads("grey8_3x2_bottom_right", cat({desc(3, 3, 2, 8, 0x10), {1, 2, 3, 4, 5, 6}}), LUM, GL_LUMINANCE, {3, 2, 1, 6, 5, 4}),
        loads("rle24_top_left_packets_cross_rows", cat({desc(10, 3, 2, 24, 0x20), runPacket(4, {1, 2, 3}), rawPacket(3, {4, 5, 6, 7, 8, 9})}), 0, GL_RGB, {3, 2, 1, 6, 5, 4, 9, 8, 7, 3, 2, 1, 3, 2, 1, 3, 2, 1}),
        loads("rle32_top_right_raw_packet_crosses_row", cat({desc(10, 2, 2, 32, 0x38), rawPacket(4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), runPacket(1, {13, 14, 15, 16})}), 0, GL_RGBA, {15, 14, 13, 16, 11, 10, 9, 12, 7, 6, 5, 8, 3, 2, 1, 4}),
        loads("rle_grey8_bottom_right_run_crosses_row", cat({desc(11, 3, 2, 8, 0x10), runPacket(4, {9}), rawPacket(1, {7, 8})}), LUM, GL_LUMINANCE, {9, 9, 9, 8, 7, 9}),
        loads("rle32_top_left_run_0xFF_over_8_rows", cat({desc(10, 16, 8, 32, 0x20), {0xFF, 1, 2, 3, 4}}), 0, GL_RGBA, repeated({3, 2, 1, 4}, 128)),
        loads("rgb24_top_left_cut_short_first_rows_zero", cat({desc(2, 2, 3, 24, 0x20), {1, 2, 3, 4, 5, 6, 7}}), 0, GL_RGB, {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 3, 2, 1, 6, 5, 4}),
        loads("rle32_top_right_cut_mid_packet", cat({desc(10, 2, 2, 32, 0x30), {0x02, 1, 2, 3, 4}}), 0, GL_RGBA, cat({zeros(12), {3, 2, 1, 4}})),
        loads("rle24_top_left_eof_mid_row", cat({desc(10, 2, 2, 24, 0x20), runPacket(3, {1, 2, 3})}), 0, GL_RGB, {3, 2, 1, 0, 0, 0, 3, 2, 1, 3, 2, 1}),

        // ---- a packet across the stream's 32 KiB blocks: whole, or the file ends inside it ----
        loads("rle32_raw_packet_straddles_block", cat({hdr(10, 70, 124, 32), rawStraddle32.file}), 0, GL_RGBA, rawStraddle32.pixels),
        loads("rle32_raw_packet_straddles_block_cut", cat({hdr(10, 70, 124, 32), rawStraddle32Cut.file}), 0, GL_RGBA, rawStraddle32Cut.pixels),
        loads("rle24_raw_packet_straddles_block", cat({hdr(10, 120, 96, 24), rawStraddle24.file}), 0, GL_RGB, rawStraddle24.pixels),
        loads("rle24_raw_packet_straddles_block_cut_at_boundary", cat({hdr(10, 120, 96, 24), rawStraddle24Cut.file}), 0, GL_RGB, rawStraddle24Cut.pixels),
        loads("rle32_run_straddles_block", cat({hdr(10, 160, 82, 32), runStraddle32.file}), 0, GL_RGBA, runStraddle32.pixels),
        loads("rle32_run_straddles_block_cut", cat({hdr(10, 160, 82, 32), runStraddle32Cut.file}), 0, GL_RGBA, runStraddle32Cut.pixels),
        loads("rle24_run_straddles_block", cat({hdr(10, 200, 82, 24), runLead24.file, runStraddle24.file}), 0, GL_RGB, cat({runLead24.pixels, runStraddle24.pixels})),
        loads("rle24_run_straddles_block_cut", cat({hdr(10, 200, 82, 24), runLead24.file, runStraddle24Cut.file}), 0, GL_RGB, cat({runLead24.pixels, runStraddle24Cut.pixels})),
        loads("rle32_top_left_raw_packet_straddles_block_cut", cat({desc(10, 70, 124, 32, 0x20), rawStraddle32Cut.file}), 0, GL_RGBA, referenceOriented(rawStraddle32Cut.pixels, 70, 4, 0x20)),
        loads("rle24_top_right_run_straddles_block", cat({desc(10, 200, 82, 24, 0x30), runLead24.file, runStraddle24.file}), 0, GL_RGB, referenceOriented(cat({runLead24.pixels, runStraddle24.pixels}), 200, 3, 0x30)),
        loads("rle24_bottom_right_raw_packet_straddles_block_cut", cat({desc(10, 120, 96, 24, 0x10), rawStraddle24Cut.file}), 0, GL_RGB, referenceOriented(rawStraddle24Cut.pixels, 120, 3, 0x10)),

        // ---- tolerated: damaged files read as far as they go, the rest zero ----
        loads("rgb24_cut_short_rest_zero", cat({hdr(2, 2, 2, 24), {1, 2, 3, 4}}), 0, GL_RGB, {3, 2, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0}),
        loads("rgba32_header_only_all_zero", hdr(2, 2, 1, 32), 0, GL_RGBA, zeros(8)),
        loads("grey8_cut_short_rest_zero", cat({hdr(3, 4, 1, 8), {5, 6}}), LUM, GL_LUMINANCE, {5, 6, 0, 0}),
        loads("image_id_longer_than_file", cat({tgaHeader(2, 1, 1, 24, 200), {1, 2, 3}}), 0, GL_RGB, zeros(3)),
        loads("rle24_raw_packet_overruns_image", cat({hdr(10, 2, 1, 24), rawPacket(3, {1, 2, 3, 4, 5, 6, 7, 8, 9})}), 0, GL_RGB, {3, 2, 1, 6, 5, 4}),
        loads("rle24_run_overruns_image", cat({hdr(10, 2, 1, 24), runPacket(5, {1, 2, 3})}), 0, GL_RGB, {3, 2, 1, 3, 2, 1}),
        loads("rle32_packet_overruns_last_row", cat({hdr(10, 2, 2, 32), runPacket(3, {1, 2, 3, 4}), runPacket(3, {5, 6, 7, 8})}), 0, GL_RGBA, {3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 7, 6, 5, 8}),
        loads("rle24_0xFF_run_into_4_pixels", cat({hdr(10, 4, 1, 24), {0xFF, 1, 2, 3}}), 0, GL_RGB, repeated({3, 2, 1}, 4)),
        loads("rle24_eof_mid_raw_packet", cat({hdr(10, 3, 1, 24), {0x02, 1, 2, 3, 4, 5, 6}}), 0, GL_RGB, {3, 2, 1, 6, 5, 4, 0, 0, 0}),
        loads("rle24_eof_before_run_value", cat({hdr(10, 2, 1, 24), {0x81, 1, 2}}), 0, GL_RGB, zeros(6)),
        loads("rle24_eof_after_whole_packet", cat({hdr(10, 3, 1, 24), runPacket(1, {1, 2, 3})}), 0, GL_RGB, {3, 2, 1, 0, 0, 0, 0, 0, 0}),
        loads("rle32_partial_pixel_at_eof", cat({hdr(10, 2, 1, 32), {0x01, 1, 2, 3, 4, 5, 6, 7}}), 0, GL_RGBA, {3, 2, 1, 4, 0, 0, 0, 0}),
        loads("rle24_header_only_all_zero", hdr(10, 2, 1, 24), 0, GL_RGB, zeros(6)),
        loads("rle32_1_pixel_raw_packets_then_eof", cat({hdr(10, 64, 4, 32), raw1x120.file}), 0, GL_RGBA, cat({raw1x120.pixels, zeros(136 * 4)})),
        loads("rle32_1_pixel_runs_then_eof", cat({hdr(10, 64, 4, 32), run1x120.file}), 0, GL_RGBA, cat({run1x120.pixels, zeros(136 * 4)})),
        loads("rle_grey8_3_pixel_raw_packets_then_eof", cat({hdr(11, 32, 16, 8), grey3x150.file}), LUM, GL_LUMINANCE, cat({grey3x150.pixels, zeros(62)})),
        loads("rle32_long_image_eof_mid_raw_packet", cat({hdr(10, 64, 4, 32), raw100x2.file, raw20Cut}), 0, GL_RGBA, cat({raw100x2.pixels, raw20.pixels, zeros(36 * 4)})),
        loads("rle_grey8_eof_mid_raw_packet", cat({hdr(11, 3, 1, 8), {0x02, 9}}), LUM, GL_LUMINANCE, {9, 0, 0}),

        // ---- rejected ----
        refuses("empty_file", Bytes{}, 0, "Truncated header - <file>\n"),
        refuses("header_17_bytes", firstBytes(hdr(2, 1, 1, 24), 17), 0, "Truncated header - <file>\n"),
        refuses("colour_mapped_type1", cat({tgaHeader(1, 1, 1, 8, 0, 1, 2, 24), zeros(7)}), 0, "8-bit colour no longer supported - <file>\n"),
        refuses("colour_mapped_type9", cat({tgaHeader(9, 1, 1, 8, 0, 1, 2, 24), zeros(8)}), LUM, "8-bit colour no longer supported - <file>\n"),
        refuses("rgb16_uncompressed", cat({hdr(2, 1, 1, 16), {1, 2}}), 0, "Unsupported RGB format - <file>\n"),
        refuses("rgb8_uncompressed", cat({hdr(2, 1, 1, 8), {1}}), LUM, "Unsupported RGB format - <file>\n"),
        refuses("rgb16_zero_width_is_unsupported_rgb", hdr(2, 0, 1, 16), 0, "Unsupported RGB format - <file>\n"),
        refuses("rle16", cat({hdr(10, 1, 1, 16), {0x80, 1, 2}}), 0, "Unsupported compressed RGB format - <file>\n"),
        refuses("rle8_colour", cat({hdr(10, 1, 1, 8), {0x80, 1}}), LUM, "Unsupported compressed RGB format - <file>\n"),
        refuses("grey8_without_flag", cat({hdr(3, 1, 1, 8), {1}}), 0, "Must be LUMINANCE or ALPHA greyscale - <file>\n"),
        refuses("grey8_upload_flags_do_not_open_it", cat({hdr(3, 1, 1, 8), {1}}), UPLOAD_FLAGS, "Must be LUMINANCE or ALPHA greyscale - <file>\n"),
        refuses("grey16_luminance_grey_and_alpha", cat({hdr(3, 2, 1, 16), {1, 2, 3, 4}}), LUM, "Unsupported greyscale format - <file>\n"),
        refuses("grey24_alpha", cat({hdr(3, 1, 1, 24), {1, 2, 3}}), ALPHA, "Unsupported greyscale format - <file>\n"),
        refuses("grey15_luminance", cat({hdr(3, 2, 1, 15), {7, 8}}), LUM, "Unsupported greyscale format - <file>\n"),
        refuses("grey7_luminance_depth_before_size", cat({hdr(3, 2, 2, 7), {1, 2, 3, 4}}), LUM, "Unsupported greyscale format - <file>\n"),
        refuses("grey4_alpha_depth_before_size", cat({hdr(3, 1, 1, 4), {1}}), ALPHA, "Unsupported greyscale format - <file>\n"),
        refuses("grey0_alpha_depth_before_size", cat({hdr(3, 1, 1, 0), {1}}), ALPHA, "Unsupported greyscale format - <file>\n"),
        refuses("grey16_without_flag_flags_first", cat({hdr(3, 1, 1, 16), {1, 2}}), 0, "Must be LUMINANCE or ALPHA greyscale - <file>\n"),
        refuses("rle_grey8_without_flag", cat({hdr(11, 1, 1, 8), {0x80, 1}}), 0, "Must be LUMINANCE or ALPHA greyscale - <file>\n"),
        refuses("rle_grey16_without_flag_flags_first", cat({hdr(11, 1, 1, 16), {0x80, 1, 2}}), 0, "Must be LUMINANCE or ALPHA greyscale - <file>\n"),
        refuses("rle_grey16_luminance", cat({hdr(11, 1, 1, 16), {0x80, 1, 2}}), LUM, "Unsupported compressed greyscale format - <file>\n"),
        refuses("rle_grey24_alpha", cat({hdr(11, 1, 1, 24), {0x80, 1, 2, 3}}), ALPHA, "Unsupported compressed greyscale format - <file>\n"),
        refuses("rle_grey7_luminance_depth_before_size", cat({hdr(11, 1, 1, 7), {0x80, 1}}), LUM, "Unsupported compressed greyscale format - <file>\n"),
        refuses("type0_no_image", cat({hdr(0, 1, 1, 24), {1, 2, 3}}), 0, "Unsupported image type - <file>\n"),
        refuses("type4", cat({hdr(4, 1, 1, 24), {1, 2, 3}}), 0, "Unsupported image type - <file>\n"),
        refuses("type32_huffman", cat({hdr(32, 1, 1, 8), {1}}), LUM, "Unsupported image type - <file>\n"),
        refuses("type33_huffman_quadtree", cat({hdr(33, 1, 1, 8), {1}}), LUM, "Unsupported image type - <file>\n"),
        refuses("type255", cat({hdr(255, 1, 1, 24), {1, 2, 3}}), 0, "Unsupported image type - <file>\n"),
        refuses("zero_width", hdr(2, 0, 1, 24), 0, "Invalid image size - <file>\n"),
        refuses("zero_height", hdr(10, 1, 0, 32), 0, "Invalid image size - <file>\n"),
        refuses("negative_width_0xFFFF", cat({hdr(2, 0xFFFF, 1, 24), {1, 2, 3}}), 0, "Invalid image size - <file>\n"),
        refuses("negative_width_0x8000", cat({hdr(2, 0x8000, 1, 24), {1, 2, 3}}), 0, "Invalid image size - <file>\n"),
        refuses("negative_height_rle", cat({hdr(10, 1, -5, 24), {0x80, 1, 2, 3}}), 0, "Invalid image size - <file>\n"),
        refuses("both_negative_product_positive", cat({hdr(3, -2, -2, 8), {1, 2, 3, 4}}), LUM, "Invalid image size - <file>\n"),
        refuses("rgba32_32767_square_over_int32", hdr(2, 32767, 32767, 32), 0, "Invalid image size - <file>\n"),
        refuses("rgba32_just_over_int32", hdr(10, 32767, 16385, 32), 0, "Invalid image size - <file>\n"),
        // ---- TGA_ANY_KIND: colour-mapped, 15- and 16-bit colour, grey without a flag, grey with alpha ----
        loads("any_cmap8_24bit_entries", cat({mappedHeader(1, 3, 1, 8, 0, 4, 24), map24, {2, 0, 3}}), ANY, GL_RGB, cat({entry24(2), entry24(0), entry24(3)})),
        loads("any_cmap8_first_entry_index_honoured", cat({mappedHeader(1, 2, 1, 8, 5, 4, 24), map24, {8, 5}}), ANY, GL_RGB, cat({entry24(3), entry24(0)})),
        loads("any_cmap16_index_32bit_entries", cat({mappedHeader(1, 2, 1, 16, 300, 2, 32), {1, 2, 3, 4, 5, 6, 7, 8}, {0x2D, 0x01, 0x2C, 0x01}}), ANY | LUM, GL_RGBA, {7, 6, 5, 8, 3, 2, 1, 4}),
        loads("any_cmap8_15bit_entries", cat({mappedHeader(1, 3, 1, 8, 0, 3, 15), {0x00, 0xFC, 0xE0, 0x03, 0x10, 0x42}, {0, 1, 2}}), ANY, GL_RGB, {255, 0, 0, 0, 255, 0, 131, 131, 131}),
        loads("any_cmap8_16bit_entries_no_alpha_bit", cat({mappedHeader(1, 2, 1, 8, 0, 2, 16), {0x00, 0xFC, 0x1F, 0x00}, {0, 1}}), ANY, GL_RGB, {255, 0, 0, 0, 0, 255}),
        loads("any_cmap8_16bit_entries_one_alpha_bit", cat({mappedHeader(1, 2, 1, 8, 0, 2, 16, 0x01), {0x00, 0xFC, 0x1F, 0x00}, {0, 1}}), ANY, GL_RGBA, {255, 0, 0, 255, 0, 0, 255, 0}),
        loads("any_rle_cmap8_run_and_raw_cross_rows", cat({mappedHeader(9, 3, 2, 8, 0, 4, 24), map24, {0x83, 1, 0x01, 2, 3}}), ANY, GL_RGB, cat({entry24(1), entry24(1), entry24(1), entry24(1), entry24(2), entry24(3)})),
        loads("any_rle_cmap16_32bit_entries", cat({mappedHeader(9, 2, 1, 16, 0, 2, 32), {1, 2, 3, 4, 5, 6, 7, 8}, {0x81, 0x01, 0x00}}), ANY, GL_RGBA, {7, 6, 5, 8, 7, 6, 5, 8}),
        loads("any_cmap8_3x2_top_left", cat({mappedHeader(1, 3, 2, 8, 0, 4, 24, 0x20), map24, {0, 1, 2, 3, 0, 1}}), ANY, GL_RGB, cat({entry24(3), entry24(0), entry24(1), entry24(0), entry24(1), entry24(2)})),
        loads("any_cmap8_3x2_bottom_right", cat({mappedHeader(1, 3, 2, 8, 0, 4, 24, 0x10), map24, {0, 1, 2, 3, 0, 1}}), ANY, GL_RGB, cat({entry24(2), entry24(1), entry24(0), entry24(1), entry24(0), entry24(3)})),
        loads("any_cmap8_3x2_top_right", cat({mappedHeader(1, 3, 2, 8, 0, 4, 24, 0x30), map24, {0, 1, 2, 3, 0, 1}}), ANY, GL_RGB, cat({entry24(1), entry24(0), entry24(3), entry24(2), entry24(1), entry24(0)})),
        loads("any_rle_cmap8_3x2_top_right_raw_crosses_row", cat({mappedHeader(9, 3, 2, 8, 0, 4, 24, 0x30), map24, {0x03, 0, 1, 2, 3, 0x81, 0}}), ANY, GL_RGB, cat({entry24(0), entry24(0), entry24(3), entry24(2), entry24(1), entry24(0)})),
        loads("any_cmap8_with_image_id", cat({tgaHeader(1, 1, 1, 8, 2, 1, 4, 24), {0xEE, 0xEE}, map24, {1}}), ANY, GL_RGB, entry24(1)),
        loads("any_rgb16_five_bits_to_eight", cat({hdr(2, 4, 1, 16), {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x10, 0xC2}}), ANY, GL_RGB, {255, 0, 0, 0, 255, 0, 0, 0, 255, 131, 131, 131}),
        loads("any_rgb16_one_alpha_bit", cat({desc(2, 2, 1, 16, 0x01), {0x00, 0xFC, 0x1F, 0x00}}), ANY, GL_RGBA, {255, 0, 0, 255, 0, 0, 255, 0}),
        loads("any_rgb15", cat({hdr(2, 2, 1, 15), {0x00, 0xFC, 0x01, 0x00}}), ANY, GL_RGB, {255, 0, 0, 0, 0, 8}),
        loads("any_rgb16_colour_map_skipped", cat({tgaHeader(2, 1, 1, 16, 1, 1, 2, 24), {0xEE}, {9, 9, 9, 9, 9, 9}, {0x00, 0x7C}}), ANY, GL_RGB, {255, 0, 0}),
        loads("any_rle15_colour_map_skipped", cat({tgaHeader(10, 2, 1, 15, 0, 1, 1, 15), {9, 9}, {0x81, 0x00, 0x7C}}), ANY, GL_RGB, {255, 0, 0, 255, 0, 0}),
        loads("any_grey16_colour_map_skipped", cat({tgaHeader(3, 1, 1, 16, 0, 1, 1, 32), {9, 9, 9, 9}, {10, 200}}), ANY, GL_LUMINANCE_ALPHA, {10, 200}),
        loads("any_rgb16_colour_map_past_the_end_reads_as_cut_short", cat({tgaHeader(2, 1, 1, 16, 0, 1, 200, 24), {0x00, 0x7C}}), ANY, GL_RGB, {0, 0, 0}),
        loads("any_rgb16_2x2_top_right", cat({desc(2, 2, 2, 16, 0x30), {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x00, 0x00}}), ANY, GL_RGB, {0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0}),
        loads("any_rle16_run_and_raw", cat({hdr(10, 3, 1, 16), {0x81, 0x00, 0x7C, 0x00, 0x1F, 0x00}}), ANY, GL_RGB, {255, 0, 0, 255, 0, 0, 0, 0, 255}),
        loads("any_grey8_without_flag_is_luminance", cat({hdr(3, 2, 1, 8), {7, 9}}), ANY, GL_LUMINANCE, {7, 9}),
        loads("any_grey8_alpha_flag_still_alpha", cat({hdr(3, 2, 1, 8), {7, 9}}), ANY | ALPHA, GL_ALPHA, {7, 9}),
        loads("any_rle_grey8_without_flag_is_luminance", cat({hdr(11, 3, 1, 8), {0x82, 5}}), ANY, GL_LUMINANCE, {5, 5, 5}),
        loads("any_grey16_grey_then_alpha", cat({hdr(3, 2, 1, 16), {10, 200, 20, 100}}), ANY, GL_LUMINANCE_ALPHA, {10, 200, 20, 100}),
        loads("any_grey16_whatever_the_flags", cat({hdr(3, 1, 1, 16), {10, 200}}), ANY | LUM | ALPHA, GL_LUMINANCE_ALPHA, {10, 200}),
        loads("any_grey16_2x2_top_left", cat({desc(3, 2, 2, 16, 0x28), {1, 2, 3, 4, 5, 6, 7, 8}}), ANY, GL_LUMINANCE_ALPHA, {5, 6, 7, 8, 1, 2, 3, 4}),
        loads("any_rle_grey16_run_crosses_row", cat({hdr(11, 2, 2, 16), {0x82, 9, 99, 0x00, 1, 2}}), ANY, GL_LUMINANCE_ALPHA, {9, 99, 9, 99, 9, 99, 1, 2}),
        loads("any_cmap8_cut_short_rest_zero", cat({mappedHeader(1, 3, 1, 8, 0, 4, 24), map24, {1}}), ANY, GL_RGB, cat({entry24(1), zeros(6)})),
        loads("any_rle_cmap8_cut_in_raw_packet", cat({mappedHeader(9, 3, 1, 8, 0, 4, 24), map24, {0x02, 2, 3}}), ANY, GL_RGB, cat({entry24(2), entry24(3), zeros(3)})),
        loads("any_rgb16_cut_inside_a_pixel", cat({hdr(2, 2, 1, 16), {0x00, 0x7C, 0x1F}}), ANY, GL_RGB, {255, 0, 0, 0, 0, 0}),
        loads("any_rgb24_as_without_the_flag", cat({hdr(2, 1, 1, 24), {1, 2, 3}}), ANY, GL_RGB, {3, 2, 1}),
        refuses("any_cmap_type0_with_image_type1", cat({tgaHeader(1, 1, 1, 8, 0, 0, 0, 0), {0}}), ANY, "Colour-mapped image without a colour map - <file>\n"),
        refuses("any_cmap_type2_with_image_type9", cat({tgaHeader(9, 1, 1, 8, 0, 2, 1, 24), {0, 0, 0, 0x80, 0}}), ANY, "Colour-mapped image without a colour map - <file>\n"),
        refuses("any_cmap_8bit_entries", cat({mappedHeader(1, 1, 1, 8, 0, 1, 8), {5, 0}}), ANY, "Unsupported colour map entry size - <file>\n"),
        refuses("any_cmap_24bit_indices", cat({mappedHeader(1, 1, 1, 24, 0, 1, 24), {5, 5, 5, 0, 0, 0}}), ANY, "Unsupported colour index size - <file>\n"),
        refuses("any_cmap_index_past_the_map_last_pixel", cat({mappedHeader(1, 3, 1, 8, 0, 4, 24), map24, {0, 1, 4}}), ANY, "Colour index outside the map - <file>\n"),
        refuses("any_cmap_index_below_the_first_entry", cat({mappedHeader(1, 1, 1, 8, 5, 4, 24), map24, {4}}), ANY, "Colour index outside the map - <file>\n"),
        refuses("any_rle_cmap16_run_past_the_map", cat({mappedHeader(9, 4, 1, 16, 0, 4, 24), map24, {0x83, 0x00, 0x01}}), ANY, "Colour index outside the map - <file>\n"),
        refuses("any_cmap_65535_entries_in_30_bytes", cat({mappedHeader(1, 1, 1, 8, 0, 65535, 32), zeros(12)}), ANY, "Truncated colour map - <file>\n"),
        refuses("any_cmap_image_id_past_the_end_no_entries", cat({tgaHeader(1, 2, 1, 8, 8, 1, 0, 24), {0xEE, 0xEE, 0xEE}}), ANY, "Truncated colour map - <file>\n"),
        refuses("any_rle_cmap_map_cut_short", cat({mappedHeader(9, 1, 1, 8, 0, 4, 24), firstBytes(map24, 10)}), ANY, "Truncated colour map - <file>\n"),
        refuses("any_rgb8_still_unsupported", cat({hdr(2, 1, 1, 8), {1}}), ANY, "Unsupported RGB format - <file>\n"),
        refuses("any_rle_rgb8_still_unsupported", cat({hdr(10, 1, 1, 8), {0x80, 1}}), ANY, "Unsupported compressed RGB format - <file>\n"),
        refuses("any_grey24_still_unsupported", cat({hdr(3, 1, 1, 24), {1, 2, 3}}), ANY | LUM, "Unsupported greyscale format - <file>\n"),
        refuses("any_rle_grey15_still_unsupported", cat({hdr(11, 1, 1, 15), {0x80, 1, 2}}), ANY, "Must be LUMINANCE or ALPHA greyscale - <file>\n"),
        refuses("any_rgb16_over_int32_in_memory", hdr(2, 32767, 32767, 16), ANY, "Invalid image size - <file>\n"),
    };
    // clang-format on
    return cases;
}

} // namespace

const std::vector<TgaReadCase>& tgaReadCases() {
    // Built on the first call and kept until the process ends, so references to the rows stay
    // valid between tests. Building them reads map24, which is set up during static
    // initialisation, so the first call must come after that.
    static const std::vector<TgaReadCase> cases = buildCases();
    return cases;
}
