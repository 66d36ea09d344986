// Prints what the timing processes measured, as Markdown tables and a list of ratios.
#include "bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <sched.h>

namespace {

// False means there are no figures for this combination: the tables print a dash for it and
// fastestPeer passes over it.
bool measured(const Results& results, int regime, std::size_t workload, int measure) {
    return results.at(regime, workload, measure).measured;
}

double median(const Results& results, int regime, std::size_t workload, int measure) {
    return results.at(regime, workload, measure).median;
}

// Large files in milliseconds, small-file sets in microseconds a file.
double scaled(const Workload& workload, double ms) {
    // Stats hold milliseconds for both kinds of workload and only the printing converts: 0.0123 ms
    // is shown as 12.3 us. The choice here must agree with unit() below, which names the column.
    return workload.smallFiles ? ms * 1000 : ms;
}

const char* unit(const Workload& workload) {
    return workload.smallFiles ? "us" : "ms";
}

// DevIL and FreeImage get a star: they hand back blue first, skipping the exchange.
std::string measureName(int measure) {
    return std::string(measures[measure].name) + (measures[measure].skipsExchange ? "*" : "");
}

// A measure of -1 means that no peer was measured. ms is then 0, so a caller has to look at
// measure before it takes the time as a result.
struct Fastest {
    int measure = -1;
    double ms = 0;
};

Fastest fastestPeer(const Results& results, int regime, std::size_t workload) {
    Fastest fastest;
    for (int m = 0; m < MEASURE_COUNT; ++m) {
        // Peers that skip the exchange compete on equal terms; the star in measureName is what
        // tells the reader. The comparison is strict, so on a tie the one earlier in the table
        // stays.
        if (measures[m].role == Role::Peer && measured(results, regime, workload, m) &&
            (fastest.measure < 0 || median(results, regime, workload, m) < fastest.ms)) {
            fastest = {m, median(results, regime, workload, m)};
        }
    }
    return fastest;
}

void printWorkload(const Workload& workload, std::size_t w, const Results& results) {
    // The workload must hold at least one file. The first one stands for the whole in the heading.
    const BenchFile& first = workload.files[0];
    std::printf("### %s", workload.label.c_str());
    if (workload.smallFiles) {
        std::size_t bytes = 0;
        for (const BenchFile& file : workload.files) {
            bytes += file.fileBytes;
        }
        std::printf(" (%zu files, %.1f MB; us a file)\n\n", workload.files.size(), bytes / 1e6);
    } else if (first.rle) {
        std::printf(" (%zu bytes, %ld packets)\n\n", first.fileBytes, first.packets);
    } else {
        std::printf(" (%zu bytes)\n\n", first.fileBytes);
    }
    std::printf("| measure | gives |");
    for (const char* regime : regimeNames) {
        std::printf(" %s %s | IQR | min | faults |", regime, unit(workload));
    }
    // Written out for two text columns and four figures for each of two regimes, ten in all.
    // Another regime or another figure needs this line changed too.
    std::printf("\n|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int m = 0; m < MEASURE_COUNT; ++m) {
        // A measure not meant for this workload loses its whole row. One that is meant for it but
        // has no figures in a regime keeps the row and gets four dashes below, so the columns
        // still line up.
        if (!runsOn(measures[m], workload)) {
            continue;
        }
        std::printf("| %s | %s |", measures[m].name, measures[m].gives);
        for (int regime = 0; regime < REGIME_COUNT; ++regime) {
            const Stats& s = results.at(regime, w, m);
            if (!s.measured) {
                std::printf(" - | - | - | - |");
                continue;
            }
            const int digits = workload.smallFiles ? 1 : 3;
            // Each %.*f takes its number of decimals from the argument before the value. Fault
            // counts below 10 keep one decimal, as an average of a few faults would otherwise lose
            // its fraction.
            std::printf(" %.*f | %.*f-%.*f | %.*f | %.*f |", digits, scaled(workload, s.median),
                        digits, scaled(workload, s.q25), digits, scaled(workload, s.q75), digits,
                        scaled(workload, s.min), s.faults < 10 ? 1 : 0, s.faults);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

// One line a workload: every measure's median, loadTga against the floor or the small-file
// limit, and the fastest peer against loadTga (above 1: the peer is slower).
void printSummary(const std::vector<Workload>& workloads, const Results& results, int regime,
                  bool smallFiles) {
    std::printf("### Summary, %s: median %s\n\n| %s |", regimeNames[regime],
                smallFiles ? "us a file" : "ms", smallFiles ? "set" : "file");
    // Counted while the heading is printed, so that the separator row gets one cell for each
    // measure plus two for the ratios.
    int columns = 0;
    for (int m = 0; m < MEASURE_COUNT; ++m) {
        // This overload knows only large or small, not the row order of a particular file. A
        // measure that cannot read right-to-left files therefore keeps its column and shows a dash
        // in those rows.
        if (runsOn(measures[m], smallFiles)) {
            std::printf(" %s |", measureName(m).c_str());
            ++columns;
        }
    }
    // The floor runs on large files only and read+malloc on small ones only, so the base has to
    // follow the kind of table.
    const int base = smallFiles ? READ_MALLOC : FLOOR;
    std::printf(" loadTga / %s | fastest peer / loadTga |\n|---|", measures[base].name);
    for (int k = 0; k < columns + 2; ++k) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        const Workload& workload = workloads[w];
        if (workload.smallFiles != smallFiles || !measured(results, regime, w, LOADTGA)) {
            continue;
        }
        std::printf("| %s |", workload.label.c_str());
        for (int m = 0; m < MEASURE_COUNT; ++m) {
            // The same test as for the heading; a different one would shift the figures under the
            // wrong names.
            if (!runsOn(measures[m], smallFiles)) {
                continue;
            }
            if (measured(results, regime, w, m)) {
                std::printf(smallFiles ? " %.1f |" : " %.3f |",
                            scaled(workload, median(results, regime, w, m)));
            } else {
                std::printf(" - |");
            }
        }
        const double ours = median(results, regime, w, LOADTGA);
        const Fastest peer = fastestPeer(results, regime, w);
        // Both ratios use unscaled milliseconds, as the unit cancels out. The base must have been
        // measured in this regime whenever loadTga was. With no peer measured the second ratio
        // prints as 0.00.
        std::printf(" %.2f | %.2f |\n", ours / median(results, regime, w, base), peer.ms / ours);
    }
    std::printf("\n");
}

// The tracked ratios are all "at most" goals.
bool judging = true;

// Reads judging, which printReport sets before any ratio is printed.
void goalLine(const std::string& what, double value, double goal) {
    printGoal(what, value, true, goal, judging);
}

void printTrackedRatios(const std::vector<Workload>& workloads, const Results& results) {
    std::printf("### Tracked ratios\n\n");
    if (!judging) {
        std::printf("(A quick run: too few rounds to judge, so no ratio is called met or "
                    "missed.)\n\n");
    }
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        const Workload& workload = workloads[w];
        const BenchFile& file = workload.files[0];
        // Leaves the uncompressed 2048 x 2048 files that have no bottom-left twin. Those with a
        // twin are compared with it further down instead.
        if (workload.smallFiles || file.size != 2048 || file.rle || workload.bottomLeftTwin >= 0) {
            continue;
        }
        if (measured(results, FIRST_LOAD, w, LOADTGA)) {
            // Measured against the quicker of the two fresh-page copies, the stricter choice:
            // loadTga at 3.0 ms with copies at 2.5 and 2.0 ms gives 1.50, not 1.20.
            const double fresh = std::min(median(results, FIRST_LOAD, w, MEMCPY_FRESH_PAGES),
                                          median(results, FIRST_LOAD, w, MEMCPY_FRESH_HUGE_PAGES));
            goalLine("first load, " + workload.label + ": loadTga / min(memcpy 4K, memcpy 2M)",
                     median(results, FIRST_LOAD, w, LOADTGA) / fresh, 1.5);
        }
        // In this regime a load reuses heap memory that is already mapped, so the matching limit
        // is the copy into a warm buffer.
        if (measured(results, REPEATED, w, LOADTGA)) {
            goalLine("repeated, " + workload.label + ": loadTga / memcpy warm",
                     median(results, REPEATED, w, LOADTGA) /
                         median(results, REPEATED, w, MEMCPY_WARM),
                     1.2);
        }
    }
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        const Workload& workload = workloads[w];
        // The smallFiles test sits in the loop condition, so large files run no pass at all.
        for (int regime = 0; regime < REGIME_COUNT && workload.smallFiles; ++regime) {
            if (!measured(results, regime, w, LOADTGA)) {
                continue;
            }
            const double ours = median(results, regime, w, LOADTGA);
            const std::string what = std::string(regimeNames[regime]) + ", " + workload.label;
            const double toLimit = ours / median(results, regime, w, READ_MALLOC);
            // Only the sets of 64-pixel images carry a goal. The other sets print the same ratio
            // without one.
            if (workload.files[0].size == 64) {
                goalLine(what + ": loadTga / read+malloc", toLimit, 1.4);
            } else {
                std::printf("- %s: loadTga / read+malloc: %.2f\n", what.c_str(), toLimit);
            }
            std::printf("- %s, peer / loadTga:", what.c_str());
            for (int m = 0; m < MEASURE_COUNT; ++m) {
                if (measures[m].role == Role::Peer && measured(results, regime, w, m)) {
                    std::printf(" %s %.2f", measureName(m).c_str(),
                                median(results, regime, w, m) / ours);
                }
            }
            std::printf("\n");
        }
    }
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        // An index into workloads, negative when there is no twin, so it must refer to this same
        // vector and in this order.
        const int twin = workloads[w].bottomLeftTwin;
        for (int regime = 0; twin >= 0 && regime < REGIME_COUNT; ++regime) {
            if (measured(results, regime, w, LOADTGA) && measured(results, regime, twin, LOADTGA)) {
                const BenchFile& file = workloads[w].files[0];
                // The name comes from topDown alone: a workload with a twin that is not top-down
                // is called bottom-right.
                goalLine(
                    std::string(regimeNames[regime]) + ", " + workloads[w].label + ": loadTga " +
                        (file.topDown ? "top-left" : "bottom-right") + " / bottom-left",
                    median(results, regime, w, LOADTGA) / median(results, regime, twin, LOADTGA),
                    1.10);
            }
        }
    }
    std::printf("\nFastest peer / loadTga (above 1: loadTga is faster; * skips the exchange):\n");
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        // Every workload gets a line, even if no regime has both loadTga and a peer to compare;
        // the line then ends after the label.
        std::printf("- %s:", workloads[w].label.c_str());
        for (int regime = 0; regime < REGIME_COUNT; ++regime) {
            const Fastest peer = fastestPeer(results, regime, w);
            if (measured(results, regime, w, LOADTGA) && peer.measure >= 0) {
                std::printf(" %s %.2f (%s)", regimeNames[regime],
                            peer.ms / median(results, regime, w, LOADTGA),
                            measureName(peer.measure).c_str());
            }
        }
        std::printf("\n");
    }
    std::printf("\n");
}

} // namespace

