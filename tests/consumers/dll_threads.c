/* Threads that load through the loader's Windows DLL leave nothing behind them: the
 * process's private bytes stay flat over many threads, each of which fails a load (so that
 * its per-thread state, the failure reason, is made) and ends; and the same when the DLL is
 * freed while the thread that loaded through it still runs. scripts/build-windows.sh builds
 * it; scripts/test-windows.sh runs it under Wine. No GL context. Prints one line of figures;
 * exits 1 when the memory grew by more than the bound.
 * Usage: dll_threads <path of libtga_loader.dll> <threads> <DLL loads> */
#include <tga_loader.h>

#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int(TGA_CALL* LoadFromMemory)(const void* data, size_t size, const char* name,
                                      TgaImage* image, uint32_t flags);
typedef const char*(TGA_CALL* FailureReason)(void);
typedef void(TGA_CALL* SetFailureHandler)(TgaFailureHandler handler, void* user);

/* What one DLL load gives the threads. */
typedef struct Loader {
    LoadFromMemory load;
    FailureReason reason;
} Loader;

static Loader loader;
static volatile LONG wrongReasons = 0;
static HANDLE loaded;  /* set by a thread once it has loaded */
static HANDLE mayExit; /* set by the main thread once it has freed the DLL */

static void TGA_CALL quiet(const char* message, const char* name, void* user) {
    (void)message;
    (void)name;
    (void)user;
}

/* A load that fails: ten bytes are a truncated header. */
static void failOneLoad(void) {
    static const unsigned char bytes[10] = {0};
    TgaImage image;
    memset(&image, 0, sizeof image);
    if (loader.load(bytes, sizeof bytes, "thread", &image, TGA_NO_UPLOAD) != 0 ||
        loader.reason() == NULL || strcmp(loader.reason(), "Truncated header") != 0) {
        InterlockedIncrement(&wrongReasons);
    }
}

static DWORD WINAPI loadAndEnd(LPVOID unused) {
    (void)unused;
    failOneLoad();
    return 0;
}

static DWORD WINAPI loadWaitAndEnd(LPVOID unused) {
    (void)unused;
    failOneLoad();
    SetEvent(loaded);
    WaitForSingleObject(mayExit, INFINITE);
    return 0; /* the DLL is gone by now */
}

static HMODULE openLoader(const char* path) {
    HMODULE dll = LoadLibraryA(path);
    if (dll == NULL) {
        fprintf(stderr, "dll_threads: cannot load %s (error %lu)\n", path, GetLastError());
        exit(1);
    }
    loader.load = (LoadFromMemory)(void (*)(void))GetProcAddress(dll, "loadTgaFromMemory");
    loader.reason = (FailureReason)(void (*)(void))GetProcAddress(dll, "tgaFailureReason");
    SetFailureHandler setHandler =
        (SetFailureHandler)(void (*)(void))GetProcAddress(dll, "tgaSetFailureHandler");
    if (loader.load == NULL || loader.reason == NULL || setHandler == NULL) {
        fprintf(stderr, "dll_threads: %s lacks the loader's functions\n", path);
        exit(1);
    }
    setHandler(quiet, NULL);
    return dll;
}

static double privateMiB(void) {
    PROCESS_MEMORY_COUNTERS_EX counters;
    memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&counters,
                         sizeof counters);
    /* Wine leaves PrivateUsage 0; the commit charge is there, and is the same on Windows. */
    return (double)(counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage) /
           (1024.0 * 1024.0);
}

static void runThread(LPTHREAD_START_ROUTINE body) {
    HANDLE thread = CreateThread(NULL, 64 * 1024, body, NULL, 0, NULL);
    if (thread == NULL) {
        fprintf(stderr, "dll_threads: cannot start a thread (error %lu)\n", GetLastError());
        exit(1);
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

/* The bound: far below what a few hundred bytes a thread would add up to, far above the
 * noise of the heap's own bookkeeping. */
#define GROWTH_BOUND_MIB 1.0

int main(int argc, char** argv) {
    int threads, dllLoads, i, failed = 0;
    double before, afterThreads, beforeFrees, afterFrees;
    HMODULE dll;
    if (argc != 4 || (threads = atoi(argv[2])) <= 0 || (dllLoads = atoi(argv[3])) <= 0) {
        fprintf(stderr, "usage: dll_threads <libtga_loader.dll> <threads> <DLL loads>\n");
        return 2;
    }
    loaded = CreateEventA(NULL, FALSE, FALSE, NULL);
    mayExit = CreateEventA(NULL, FALSE, FALSE, NULL);

    /* Threads that end while the DLL stays; the first few hundred settle the heap. */
    dll = openLoader(argv[1]);
    for (i = 0; i < 500; ++i) {
        runThread(loadAndEnd);
    }
    before = privateMiB();
    for (i = 0; i < threads; ++i) {
        runThread(loadAndEnd);
    }
    afterThreads = privateMiB();
    FreeLibrary(dll);

    /* The DLL freed while the thread that loaded through it still runs. */
    for (i = 0; i < dllLoads + 50; ++i) {
        HANDLE thread;
        if (i == 50) {
            beforeFrees = privateMiB();
        }
        dll = openLoader(argv[1]);
        thread = CreateThread(NULL, 64 * 1024, loadWaitAndEnd, NULL, 0, NULL);
        if (thread == NULL) {
            fprintf(stderr, "dll_threads: cannot start a thread (error %lu)\n", GetLastError());
            return 1;
        }
        WaitForSingleObject(loaded, INFINITE);
        FreeLibrary(dll);
        SetEvent(mayExit);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    afterFrees = privateMiB();

    printf("dll_threads: %d threads, private %.2f -> %.2f MiB; %d threads outliving the DLL, "
           "%.2f -> %.2f MiB\n",
           threads, before, afterThreads, dllLoads, beforeFrees, afterFrees);
    if (wrongReasons != 0) {
        fprintf(stderr, "dll_threads: FAILED: %ld loads without their reason\n", wrongReasons);
        failed = 1;
    }
    if (afterThreads - before > GROWTH_BOUND_MIB || afterFrees - beforeFrees > GROWTH_BOUND_MIB) {
        fprintf(stderr, "dll_threads: FAILED: the memory grew by more than %.1f MiB\n",
                GROWTH_BOUND_MIB);
        failed = 1;
    }
    return failed;
}
