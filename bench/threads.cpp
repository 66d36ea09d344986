// The thread-scaling table. Every thread count gets the same files, taken one at a time
// from a shared counter, and each round times from the moment all threads are ready to the moment
// the last one ends; the median of the rounds is reported. loadTga runs without a GL context, as a
// worker thread of a program would.
#include "bench/threads.h"

#include "bench/decoders.h"
#include "bench/report.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

// Where the threads part is, on stderr: rewritten in place on a terminal, else a line for
// each decoder and thread count done.
void showThreadProgress(const char* decoder, int threads, int round, int rounds) {
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (terminal) {
        std::fprintf(stderr, "\rthreads: %s on %d thread%s, round %d/%d\033[K", decoder, threads,
                     threads == 1 ? "" : "s", round, rounds);
    } else if (round == rounds) {
        std::fprintf(stderr, "threads: %s on %d thread%s done\n", decoder, threads,
                     threads == 1 ? "" : "s");
    }
}

} // namespace

void printThreadScaling(const Workload& set, int rounds, bool judged, const char* csvPath) {
    const int counts[] = {1, 2, 4, 8};
    struct Decoder {
        const char* name;
        const char* role;
        void (*load)(const BenchFile&);
    };
    const Decoder decoders[] = {{"loadTga", "loadTga", loadWithLoadTga},
                                {"stb_image", "peer", loadWithStb}};
    Stats stats[2][4] = {};
    double ms[2][4] = {};
    // One untimed pass each: the peers' set-up, and every thread's heap.
    for (const Decoder& decoder : decoders) {
        for (int threads : counts) {
            showThreadProgress(decoder.name, threads, 0, rounds);
            timeSet(set, threads, decoder.load);
        }
    }
    const double files = static_cast<double>(set.files.size());
    for (int d = 0; d < 2; ++d) {
        for (int c = 0; c < 4; ++c) {
            std::vector<double> perFile;
            // Interleaved with the other decoder's rounds would be fairer still; rounds of
            // one thread count in a row keep each thread's heap warm, as a program's are.
            for (int round = 0; round < rounds; ++round) {
                perFile.push_back(timeSet(set, counts[c], decoders[d].load) / files);
                showThreadProgress(decoders[d].name, counts[c], round + 1, rounds);
            }
            stats[d][c] = summarize(perFile, std::vector<double>(perFile.size(), 0.0));
            ms[d][c] = stats[d][c].median * files;
        }
    }
    if (isatty(STDERR_FILENO) == 1) {
        std::fputc('\n', stderr);
    }
    const unsigned cores = usableCores();
    std::printf("### Threads: %s, median of %d rounds, %u cores\n\n", set.label.c_str(), rounds,
                cores);
    std::printf("| threads | loadTga ms | loadTga files/s | speed-up | stb_image ms | stb_image "
                "files/s | speed-up | stb_image / loadTga |\n|---:|---:|---:|---:|---:|---:|---:|"
                "---:|\n");
    for (int c = 0; c < 4; ++c) {
        std::printf("| %d | %.1f | %.0f | %.2f | %.1f | %.0f | %.2f | %.2f |\n", counts[c],
                    ms[0][c], files / ms[0][c] * 1000, ms[0][0] / ms[0][c], ms[1][c],
                    files / ms[1][c] * 1000, ms[1][0] / ms[1][c], ms[1][c] / ms[0][c]);
    }
    std::printf("\n");
    const char* const what = "loadTga 8 threads / 1 thread, throughput";
    if (cores < 8) {
        std::printf("- %s: %.2f (goal >= 5.00 needs 8 cores; this process may use %u: not "
                    "judged)\n\n",
                    what, ms[0][0] / ms[0][3], cores);
    } else {
        printGoal(what, ms[0][0] / ms[0][3], false, 5.0, judged);
        std::printf("\n");
    }
    if (csvPath == nullptr) {
        return;
    }
    // The table's rows in the CSV too, after the rest: regime "threads", the median
    // wall-clock time of the whole set over its file count (milliseconds a file, so files a
    // second is 1000 / median_ms).
    std::FILE* out = std::fopen(csvPath, "a");
    if (out == nullptr) {
        std::fprintf(stderr, "could not add the threads table to %s\n", csvPath);
        return;
    }
    for (int d = 0; d < 2; ++d) {
        for (int c = 0; c < 4; ++c) {
            writeCsvRow(out, "threads",
                        set.label + ", " + std::to_string(counts[c]) +
                            (counts[c] == 1 ? " thread" : " threads"),
                        true, set.files.size(), decoders[d].name, decoders[d].role, rounds,
                        stats[d][c]);
        }
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "could not add the threads table to %s\n", csvPath);
    }
}
