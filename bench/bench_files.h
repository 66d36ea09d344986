// The benchmark's TGA files: what they show, how they are stored, what a decoder must give
// for them, and the workloads they make up (one large file, or many small ones).
#ifndef BENCH_BENCH_FILES_H
#define BENCH_BENCH_FILES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Photo: smooth gradients plus noise, where now and then a few neighbours repeat, so most
// packets are short raw ones. Flat: large blocks of one colour, so runs are long.
enum class Picture { Photo, Flat };

struct BenchFile {
    std::string path;
    Picture picture;
    int size;          // width and height, pixels
    int bytesPerPixel; // 3 or 4
    bool rle;
    bool topDown;              // descriptor bit 5: the top row is stored first
    bool rightToLeft;          // descriptor bit 4: each row's right pixel is stored first
    int variant;               // seeds the photo's noise, so small files differ
    std::size_t fileBytes = 0; // known once written
    long packets = 0;          // run-length packets, 0 for uncompressed files

    std::size_t imageBytes() const { return static_cast<std::size_t>(size) * size * bytesPerPixel; }
};

// "2048x2048 24-bit RLE photo", with " top-left" for top-down files and " bottom-right"
// for right-to-left ones.
std::string fileLabel(const BenchFile& file);

// The pixels in GL order, as loadTga gives them: bottom row first, red, green, blue[, alpha].
Bytes glPixels(const BenchFile& file);

// Writes the file and fills in fileBytes and packets. False (after a line on stderr) when
// it cannot.
bool writeBenchFile(BenchFile& file);

// What one measurement of a workload loads: one large file, or every file of a set of
// small ones, one after the other.
struct Workload {
    std::string label;
    std::vector<BenchFile> files;
    bool smallFiles;         // times are per file, and the small-file limit applies
    int bottomLeftTwin = -1; // for another origin's file: the workload with the same picture
};

struct Selection {
    bool largeFiles = true;    // the 2048 x 2048 files
    int smallFileCount = 2000; // files in each small-file set (0: none)
    std::string filter;        // only workloads whose label holds this
};

// The workloads, with their files' paths in dir (nothing is written).
std::vector<Workload> planWorkloads(const Selection& selection, const std::string& dir);

#endif
