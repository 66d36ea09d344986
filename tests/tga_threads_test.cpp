// Loads on many threads at once: workers read good and bad files, from disk and from memory,
// without a context, while the main thread loads and uploads into its own context. Each
// worker's tgaFailureReason answers for its own last load, every image is the one a lone
// load gives, and the failure lines come out whole. Built and run under ThreadSanitizer by
// scripts/test.sh, which fails on any race it reports.
#include "tests/support/tga_bytes.h"
#include "tests/support/texture_state.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
    std::string path; // on disk
    Bytes bytes;      // the same in memory
    std::uint32_t flags;
    int result;         // what a lone load gives
    const char* reason; // tgaFailureReason after it
    Bytes pixels;
};

Bytes patterned(std::size_t size, unsigned seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return out;
}

bool sameReason(const char* a, const char* b) {
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

class TgaThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ensureTestGlContext(), 1);
        const Bytes runs = cat({runPacket(100, {1, 2, 3, 4}), rawPacket(4, {5, 6, 7, 8}),
                                runPacket(127, {9, 9, 9, 9}), runPacket(28, {0, 0, 255, 255})});
        const Bytes contents[] = {
            cat({tgaHeader(2, 64, 64, 24), patterned(64 * 64 * 3, 1)}),
            cat({tgaHeader(2, 40, 30, 32, 0, 0, 0, 0, 0x28), patterned(40 * 30 * 4, 2)}),
            cat({tgaHeader(10, 16, 16, 32, 0, 0, 0, 0, 0x08), runs}),
            cat({tgaHeader(2, 300, 300, 24), patterned(300 * 100 * 3, 3)}), // cut short
            cat({tgaHeader(1, 8, 8, 8)}),  // colour-mapped: refused
            cat({tgaHeader(2, 8, 8, 16)}), // unsupported depth
            Bytes(10, 0),                  // truncated header
            cat({tgaHeader(3, 8, 8, 8)}),  // greyscale without the flag
        };
        int index = 0;
        for (const Bytes& content : contents) {
            files_.emplace_back(new TempFile(content, "thread" + std::to_string(index++) + ".tga"));
            Sample sample{files_.back()->path(), content, TGA_NO_UPLOAD, 0, nullptr, {}};
            TgaImage image = {};
            captureStdout(
                [&] { sample.result = loadTga(sample.path.c_str(), &image, sample.flags); });
            sample.reason = tgaFailureReason();
            if (image.pixels != nullptr) {
                sample.pixels.assign(image.pixels, image.pixels + image.header.imageSize);
            }
            freeTgaImage(&image);
            samples_.push_back(sample);
        }
        Sample missing{"/nonexistent/thread.tga", {}, TGA_NO_UPLOAD, 0, "File not found", {}};
        samples_.push_back(missing);
    }
    void TearDown() override {
        for (TempFile* file : files_) {
            delete file;
        }
    }
    std::vector<TempFile*> files_;
    std::vector<Sample> samples_;
};

