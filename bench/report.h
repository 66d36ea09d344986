// The printed figures: a table per workload with both regimes, a summary per regime, and
// the ratios the project tracks against their goals; and the same figures as CSV.
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include "bench/bench_files.h"
#include "bench/results.h"

#include <vector>

void printReport(const std::vector<Workload>& workloads, const Results& results, int rounds,
                 int smallFileRounds);

// One row per measurement (regime, workload, measure) into path, as comma-separated values
// with a header row; times in milliseconds a file. Returns 0 when the file cannot be written.
int writeCsv(const char* path, const std::vector<Workload>& workloads, const Results& results,
             int rounds, int smallFileRounds);

#endif
