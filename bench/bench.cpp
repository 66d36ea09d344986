// Load speed: loadTga against stb_image, SOIL, DevIL and FreeImage, beside a floor and the
// limits that memory and the file system set, on TGA files written at start into a
// temporary folder. Writing and checking the files, and each memory regime, run in child
// processes of their own: malloc settings cannot be undone, and a heap that the checks
// left full of freed buffers would make no load a first one. Last, the 256 x 256 set on 1,
// 2, 4 and 8 threads, loadTga beside stb_image. tga_bench --help lists the options;
// progress goes to stderr, the tables to stdout, and --csv FILE writes the figures.
#include "bench/bench_files.h"
#include "bench/measures.h"
#include "bench/report.h"
#include "bench/results.h"
#include "bench/threads.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Options {
    int rounds = 21;
    int smallFileRounds = 0; // 0: a third of the rounds
    bool roundsGiven = false;
    bool quick = false;
    Selection selection;
    bool regimes[REGIME_COUNT] = {true, true};
    const char* profiled = nullptr;
    const char* csv = nullptr;
    bool help = false;
};

const char* const helpText =
    "Usage: tga_bench [OPTION]...\n"
    "Times loadTga against stb_image, SOIL, DevIL and FreeImage, and against the limits of\n"
    "memory and the file system, on TGA files it writes into a temporary folder. The tables\n"
    "go to stdout, progress (regime, round, file set, time left) to stderr. Last, the\n"
    "2000 files of 256 x 256 on 1, 2, 4 and 8 threads at once, loadTga beside stb_image.\n"
    "\n"
    "  --rounds N          interleaved rounds of every measure on every file (default 21)\n"
    "  --small-rounds N    how many of the rounds also time the small-file sets (default:\n"
    "                      a third of the rounds)\n"
    "  --quick             the smoke run: no 2048 x 2048 files, 40 files a small-file set,\n"
    "                      3 rounds (unless --rounds); still checks every decoder's pixels\n"
    "  --small             leave out the 2048 x 2048 files\n"
    "  --small-files N     files in each small-file set (default 2000; 0: no such sets)\n"
    "  --file TEXT         only the file sets whose label holds TEXT, e.g. \"RLE photo\"\n"
    "  --regime NAME       time one memory regime only: repeated (malloc as it comes, so a\n"
    "                      load reuses freed memory) or first (every buffer of 64 KiB or\n"
    "                      more a fresh mapping, as for a texture loaded once)\n"
    "  --profile NAME      no tables: NAME alone (loadTga, stb_image, ...) on every file\n"
    "                      set for N rounds, for a profiler to watch\n"
    "  --csv FILE          also write the figures to FILE, one row per regime, file set and\n"
    "                      measure: median, quartiles and minimum in milliseconds a file,\n"
    "                      and page faults a file (scripts/bench_chart.sh draws them); the\n"
    "                      threads table last, regime \"threads\", wall-clock ms a file\n"
    "  -h, --help          this text\n";

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const auto is = [&](const char* name, bool takesValue) {
            return std::strcmp(argv[i], name) == 0 && (!takesValue || i + 1 < argc);
        };
        if (is("--rounds", true)) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
            options.roundsGiven = true;
        } else if (is("--quick", false)) {
            options.quick = true;
        } else if (is("--small", false)) {
            options.selection.largeFiles = false;
        } else if (is("--small-rounds", true)) {
            options.smallFileRounds = std::max(1, std::atoi(argv[++i]));
        } else if (is("--small-files", true)) {
            options.selection.smallFileCount = std::max(0, std::atoi(argv[++i]));
        } else if (is("--file", true)) {
            options.selection.filter = argv[++i];
        } else if (is("--regime", true)) {
            const std::string regime = argv[++i];
            if (regime != "repeated" && regime != "first") {
                return false;
            }
            options.regimes[REPEATED] = regime == "repeated";
            options.regimes[FIRST_LOAD] = regime == "first";
        } else if (is("--profile", true)) {
            options.profiled = argv[++i];
        } else if (is("--csv", true)) {
            options.csv = argv[++i];
        } else if (is("--help", false) || is("-h", false)) {
            options.help = true;
        } else {
            return false;
        }
    }
    if (options.quick) {
        options.selection.largeFiles = false;
        options.selection.smallFileCount = std::min(options.selection.smallFileCount, 40);
        if (!options.roundsGiven) {
            options.rounds = 3;
        }
        options.smallFileRounds = options.rounds;
    }
    // A pass over a small-file set is already thousands of loads; every round would make
    // them most of the run's time.
    if (options.smallFileRounds == 0) {
        options.smallFileRounds = (options.rounds + 2) / 3;
    }
    options.smallFileRounds = std::min(options.smallFileRounds, options.rounds);
    return true;
}

