// What one timed call hands back, and the decoders: loadTga and its peers. Each says how
// its bytes and rows are ordered, so one check compares them all with GL order.
#ifndef BENCH_DECODERS_H
#define BENCH_DECODERS_H

#include "bench/bench_files.h"
#include "tga_loader.h"

struct Decoded;
inline void releaseNothing(Decoded&) {}

struct Decoded {
    const unsigned char* pixels = nullptr; // null: failed, or a limit that keeps no pixels
    bool bgr = false;                      // blue first: the decoder skipped the exchange
    bool topDown = false;                  // top row first
    bool rightToLeft = false;              // each row's right pixel first
    void (*release)(Decoded&) = releaseNothing;
    void* owner = nullptr;
    unsigned devilImage = 0;
    TgaImage image{};
};

// Once per process, before the first decode.
void initPeers();

Decoded loadTgaDecode(const BenchFile& file);
Decoded stbDecode(const BenchFile& file);
Decoded soilDecode(const BenchFile& file);
Decoded devilDecode(const BenchFile& file);
Decoded freeImageDecode(const BenchFile& file);

// stb_image, from its own translation unit (stb_image_peer.cpp).
unsigned char* stbPeerLoad(const char* path);
void stbPeerFree(void* pixels);

// Whether the decoded pixels, in the order the decoder says it uses, are `want` (GL order:
// bottom row first, red first).
bool sameAsGl(const BenchFile& file, const Decoded& decoded, const Bytes& want);

#endif