// Counts the processors the calling thread may run on, not those installed: pinned to 4 of 16 it
// returns 4. A failed query or an empty set gives 1, so the result is never 0.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

void printGoal(const std::string& what, double value, bool atMost, double goal, bool judged) {
    // The value is rounded before it is judged, so the verdict always agrees with the printed
    // figure: against a goal of at most 1.50, 1.504 becomes 1.50 and meets it, while 1.506 becomes
    // 1.51 and misses.
    const double shown = std::round(value * 100) / 100;
    const bool met = atMost ? shown <= goal : shown >= goal;
    // A missed goal is marked only when judged is true; a met one gets no mark either way.
    std::printf("- %s: %.2f (goal %s %.2f)%s\n", what.c_str(), shown, atMost ? "<=" : ">=", goal,
                judged && !met ? " MISSED" : "");
}

void printReport(const std::vector<Workload>& workloads, const Results& results, int rounds,
                 int smallFileRounds, bool judged) {
    // Has to come before printTrackedRatios, which reads it both for its note on quick runs and
    // through goalLine.
    judging = judged;
    std::printf("TGA load speed: median of %d interleaved rounds (small-file sets: %d of them), "
                "files in the page cache, %u cores\n\n",
                rounds, smallFileRounds, usableCores());
    std::printf(
        "Repeated: glibc's malloc as it comes, so a load reuses the heap memory the last one "
        "freed. First load: M_MMAP_THRESHOLD fixed at 64 KiB, so every larger buffer is a "
        "fresh mapping whose pages fault in. faults: minor page faults a load (getrusage). "
        "IQR: 25th to 75th percentile. * (DevIL, FreeImage): hands back blue first, so skips "
        "the blue/red exchange. loadTga runs without a GL context and only reads.\n\n");
    for (std::size_t w = 0; w < workloads.size(); ++w) {
        printWorkload(workloads[w], w, results);
    }
    for (bool smallFiles : {false, true}) {
        for (int regime = 0; regime < REGIME_COUNT; ++regime) {
            bool any = false;
            for (std::size_t w = 0; w < workloads.size(); ++w) {
                // Asks the same question as the row filter in printSummary, so a table that would
                // have a heading and no rows is not printed.
                any |=
                    workloads[w].smallFiles == smallFiles && measured(results, regime, w, LOADTGA);
            }
            if (any) {
                printSummary(workloads, results, regime, smallFiles);
            }
        }
    }
    printTrackedRatios(workloads, results);
}