// Runs body in a child process and returns its exit status (-1 if it did not exit).
template <typename Body> int inChildProcess(Body body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// ---- writing and checking, in the first child ----

// Every decoder against the generator's pixels. stb_image's row also holds loadTga to
// stb_image: a mistake the generator and loadTga shared would fail stb_image's check, so a
// fast path that goes wrong on one kind of file fails the smoke test either way.
bool checkFile(const BenchFile& file) {
    const Bytes want = glPixels(file);
    const std::string label = file.path + " (" + fileLabel(file) + ")";
    bool ok = true;
    for (const Measure& measure : measures) {
        if (measure.role == Role::Limit || (file.rightToLeft && !measure.rightToLeftToo)) {
            continue;
        }
        Decoded d = measure.run(file);
        if (!sameAsGl(file, d, want)) {
            std::fprintf(stderr, "%s decoded wrongly: %s\n", measure.name, label.c_str());
            ok = false;
        }
        d.release(d);
    }
    return ok;
}

constexpr int FILES_WRONG = 1, WRITE_FAILED = 2;

int writeAndCheck(std::vector<Workload>& workloads, Results& results) {
    initPeers();
    std::size_t k = 0;
    for (Workload& workload : workloads) {
        for (BenchFile& file : workload.files) {
            if (!writeBenchFile(file)) {
                return WRITE_FAILED;
            }
            results.facts(k++) = {file.fileBytes, file.packets};
        }
    }
    bool allRight = true;
    for (const Workload& workload : workloads) {
        for (const BenchFile& file : workload.files) {
            allRight &= checkFile(file);
        }
    }
    return allRight ? 0 : FILES_WRONG;
}

// ---- timing, in one child per regime ----

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Pass {
    double ms;     // a file
    double faults; // a file
};

// Every file of the workload once, each released before the next.
Pass timePass(const Workload& workload, const Measure& measure) {
    const long faultsBefore = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    for (const BenchFile& file : workload.files) {
        Decoded d = measure.run(file);
        d.release(d);
    }
    const auto stop = std::chrono::steady_clock::now();
    const double files = static_cast<double>(workload.files.size());
    return {std::chrono::duration<double, std::milli>(stop - start).count() / files,
            (minorFaults() - faultsBefore) / files};
}

void prepareLimitsFor(const std::vector<Workload>& workloads) {
    std::size_t largestImage = 0, largestFile = 0;
    for (const Workload& workload : workloads) {
        for (const BenchFile& file : workload.files) {
            largestImage = std::max(largestImage, file.imageBytes());
            largestFile = std::max(largestFile, file.fileBytes);
        }
    }
    prepareLimits(largestImage, largestFile);
}

// ---- progress on stderr ----

// How long a pass over a workload takes, roughly: its pixel bytes, and a fixed cost a file.
double passWeight(const Workload& workload) {
    double weight = 0;
    for (const BenchFile& file : workload.files) {
        weight += static_cast<double>(file.imageBytes()) + 64 * 1024;
    }
    return weight;
}

// Where a regime's timing stands. The time left is this regime's pace so far applied to
// what remains of it and to the regimes still to come after it.
struct Progress {
    const char* regime;
    int regimesAfter;
    double total, done; // pass weights: the untimed round and every timed one
    std::chrono::steady_clock::time_point start;
    bool terminal; // one line rewritten in place; elsewhere a line a round
};

std::string duration(double seconds) {
    char text[32];
    const int whole = static_cast<int>(seconds + 0.5);
    if (whole >= 60) {
        std::snprintf(text, sizeof text, "%d min %02d s", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%d s", whole);
    }
    return text;
}

// round 0 is the untimed one.
void showProgress(Progress& progress, int round, int rounds, const std::string& set,
                  bool roundDone) {
    if (!progress.terminal && !roundDone) {
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    const double fraction = progress.total > 0 ? progress.done / progress.total : 1;
    const double left =
        fraction > 0 ? elapsed / fraction * (1 - fraction + progress.regimesAfter) : 0;
    const std::string where = round == 0
                                  ? std::string("warm-up round")
                                  : "round " + std::to_string(round) + "/" + std::to_string(rounds);
    if (progress.terminal) {
        std::fprintf(stderr, "\r%s: %s, %s, %.0f%%, about %s left\033[K", progress.regime,
                     where.c_str(), set.c_str(), 100 * fraction, duration(left).c_str());
    } else {
        std::fprintf(stderr, "%s: %s done, %.0f%%, about %s left\n", progress.regime, where.c_str(),
                     100 * fraction, duration(left).c_str());
    }
}

// Small-file sets take part in smallFileRounds of the rounds, spread evenly.
int timeRegime(Regime regime, const std::vector<Workload>& workloads, const Options& options,
               Results& results, int regimesAfter) {
    if (regime == FIRST_LOAD) {
        // Setting a threshold also stops glibc from raising it after the first large free,
        // which is what makes later loads reuse the heap.
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
    initPeers();
    prepareLimitsFor(workloads);
    const int rounds = options.rounds, smallRounds = options.smallFileRounds;
    Progress progress{
        regimeNames[regime],       regimesAfter, 0, 0, std::chrono::steady_clock::now(),
        isatty(STDERR_FILENO) == 1};
    for (int round = -1; round < rounds; ++round) {
        const bool smallFilesToo = round < 0 || round * smallRounds % rounds < smallRounds;
        for (const Workload& workload : workloads) {
            if (!workload.smallFiles || smallFilesToo) {
                for (const Measure& measure : measures) {
                    progress.total += runsOn(measure, workload) ? passWeight(workload) : 0;
                }
            }
        }
    }
    // One untimed round: the peers' lazy set-up, and in the repeated regime a heap that
    // already has a buffer of each size to hand out again.
    for (const Workload& workload : workloads) {
        showProgress(progress, 0, rounds, workload.label, false);
        for (const Measure& measure : measures) {
            if (runsOn(measure, workload)) {
                timePass(workload, measure);
                progress.done += passWeight(workload);
            }
        }
    }
    showProgress(progress, 0, rounds, "", true);
    // Each workload's turn in a round visits the measures in a fresh shuffled order: in a
    // fixed or rotated order each would always follow the same neighbour and inherit the
    // heap and cache state that one leaves.
    std::vector<std::vector<std::vector<double>>> times(
        workloads.size(), std::vector<std::vector<double>>(MEASURE_COUNT));
    auto faults = times;
    std::mt19937 shuffler(2024);
    for (int round = 0; round < rounds; ++round) {
        const bool smallFilesToo = round * smallRounds % rounds < smallRounds;
        for (std::size_t w = 0; w < workloads.size(); ++w) {
            if (workloads[w].smallFiles && !smallFilesToo) {
                continue;
            }
            std::vector<int> order;
            for (int m = 0; m < MEASURE_COUNT; ++m) {
                if (runsOn(measures[m], workloads[w])) {
                    order.push_back(m);
                }
            }
            std::shuffle(order.begin(), order.end(), shuffler);
            showProgress(progress, round + 1, rounds, workloads[w].label, false);
            for (int m : order) {
                const Pass pass = timePass(workloads[w], measures[m]);
                times[w][m].push_back(pass.ms);
                faults[w][m].push_back(pass.faults);
                progress.done += passWeight(workloads[w]);
            }
        }
        showProgress(progress, round + 1, rounds, "", true);
    }
    if (progress.terminal) {
        std::fputc('\n', stderr);
    }
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        for (int m = 0; m < MEASURE_COUNT; ++m) {
            if (!times[w][m].empty()) {
                results.at(regime, w, m) = summarize(times[w][m], faults[w][m]);
            }
        }
    }
    return 0;
}

int profile(const char* name, const std::vector<Workload>& workloads, int rounds) {
    const Measure* chosen = nullptr;
    for (const Measure& measure : measures) {
        if (std::strcmp(measure.name, name) == 0) {
            chosen = &measure;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "nothing named %s is measured\n", name);
        return 1;
    }
    initPeers();
    prepareLimitsFor(workloads);
    for (int round = 0; round < rounds; ++round) {
        for (const Workload& workload : workloads) {
            if (runsOn(*chosen, workload)) {
                timePass(workload, *chosen);
            }
        }
    }
    return 0;
}

void removeFiles(const std::vector<Workload>& workloads, const std::string& dir) {
    for (const Workload& workload : workloads) {
        for (const BenchFile& file : workload.files) {
            std::remove(file.path.c_str());
        }
    }
    if (rmdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--rounds N] [--small-rounds N] [--quick] [--small]\n"
                     "       [--small-files N] [--file TEXT] [--regime repeated|first]\n"
                     "       [--profile NAME] [--csv FILE] [--help]\n",
                     argv[0]);
        return 2;
    }
    if (options.help) {
        std::fputs(helpText, stdout);
        return 0;
    }
    const std::string dir = makeTempFolder("tga_bench");
    if (dir.empty()) {
        return 1;
    }
    std::vector<Workload> workloads = planWorkloads(options.selection, dir);
    std::size_t fileCount = 0;
    for (const Workload& workload : workloads) {
        fileCount += workload.files.size();
    }
    if (fileCount == 0) {
        std::fprintf(stderr, "no workload matches\n");
        rmdir(dir.c_str());
        return 2;
    }
    Results results(fileCount, workloads.size());

    std::fprintf(stderr, "writing and checking %zu file%s in %s\n", fileCount,
                 fileCount == 1 ? "" : "s", dir.c_str());
    const int written = inChildProcess([&] { return writeAndCheck(workloads, results); });
    std::size_t k = 0;
    for (Workload& workload : workloads) {
        for (BenchFile& file : workload.files) {
            file.fileBytes = results.facts(k).bytes;
            file.packets = results.facts(k++).packets;
        }
    }
    bool ok = written == 0;
    if (written != 0 && written != FILES_WRONG) {
        removeFiles(workloads, dir);
        return 1;
    }

    if (options.profiled != nullptr) {
        ok &= profile(options.profiled, workloads, options.rounds) == 0;
    } else {
        for (int regime = 0; regime < REGIME_COUNT; ++regime) {
            int regimesAfter = 0;
            for (int later = regime + 1; later < REGIME_COUNT; ++later) {
                regimesAfter += options.regimes[later] ? 1 : 0;
            }
            const auto timeIt = [&] {
                return timeRegime(static_cast<Regime>(regime), workloads, options, results,
                                  regimesAfter);
            };
            if (options.regimes[regime] && inChildProcess(timeIt) != 0) {
                std::fprintf(stderr, "the %s regime did not finish\n", regimeNames[regime]);
                ok = false;
            }
        }
        printReport(workloads, results, options.rounds, options.smallFileRounds, !options.quick);
        if (options.csv != nullptr &&
            !writeCsv(options.csv, workloads, results, options.rounds, options.smallFileRounds)) {
            std::fprintf(stderr, "could not write %s\n", options.csv);
            ok = false;
        }
        // The 256 x 256 set again, on several threads at once.
        for (const Workload& workload : workloads) {
            if (workload.smallFiles && workload.files[0].size == 256) {
                inChildProcess([&] {
                    initPeers();
                    printThreadScaling(workload, std::max(5, options.smallFileRounds),
                                       !options.quick, options.csv);
                    return 0;
                });
            }
        }
    }
    removeFiles(workloads, dir);
    return ok ? 0 : 1;
}
