// The loader's platform layer on Linux: GLX or EGL, whichever made the current context,
// for the GL entry points and the current context; the kernel's page handling for large
// buffers. Files are opened and read by platform_posix_files.cpp, which the web layer
// shares. platform_windows.cpp and platform_web.cpp are its counterparts; CMake builds one
// of the three.
#include "tga_internal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>

namespace tga {

namespace {

constexpr std::size_t PAGE = 4096;
constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;

// ---- the window systems, found at run time ----
// Linking libGLX or libEGL would make every program load it, and one made for EGL alone
// (Wayland, headless) may have no X library at all. Whichever made the current context is
// loaded in the process already: linked in, or opened by a toolkit (GLFW and SDL open
// theirs with RTLD_LOCAL, out of dlsym(RTLD_DEFAULT)'s reach, so it is asked by name too).

using CurrentContextFunction = void* (*)();
using GlxProcAddressFunction = GlProc (*)(const GLubyte*);
using EglProcAddressFunction = GlProc (*)(const char*);

struct WindowSystem {
    const char* libraries[2]; // the names it may be loaded under, null when fewer
    const char* currentContextName;
    const char* procAddressName;
    // Found once and kept: plain globals any thread may fill, each with what dlsym gives
    // every thread alike.
    std::atomic<void*> currentContext;
    std::atomic<void*> procAddress;
    // How many objects the process had loaded when a lookup last came back empty: another
    // one is worth trying only once that number has moved.
    std::atomic<unsigned long long> searchedAtLoads;
};

WindowSystem glx = {{"libGLX.so.0", "libGL.so.1"},
                    "glXGetCurrentContext",
                    "glXGetProcAddressARB",
                    {nullptr},
                    {nullptr},
                    {~0ull}};
WindowSystem egl = {{"libEGL.so.1", nullptr},
                    "eglGetCurrentContext",
                    "eglGetProcAddress",
                    {nullptr},
                    {nullptr},
                    {~0ull}};

// Objects ever loaded into the process (unloads do not lower it).
unsigned long long loadsSoFar() {
    unsigned long long adds = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            *static_cast<unsigned long long*>(out) = info->dlpi_adds;
            return 1; // the count is the same in every entry: the first will do
        },
        &adds);
    return adds;
}

void* findSymbol(const WindowSystem& system, const char* symbol) {
    void* address = dlsym(RTLD_DEFAULT, symbol);
    for (const char* library : system.libraries) {
        if (address != nullptr || library == nullptr) {
            break;
        }
        // RTLD_NOLOAD: a library not loaded cannot have made the current context. The
        // handle is kept, so the address outlives the toolkit's dlclose.
        void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        if (handle != nullptr) {
            address = dlsym(handle, symbol);
        }
    }
    return address;
}

// Both entry points of a window system, found together; false while it is not loaded.
bool resolve(WindowSystem& system) {
    if (system.currentContext.load(std::memory_order_acquire) != nullptr) {
        return true;
    }
    const unsigned long long loads = loadsSoFar();
    if (system.searchedAtLoads.load(std::memory_order_relaxed) == loads) {
        return false;
    }
    void* current = findSymbol(system, system.currentContextName);
    void* lookup = findSymbol(system, system.procAddressName);
    if (current == nullptr || lookup == nullptr) {
        system.searchedAtLoads.store(loads, std::memory_order_relaxed);
        return false;
    }
    system.procAddress.store(lookup, std::memory_order_relaxed);
    system.currentContext.store(current, std::memory_order_release);
    return true;
}

void* currentContextOf(WindowSystem& system) {
    if (!resolve(system)) {
        return nullptr;
    }
    return reinterpret_cast<CurrentContextFunction>(
        system.currentContext.load(std::memory_order_acquire))();
}

// The window system whose context this thread found last, asked first: each question costs
// a few hundred nanoseconds (GLVND checks for a fork on every one), and a thread keeps to
// one window system.
thread_local WindowSystem* lastFound = &glx;

// The current context and the window system it came from; null when none is current.
void* findCurrentContext(WindowSystem** from) {
    WindowSystem* const order[2] = {lastFound, lastFound == &glx ? &egl : &glx};
    for (WindowSystem* system : order) {
        if (void* context = currentContextOf(*system)) {
            lastFound = system;
            *from = system;
            return context;
        }
    }
    return nullptr;
}

} // namespace

GlProc platformProcAddress(const char* name) {
    // Each asks its own lookup: without GLVND's dispatch, the other's may not know the GL.
    // Both lookups' addresses serve every context of their window system alike.
    WindowSystem* system = nullptr;
    if (findCurrentContext(&system) == nullptr) {
        return nullptr;
    }
    if (system == &glx) {
        return reinterpret_cast<GlxProcAddressFunction>(glx.procAddress.load())(
            reinterpret_cast<const GLubyte*>(name));
    }
    // An EGL without EGL_KHR_get_all_proc_addresses answers only for extensions' names: the
    // core ones are then the program's own libGLESv2's or libOpenGL's, in the process.
    if (const GlProc address =
            reinterpret_cast<EglProcAddressFunction>(egl.procAddress.load())(name)) {
        return address;
    }
    return reinterpret_cast<GlProc>(dlsym(RTLD_DEFAULT, name));
}

PlatformContext platformCurrentContext() {
    WindowSystem* system = nullptr;
    const void* handle = findCurrentContext(&system);
    return PlatformContext{handle, system};
}

unsigned char* allocLargeBuffer(std::size_t size, bool* zeroed) {
    // Aligned to a huge page, so that every 2 MiB of it can be one. glibc then maps each such
    // buffer afresh rather than reuse a freed one, but zeroed huge pages cost little: the
    // benchmark's first loads took 556 faults and 1.7 times as long from plain malloc with
    // the advice on its aligned middle only.
    void* memory = nullptr;
    if (posix_memalign(&memory, HUGE_PAGE, size) != 0) {
        return nullptr;
    }
    // Without the advice (THP mode "madvise") every 4 KiB page faults on first touch.
    madvise(memory, (size + PAGE - 1) & ~(PAGE - 1), MADV_HUGEPAGE);
    // It may be a block freed before; zeroLargeRange hands back what the file does not fill.
    *zeroed = false;
    return static_cast<unsigned char*>(memory);
}

void zeroLargeRange(unsigned char* at, std::size_t size) {
    // Whole pages of private anonymous memory read as zero after MADV_DONTNEED, and the
    // ones never touched stay untouched: a huge header over a short file costs nothing.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t firstPage = (begin + PAGE - 1) & ~std::uintptr_t{PAGE - 1};
    const std::uintptr_t lastPage = (begin + size) & ~std::uintptr_t{PAGE - 1};
    if (size < 16 * PAGE || lastPage <= firstPage ||
        madvise(reinterpret_cast<void*>(firstPage), lastPage - firstPage, MADV_DONTNEED) != 0) {
        std::memset(at, 0, size);
        return;
    }
    std::memset(at, 0, firstPage - begin);
    std::memset(reinterpret_cast<unsigned char*>(lastPage), 0, begin + size - lastPage);
}

} // namespace tga
