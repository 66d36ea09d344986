// Loads on several threads at once: a set of small files read on 1, 2, 4 and 8 threads, by
// loadTga and by stb_image in the same threads, timed as wall-clock throughput.
#ifndef BENCH_THREADS_H
#define BENCH_THREADS_H

#include "bench/bench_files.h"

// Prints the thread-scaling table for `set` (its files already written) with the tracked
// ratio, loadTga on 8 threads at least 5 times as fast as on one: judged only when `judged`
// and the process may use 8 cores. With a csvPath, the table's rows are added to that CSV.
void printThreadScaling(const Workload& set, int rounds, bool judged, const char* csvPath);

#endif
