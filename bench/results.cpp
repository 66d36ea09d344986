// Shared results and their summary statistics.
#include "bench/results.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

// Sorts its own copy, so the caller's order stays, and interpolates linearly between neighbours.
// Needs at least one value. For 10, 20, 30, 40 and p = 0.25, at is 0.75 and the result 10 + 10 *
// 0.75 = 17.5.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double at = p * (values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    // When below is already the last index, as with a single value, this keeps above in range.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - below);
}

} // namespace

Stats summarize(const std::vector<double>& times, const std::vector<double>& faults) {
    // True tells a filled slot from the zeroed ones the constructor makes.
    return Stats{true,
                 percentile(times, 0.5),
                 percentile(times, 0.25),
                 percentile(times, 0.75),
                 *std::min_element(times.begin(), times.end()),
                 percentile(faults, 0.5)};
}

// MAP_SHARED: what a forked child writes, the parent reads.
Results::Results(std::size_t files, std::size_t workloads) : workloads_(workloads) {
    const std::size_t statsCount = REGIME_COUNT * workloads * MEASURE_COUNT;
    bytes_ = files * sizeof(FileFacts) + statsCount * sizeof(Stats);
    map_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    // Stats first: it has the stricter alignment.
    stats_ = new (map_) Stats[statsCount]();
    facts_ = new (static_cast<char*>(map_) + statsCount * sizeof(Stats)) FileFacts[files]();
}

// Both arrays hold trivial types, so no destructors need running; a forked process drops only its
// own mapping here.
Results::~Results() {
    munmap(map_, bytes_);
}