TEST_F(TgaThreads, WorkersReadWhileTheContextThreadUploads) {
    constexpr int WORKERS = 6;
    constexpr int ROUNDS = 200;
    std::atomic<int> wrong{0};
    std::atomic<int> failures{0};
    std::atomic<int> workersDone{0};
    std::string firstWrong;
    std::atomic<bool> told{false};
    const auto report = [&](const std::string& what) {
        if (!told.exchange(true)) {
            firstWrong = what;
        }
        ++wrong;
    };
    int uploads = 0;
    const std::string printed = captureStdout([&] {
        std::vector<std::thread> workers;
        for (int w = 0; w < WORKERS; ++w) {
            workers.emplace_back([&, w] {
                for (int round = 0; round < ROUNDS; ++round) {
                    const Sample& sample = samples_[(round * 5 + w) % samples_.size()];
                    const bool fromMemory = (round + w) % 2 == 1 && !sample.bytes.empty();
                    TgaImage image = {};
                    const int result =
                        fromMemory ? loadTgaFromMemory(sample.bytes.data(), sample.bytes.size(),
                                                       sample.path.c_str(), &image, sample.flags)
                                   : loadTga(sample.path.c_str(), &image, sample.flags);
                    const char* reason = tgaFailureReason();
                    if (result != sample.result || !sameReason(reason, sample.reason)) {
                        report(sample.path + ": result " + std::to_string(result) + ", reason " +
                               (reason != nullptr ? reason : "null"));
                    } else if (result == 1 &&
                               Bytes(image.pixels, image.pixels + image.header.imageSize) !=
                                   sample.pixels) {
                        report(sample.path + ": other pixels");
                    }
                    if (result == 0) {
                        ++failures;
                    }
                    freeTgaImage(&image);
                }
                ++workersDone;
            });
        }
        // Meanwhile this thread, whose context is current, uploads a good file and a bad
        // one in turn: the texture holds the image, then the fallback.
        GLuint texture = bindNewTexture();
        const Sample& good = samples_[0];
        const Sample& bad = samples_[4];
        while (workersDone.load() < WORKERS || uploads < 4) {
            TgaImage image = {};
            const bool ok = uploads % 2 == 0;
            loadTexture((ok ? good : bad).path.c_str(), &image, TGA_FREE | TGA_NO_MIPMAPS);
            const TextureLevel level = boundLevel(0);
            if (level.width != (ok ? 64 : 128) ||
                !sameReason(tgaFailureReason(), ok ? nullptr : bad.reason)) {
                report("the context thread's upload " + std::to_string(uploads));
            }
            if (!ok) {
                ++failures;
            }
            ++uploads;
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        glDeleteTextures(1, &texture);
    });
    EXPECT_EQ(wrong.load(), 0) << "first: " << firstWrong;
    EXPECT_GT(uploads, 0);

    // Every line whole: one of the lines the failing samples print.
    std::set<std::string> lines;
    for (const Sample& sample : samples_) {
        if (sample.result == 0) {
            lines.insert(std::string(sample.reason) + " - " + sample.path);
        }
    }
    std::istringstream in(printed);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(lines.count(line), 1u) << "a line not whole: " << line;
        ++count;
    }
    EXPECT_EQ(count, failures.load());
}

// The failure handler swapped, back and forth between two handlers each with a pointer of
// its own, while 16 threads fail loads from memory: every call pairs a handler with its own
// pointer (a handler that casts its pointer would otherwise corrupt memory).
struct HandlerTally {
    const void* self;
    std::atomic<long> calls{0};
    std::atomic<long> foreign{0}; // calls that came with another pointer
};

void TGA_CALL tallyA(const char*, const char*, void* user) {
    HandlerTally* tally = static_cast<HandlerTally*>(user);
    ++tally->calls;
    if (tally->self != reinterpret_cast<const void*>(&tallyA)) {
        ++tally->foreign;
    }
}

void TGA_CALL tallyB(const char*, const char*, void* user) {
    HandlerTally* tally = static_cast<HandlerTally*>(user);
    ++tally->calls;
    if (tally->self != reinterpret_cast<const void*>(&tallyB)) {
        ++tally->foreign;
    }
}

TEST_F(TgaThreads, FailureHandlerSwappedWhileThreadsFailNeverMixesHandlerAndPointer) {
    constexpr int THREADS = 16;
    constexpr int LOADS = 10000;
    HandlerTally a;
    HandlerTally b;
    a.self = reinterpret_cast<const void*>(&tallyA);
    b.self = reinterpret_cast<const void*>(&tallyB);
    tgaSetFailureHandler(tallyA, &a);
    const Bytes refused = tgaHeader(1, 8, 8, 8); // colour-mapped
    std::atomic<int> running{THREADS};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; n < LOADS; ++n) {
                TgaImage image = {};
                loadTgaFromMemory(refused.data(), refused.size(), "swap", &image, TGA_NO_UPLOAD);
            }
            --running;
        });
    }
    // A swap every few microseconds: as often as a test can, while each failing load still
    // finds a moment between two swaps to take the pair.
    long swaps = 0;
    while (running.load() > 0) {
        tgaSetFailureHandler(swaps % 2 == 0 ? tallyB : tallyA, swaps % 2 == 0 ? &b : &a);
        ++swaps;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    tgaSetFailureHandler(nullptr, nullptr);
    EXPECT_EQ(a.calls.load() + b.calls.load(), long{THREADS} * LOADS);
    EXPECT_EQ(a.foreign.load(), 0) << swaps << " swaps";
    EXPECT_EQ(b.foreign.load(), 0) << swaps << " swaps";
    EXPECT_GT(swaps, 100);
}

} // namespace
