// stb_image in a translation unit of its own, with every function static. libSOIL carries
// an older stb_image and exports its stbi_load; were ours global too, the dynamic linker
// would bind SOIL's own call to ours and the SOIL column would time this copy. Checked with
//   LD_DEBUG=bindings build-bench/bench/tga_bench --quick 2>&1 | grep "symbol \`stbi_load'"
// which must show only libSOIL.so.1 bound to libSOIL.so.1.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "bench/decoders.h"

unsigned char* stbPeerLoad(const char* path) {
    int width, height, channels;
    return stbi_load(path, &width, &height, &channels, 0);
}

void stbPeerFree(void* pixels) {
    stbi_image_free(pixels);
}
