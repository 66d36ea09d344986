// The thread-scaling table. Every thread count gets the same files, taken one at a time
// from a shared counter, and each round times from the moment all threads are ready to the moment
// the last one ends; the median of the rounds is reported. loadTga runs without a GL context, as a
// worker thread of a program would.
#include "bench/threads.h"

#include "bench/decoders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

void loadWithLoadTga(const BenchFile& file) {
    TgaImage image = {};
    if (loadTga(file.path.c_str(), &image, TGA_NO_UPLOAD)) {
        freeTgaImage(&image);
    }
}

void loadWithStb(const BenchFile& file) {
    stbPeerFree(stbPeerLoad(file.path.c_str()));
}

// Milliseconds for the whole set on `threads` threads.
double timeSet(const Workload& set, int threads, void (*load)(const BenchFile&)) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            ++ready;
            while (!go.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
            // Each takes the next file not yet taken, as a pool of workers does: dealt out in
            // turn, the set's pattern of kinds would give some threads only the slow ones.
            for (std::size_t i = next++; i < set.files.size(); i = next++) {
                load(set.files[i]);
            }
        });
    }
    while (ready.load() < threads) {
        std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& worker : workers) {
        worker.join();
    }
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

void printThreadScaling(const Workload& set, int rounds) {
    const int counts[] = {1, 2, 4, 8};
    struct Decoder {
        const char* name;
        void (*load)(const BenchFile&);
    };
    const Decoder decoders[] = {{"loadTga", loadWithLoadTga}, {"stb_image", loadWithStb}};
    double ms[2][4] = {};
    // One untimed pass each: the peers' set-up, and every thread's heap.
    for (const Decoder& decoder : decoders) {
        for (int threads : counts) {
            timeSet(set, threads, decoder.load);
        }
    }
    for (int d = 0; d < 2; ++d) {
        for (int c = 0; c < 4; ++c) {
            std::vector<double> times;
            // Interleaved with the other decoder's rounds would be fairer still; rounds of
            // one thread count in a row keep each thread's heap warm, as a program's are.
            for (int round = 0; round < rounds; ++round) {
                times.push_back(timeSet(set, counts[c], decoders[d].load));
            }
            ms[d][c] = median(times);
        }
    }
    std::printf("### Threads: %s, median of %d rounds, %u cores\n\n", set.label.c_str(), rounds,
                std::thread::hardware_concurrency());
    std::printf("| threads | loadTga ms | loadTga files/s | speed-up | stb_image ms | stb_image "
                "files/s | speed-up | stb_image / loadTga |\n|---:|---:|---:|---:|---:|---:|---:|"
                "---:|\n");
    const double files = static_cast<double>(set.files.size());
    for (int c = 0; c < 4; ++c) {
        std::printf("| %d | %.1f | %.0f | %.2f | %.1f | %.0f | %.2f | %.2f |\n", counts[c],
                    ms[0][c], files / ms[0][c] * 1000, ms[0][0] / ms[0][c], ms[1][c],
                    files / ms[1][c] * 1000, ms[1][0] / ms[1][c], ms[1][c] / ms[0][c]);
    }
    const double scaling = ms[0][0] / ms[0][3];
    std::printf("\n- loadTga 8 threads / 1 thread, throughput: %.2f (goal >= 5.00)%s\n\n", scaling,
                scaling >= 5.0 ? "" : " MISSED");
}
