// The image record's release and the compression state that every load consults.
#include "texture/tga_internal.h"

#include <cstdlib>

unsigned char compressionAvailable = 1;

// Stored only to be tested for null: uploads ask for compressed formats through the
// internal-format argument of the ordinary calls, never through these.
static GlProc pglCompressedTexImage2DARB = nullptr;
static GlProc pglGetCompressedTexImageARB = nullptr;

void freeTgaImage(TgaImage* image) {
    if (image->pixels != nullptr) {
        std::free(image->pixels);
        image->pixels = nullptr;
    }
}

void probeTextureCompression() {
    pglCompressedTexImage2DARB = glEntryPointLookup("glCompressedTexImage2DARB");
    pglGetCompressedTexImageARB = glEntryPointLookup("glGetCompressedTexImageARB");
    // Once off, off for good: a later context is not trusted to have gained it.
    if (pglCompressedTexImage2DARB == nullptr || pglGetCompressedTexImageARB == nullptr) {
        compressionAvailable = 0;
    }
}
