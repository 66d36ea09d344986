// Every row the benchmark times, in table order: the floor, the limits, loadTga and the
// peers; and the two memory regimes they are timed in.
#ifndef BENCH_MEASURES_H
#define BENCH_MEASURES_H

#include "bench/decoders.h"
#include "bench/limits.h"

enum class Role { Floor, Limit, LoadTga, Peer };

// Which workloads a measure runs on.
constexpr int LARGE_FILES = 1, SMALL_FILES = 2, ALL_FILES = 3;

struct Measure {
    const char* name;
    const char* gives; // byte and row order, or what the limit does
    Role role;
    int runsOn;
    bool skipsExchange; // hands back blue first
    Decoded (*run)(const BenchFile& file);
    bool rightToLeftToo = true; // reads files whose rows are stored right to left
};

enum MeasureId {
    FLOOR,
    MEMCPY_WARM,
    MEMCPY_FRESH_PAGES,
    MEMCPY_FRESH_HUGE_PAGES,
    READ_WARM,
    READ_MALLOC,
    LOADTGA,
    STB_IMAGE,
    SOIL,
    DEVIL,
    FREEIMAGE,
    MEASURE_COUNT
};

inline const Measure measures[MEASURE_COUNT] = {
    {"floor", "one fread, the loader's kernel in memory", Role::Floor, LARGE_FILES, false,
     floorDecode},
    {"memcpy warm", "pixel bytes into a warm buffer", Role::Limit, LARGE_FILES, false, memcpyWarm},
    {"memcpy 4K", "into fresh 4 KiB pages", Role::Limit, LARGE_FILES, false, memcpyFreshPages},
    {"memcpy 2M", "into fresh 2 MiB pages", Role::Limit, LARGE_FILES, false, memcpyFreshHugePages},
    {"read", "open, read, close into a warm buffer", Role::Limit, LARGE_FILES, false, readFileWarm},
    {"read+malloc", "open, fstat, malloc, read, close, free", Role::Limit, SMALL_FILES, false,
     readFileMalloc},
    {"loadTga", "RGB, bottom row first", Role::LoadTga, ALL_FILES, false, loadTgaDecode},
    {"stb_image", "RGB, top row first", Role::Peer, ALL_FILES, false, stbDecode},
    {"SOIL", "RGB, top row first", Role::Peer, ALL_FILES, false, soilDecode},
    // DevIL refuses files stored right to left.
    {"DevIL", "BGR*, rows as stored", Role::Peer, ALL_FILES, true, devilDecode, false},
    {"FreeImage", "BGR*, bottom row first", Role::Peer, ALL_FILES, true, freeImageDecode},
};

inline bool runsOn(const Measure& measure, bool smallFiles) {
    return (measure.runsOn & (smallFiles ? SMALL_FILES : LARGE_FILES)) != 0;
}

inline bool runsOn(const Measure& measure, const Workload& workload) {
    return runsOn(measure, workload.smallFiles) &&
           (measure.rightToLeftToo || !workload.files[0].rightToLeft);
}

// Repeated: glibc's own settings, so after the first load a freed pixel buffer is reused.
// First load: every buffer of 64 KiB or more is a fresh mapping, as in a program's first
// load of each texture.
enum Regime { REPEATED, FIRST_LOAD, REGIME_COUNT };
inline const char* const regimeNames[REGIME_COUNT] = {"repeated", "first load"};

#endif
