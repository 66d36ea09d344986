// What a load costs at the least, timed beside the decoders. The floor: the whole file in
// one fread, then the loader's own kernels in memory. The limits: a plain copy of the
// pixel bytes (into warm memory, into fresh 4 KiB pages, into fresh huge pages) and the
// file read alone.
#ifndef BENCH_LIMITS_H
#define BENCH_LIMITS_H

#include "bench/decoders.h"

#include <cstddef>

// The buffers the limits copy from and into, sized for the largest image and file. Once
// in each process that times them.
void prepareLimits(std::size_t largestImage, std::size_t largestFile);

Decoded floorDecode(const BenchFile& file);

// The image's bytes from a warm source into a warm buffer.
Decoded memcpyWarm(const BenchFile& file);
// Into a fresh mapping of 4 KiB pages (no transparent huge pages), unmapped after.
Decoded memcpyFreshPages(const BenchFile& file);
// Into a fresh 2 MiB-aligned mapping that asks for huge pages, unmapped after.
Decoded memcpyFreshHugePages(const BenchFile& file);
// open, read of the whole file into a warm buffer, close.
Decoded readFileWarm(const BenchFile& file);
// open, fstat, then the same into a buffer of the image's size from malloc, freed after:
// the least a loader of small files pays.
Decoded readFileMalloc(const BenchFile& file);

#endif
