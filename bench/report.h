// The printed figures: a table per workload with both regimes, a summary per regime, and
// the ratios the project tracks against their goals; and the same figures as CSV.
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include "bench/bench_files.h"
#include "bench/results.h"

#include <cstdio>
#include <string>
#include <vector>

// The processors this process may run on (its affinity mask: a container or taskset may
// allow fewer than the machine has). Goals that need more are not judged.
unsigned usableCores();

// One tracked ratio: "- what: value (goal <= goal)", with " MISSED" when judged and missed.
// The value is rounded to the two decimals it is printed with before it is judged, so a
// printed 1.10 meets a goal of <= 1.10. Not judged: the goal is shown, no verdict.
void printGoal(const std::string& what, double value, bool atMost, double goal, bool judged);

// judged: whether the tracked ratios get verdicts (a quick run's few rounds cannot say).
void printReport(const std::vector<Workload>& workloads, const Results& results, int rounds,
                 int smallFileRounds, bool judged);

// One CSV row of writeCsv's columns.
void writeCsvRow(std::FILE* out, const std::string& regime, const std::string& workload,
                 bool smallFiles, std::size_t files, const std::string& measure, const char* role,
                 int rounds, const Stats& stats);

// One row per measurement (regime, workload, measure) into path, as comma-separated values
// with a header row; times in milliseconds a file. Returns 0 when the file cannot be written.
int writeCsv(const char* path, const std::vector<Workload>& workloads, const Results& results,
             int rounds, int smallFileRounds);

#endif
