// The one temporary-folder helper; std::filesystem, so that Windows builds share it.
#include "tests/support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

std::string systemTempFolder() {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error); // $TMPDIR, GetTempPath
    std::string path = error ? std::string("/tmp") : folder.string();
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

std::string makeTempFolder(const std::string& prefix) {
    // The process id and a serial keep this process's folders apart from another's and from
    // each other; the clock, from a folder an earlier process of the same id left behind.
    static std::atomic<unsigned> serial{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = systemTempFolder() + "/" + prefix + "_" +
                                 std::to_string(getpid()) + "_" + std::to_string(serial++) + "_" +
                                 std::to_string(ticks % 1000000);
        std::error_code error;
        if (fs::create_directory(path, error)) {
            return path;
        }
        if (error) {
            std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), error.message().c_str());
            return std::string();
        }
    }
    std::fprintf(stderr, "cannot make a folder %s_... in %s\n", prefix.c_str(),
                 systemTempFolder().c_str());
    return std::string();
}

int removeTempFolder(const std::string& path) {
    std::error_code error;
    fs::remove_all(path, error);
    return error ? 0 : 1;
}
