// The figures the timing processes hand back: per regime, workload and measure, the
// median, quartiles and minimum of the times and the page faults. They live in memory
// shared with the child processes that fill them.
#ifndef BENCH_RESULTS_H
#define BENCH_RESULTS_H

#include "bench/measures.h"

#include <cstddef>
#include <vector>

struct Stats {
    bool measured;
    double median, q25, q75, min; // milliseconds per file
    double faults;                // median minor page faults per file
};

// Median, quartiles and minimum of the times; median of the faults.
Stats summarize(const std::vector<double>& times, const std::vector<double>& faults);

// What writing a file found out, for the processes forked after it.
struct FileFacts {
    std::size_t bytes;
    long packets;
};

class Results {
  public:
    Results(std::size_t files, std::size_t workloads);
    ~Results();
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;

    FileFacts& facts(std::size_t file) { return facts_[file]; }
    Stats& at(int regime, std::size_t workload, int measure) {
        return stats_[(regime * workloads_ + workload) * MEASURE_COUNT + measure];
    }
    const Stats& at(int regime, std::size_t workload, int measure) const {
        return stats_[(regime * workloads_ + workload) * MEASURE_COUNT + measure];
    }

  private:
    std::size_t workloads_;
    std::size_t bytes_;
    void* map_;
    FileFacts* facts_;
    Stats* stats_;
};

#endif
