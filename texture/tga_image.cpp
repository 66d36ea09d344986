// The image record's release and the compression state that every load consults.
#include "tga_internal.h"

#include <cstdlib>

unsigned char compressionAvailable = 1;

namespace {

// Stored only to be tested for null: uploads ask for compressed formats through the
// internal-format argument of the ordinary calls, never through these.
tga::GlProc pglCompressedTexImage2DARB = nullptr;
tga::GlProc pglGetCompressedTexImageARB = nullptr;

// The context the probe last asked. Asking it again could only give the same answer, and
// the lookups cost a few microseconds on every load of a small file.
const void* probedContext = nullptr;

} // namespace

void freeTgaImage(TgaImage* image) {
    if (image->pixels != nullptr) {
        std::free(image->pixels);
        image->pixels = nullptr;
    }
}

void probeTextureCompression(void) {
    const void* context = tga::platformCurrentContext();
    // Without a context nothing can be learnt (and GL must not be called).
    if (context == nullptr || context == probedContext) {
        return;
    }
    probedContext = context;
    pglCompressedTexImage2DARB = tga::glEntryPointLookup("glCompressedTexImage2DARB");
    pglGetCompressedTexImageARB = tga::glEntryPointLookup("glGetCompressedTexImageARB");
    // Once off, off for good: a later context is not trusted to have gained it.
    if (pglCompressedTexImage2DARB == nullptr || pglGetCompressedTexImageARB == nullptr) {
        compressionAvailable = 0;
    }
}
