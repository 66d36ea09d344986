// demo_escape: the memory check's hands. Waits for the window with the given title to show
// a number of different pictures (frames drawn), then presses Esc in it. Watches the
// process that runs the window (valgrind running the demo) and gives up as soon as it
// has ended, instead of waiting out the time limit.
// Usage: demo_escape <window title> <pid> <pictures> <seconds to wait at most>
// Exit status: 0 Esc pressed; 1 no window, or too few pictures, in time; 2 the process
// ended first; 3 usage or no display.
#include "tools/x11_driver.h"

#include <X11/keysym.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace {

// Between looks: the demo under valgrind needs the processor more than we do.
constexpr double POLL_SECONDS = 0.2;

// An ended process stays a zombie until its parent collects it, and kill(pid, 0) still
// finds it: the state letter in /proc tells the two apart.
bool processRunning(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // "pid (command) state ...": the command may hold spaces and parentheses.
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    return close == nullptr || (close[1] == ' ' && close[2] != 'Z' && close[2] != 'X');
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <window title> <pid> <pictures> <seconds>\n", argv[0]);
        return 3;
    }
    const char* title = argv[1];
    const pid_t pid = static_cast<pid_t>(std::atol(argv[2]));
    const int pictures = std::atoi(argv[3]);
    const double deadline = monotonicSeconds() + std::atof(argv[4]);

    Display* display = openDriverDisplay();
    if (display == nullptr) {
        std::fprintf(stderr, "demo_escape: cannot open the display (is DISPLAY set?)\n");
        return 3;
    }
    Window window = 0;
    Screenshot last = {0, 0, {}};
    int seen = 0;
    int status = 1;
    while (monotonicSeconds() < deadline) {
        if (!processRunning(pid)) {
            std::fprintf(stderr, "demo_escape: process %ld has ended\n", static_cast<long>(pid));
            status = 2;
            break;
        }
        if (window == 0) {
            window = findWindowByTitle(display, title, 0);
        }
        Screenshot shot;
        if (window != 0 && grabWindow(display, window, &shot) &&
            (shot.rgb != last.rgb || shot.width != last.width)) {
            last = shot;
            ++seen;
        }
        if (seen >= pictures) {
            status = pressKey(display, window, XK_Escape) ? 0 : 1;
            if (status != 0) {
                std::fprintf(stderr, "demo_escape: cannot press Esc in the window\n");
            }
            break;
        }
        sleepSeconds(POLL_SECONDS);
    }
    if (status == 1 && window == 0) {
        std::fprintf(stderr, "demo_escape: no window titled \"%s\" in time\n", title);
    } else if (status == 1 && seen < pictures) {
        std::fprintf(stderr, "demo_escape: %d of %d different pictures in time\n", seen, pictures);
    }
    closeDriverDisplay(display);
    return status;
}
