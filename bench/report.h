// The printed figures: a table per workload with both regimes, a summary per regime, and
// the ratios the project tracks against their goals.
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include "bench/bench_files.h"
#include "bench/results.h"

#include <vector>

void printReport(const std::vector<Workload>& workloads, const Results& results, int rounds,
                 int smallFileRounds);

#endif
