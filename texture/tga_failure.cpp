// What a failed load does: one line on stdout (or to the program's handler), the record and
// file released, and a checkerboard in the bound texture (unless the caller asked for no
// upload) so that it is never left without an image.
#include "tga_internal.h"

#include <atomic>
#include <cstdio>

namespace tga {

namespace {

const char* const failureTexts[FAILURE_COUNT] = {
#define TGA_FAILURE_TEXT(id, text) text,
    TGA_FAILURES(TGA_FAILURE_TEXT)
#undef TGA_FAILURE_TEXT
};

// The program's own failure handler and its pointer, published as one pair (null handler:
// the line on stdout). A sequence count guards them: odd while a setter writes, moved on
// by every write. A failing load reads both and takes them only if the count was even and
// unchanged around the reads, so it sees the old pair or the new, never one of each; it
// waits on nothing but a setter caught in the middle of its two stores. Setters take turns
// by moving the count to odd.
struct HandlerPair {
    TgaFailureHandler handler;
    void* user;
};
std::atomic<unsigned> handlerSequence{0};
std::atomic<TgaFailureHandler> failureHandler{nullptr};
std::atomic<void*> failureHandlerUser{nullptr};

HandlerPair currentHandler() {
    for (;;) {
        const unsigned before = handlerSequence.load(std::memory_order_acquire);
        // Acquire loads: the count's second read cannot move before them, and a pair member
        // a later setter stored brings that setter's odd count with it.
        const HandlerPair pair = {failureHandler.load(std::memory_order_acquire),
                                  failureHandlerUser.load(std::memory_order_acquire)};
        if ((before & 1) == 0 && handlerSequence.load(std::memory_order_relaxed) == before) {
            return pair;
        }
    }
}

void publishHandler(const HandlerPair& pair) {
    unsigned sequence = handlerSequence.load(std::memory_order_relaxed);
    while ((sequence & 1) != 0 || !handlerSequence.compare_exchange_weak(
                                      sequence, sequence + 1, std::memory_order_acquire)) {
        sequence = handlerSequence.load(std::memory_order_relaxed);
    }
    failureHandler.store(pair.handler, std::memory_order_release);
    failureHandlerUser.store(pair.user, std::memory_order_release);
    handlerSequence.store(sequence + 2, std::memory_order_release);
}

} // namespace

#ifndef _WIN32
ThreadState* threadState() {
    static thread_local ThreadState state = {};
    return &state;
}
#endif

namespace {

// Each thread's own: a worker's failure is not another thread's answer.
void setLastFailure(const char* text) {
    if (ThreadState* state = threadState()) {
        state->lastFailure = text;
    }
}

} // namespace

const char* failureText(Failure failure) {
    return failureTexts[failure];
}

void reportFailure(Failure failure, const char* name) {
    const char* text = failureTexts[failure];
    const HandlerPair handler = currentHandler();
    if (handler.handler != nullptr) {
        handler.handler(text, name, handler.user);
    } else {
        // The line is put together first and handed to stdio whole, after anything the
        // program left in stdout's buffer: threads failing at once each write whole lines,
        // and a line shorter than the buffer reaches the descriptor in one write.
        char line[1024];
        const int length = std::snprintf(line, sizeof line, "%s - %s\n", text, name);
        std::fflush(stdout);
        if (length >= 0 && static_cast<std::size_t>(length) < sizeof line) {
            std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
        } else {
            // A longer name: one call to stdio still keeps the line whole between threads.
            std::printf("%s - %s\n", text, name);
        }
        // A program that crashes or is killed later must not lose the line in stdout's buffer.
        std::fflush(stdout);
    }
    setLastFailure(text);
}

void reportLoadError(Failure failure, const char* fileName, TgaImage* image) {
    reportFailure(failure, fileName);
    if (image != nullptr) {
        freeTgaImage(image);
        setFallbackRecord(image);
    }
}

int finishLoad(int loaded, std::uint32_t flags) {
    // TGA_NO_UPLOAD: a program reading pixels for its own use keeps whatever it has bound.
    if (!loaded && !(flags & TGA_NO_UPLOAD)) {
        uploadFallbackTexture();
    }
    return loaded;
}

void clearLoadError() {
    setLastFailure(nullptr);
}

void buildCheckerboard(unsigned char* out) {
    for (int i = 0; i < FALLBACK_SIZE; ++i) {
        for (int j = 0; j < FALLBACK_SIZE; ++j) {
            out[i * FALLBACK_SIZE + j] = ((i ^ j) & 16) ? 0 : 255;
        }
    }
}

void setFallbackRecord(TgaImage* image) {
    TgaHeader& header = image->header;
    header.imageType = TGA_TYPE_GREYSCALE;
    header.width = FALLBACK_SIZE;
    header.height = FALLBACK_SIZE;
    header.bitsPerPixel = 8;
    header.bytesPerPixel = 1;
    header.imageSize = header.width * header.height * header.bytesPerPixel;
    image->pixels = nullptr;
}

void uploadFallbackTexture() {
    // A tool that reads files may have no context: GL would crash.
    const GlContext* gl = currentGlContext();
    if (gl == nullptr) {
        return;
    }
    unsigned char checkerboard[FALLBACK_SIZE * FALLBACK_SIZE];
    buildCheckerboard(checkerboard);
    // Luminance wherever it samples, in the format rule's 4-bit greyscale: GL_LUMINANCE4, or
    // in a core profile GL_R8 (it has no 4-bit format of one channel) spread to (g, g, g, 1)
    // by the swizzle, or in OpenGL ES plain GL_LUMINANCE.
    const UploadFormat luminance = chooseFormat(*gl, GL_LUMINANCE, TGA_4BIT);
    // The whole chain, not level 0 alone: under GL's default minification filter a single
    // level is incomplete and the texture would draw as if untextured. No filter is set;
    // the caller's choice stands.
    uploadLevels(*gl, luminance, FALLBACK_SIZE, FALLBACK_SIZE, checkerboard, true);
}

} // namespace tga

const char* tgaFailureReason(void) {
    const tga::ThreadState* state = tga::threadState();
    return state != nullptr ? state->lastFailure : nullptr;
}

void tgaSetFailureHandler(TgaFailureHandler handler, void* user) {
    tga::publishHandler(tga::HandlerPair{handler, handler != nullptr ? user : nullptr});
}
