// The image record's release and the compression state that every load consults.
#include "tga_internal.h"

#include <cstdlib>

unsigned char compressionAvailable = 1;

void freeTgaImage(TgaImage* image) {
    if (image->pixels != nullptr) {
        std::free(image->pixels);
        image->pixels = nullptr;
    }
}

void probeTextureCompression(void) {
    const void* context = tga::platformCurrentContext();
    // Without a context nothing can be learnt (and GL must not be called).
    // The context this thread's probe last asked (each thread keeps its own: threads with
    // contexts of their own each probe theirs). Asking it again could only give the same
    // answer, and the lookups cost a few microseconds on every load of a small file.
    if (context == nullptr || context == tga::threadValue(tga::PROBED_CONTEXT)) {
        return;
    }
    tga::setThreadValue(tga::PROBED_CONTEXT, context);
    // Only tested for null: uploads ask for compressed formats through the internal-format
    // argument of the ordinary calls, never through these.
    const tga::GlProc compress = tga::glEntryPointLookup("glCompressedTexImage2DARB");
    const tga::GlProc readBack = tga::glEntryPointLookup("glGetCompressedTexImageARB");
    // Once off, off for good: a later context is not trusted to have gained it. Threads
    // probe at once, so the flag is written (and read, by uploads) atomically.
    if (compress == nullptr || readBack == nullptr) {
        __atomic_store_n(&compressionAvailable, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
    }
}