namespace {

// A CSV field in double quotes: labels hold commas.
void csvText(std::FILE* out, const std::string& text) {
    std::fputc('"', out);
    for (char c : text) {
        // A quote inside the text is written twice, as CSV readers expect: a"b becomes "a""b".
        if (c == '"') {
            std::fputc('"', out);
        }
        std::fputc(c, out);
    }
    std::fputc('"', out);
}

} // namespace

// The order of fields must match the heading line in writeCsv, twelve columns in all. Times stay
// in milliseconds for small-file sets too, unlike in the printed tables. role is written without
// quotes, so it must hold no comma.
void writeCsvRow(std::FILE* out, const std::string& regime, const std::string& workload,
                 bool smallFiles, std::size_t files, const std::string& measure, const char* role,
                 int rounds, const Stats& stats) {
    csvText(out, regime);
    std::fputc(',', out);
    csvText(out, workload);
    std::fprintf(out, ",%d,%zu,", smallFiles ? 1 : 0, files);
    csvText(out, measure);
    std::fprintf(out, ",%s,%d,%.6f,%.6f,%.6f,%.6f,%.1f\n", role, rounds, stats.median, stats.q25,
                 stats.q75, stats.min, stats.faults);
}

// Returns 1 on success and 0 if the file cannot be opened or closed properly. An existing file at
// path is overwritten.
int writeCsv(const char* path, const std::vector<Workload>& workloads, const Results& results,
             int rounds, int smallFileRounds) {
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) {
        return 0;
    }
    std::fprintf(out, "regime,workload,small_files,files,measure,role,rounds,median_ms,q25_ms,"
                      "q75_ms,min_ms,faults\n");
    // Indexed by the numeric value of Role, so the names must keep the order of that enum.
    static const char* const roles[] = {"floor", "limit", "loadTga", "peer"};
    for (int regime = 0; regime < REGIME_COUNT; ++regime) {
        for (std::size_t w = 0; w < workloads.size(); ++w) {
            const Workload& workload = workloads[w];
            for (int m = 0; m < MEASURE_COUNT; ++m) {
                const Stats& s = results.at(regime, w, m);
                // A combination without figures gets no row, so a reader of the file must not
                // count on a full grid.
                if (!s.measured) {
                    continue;
                }
                writeCsvRow(out, regimeNames[regime], workload.label, workload.smallFiles,
                            workload.files.size(), measures[m].name,
                            roles[static_cast<int>(measures[m].role)],
                            workload.smallFiles ? smallFileRounds : rounds, s);
            }
        }
    }
    // Text still in the buffer is written at this point, so a full disk may show up only in this
    // result.
    return std::fclose(out) == 0;
}
