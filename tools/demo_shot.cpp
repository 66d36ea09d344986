// demo_shot: the headless run's eyes and hands. Waits for the window with the given
// title, lets it run, saves what it shows as a PNG, then presses Esc.
// Usage: demo_shot <window title> <output.png> <seconds to let it run>
// Exit status: 0 done, 1 no such window in time, 2 the grab or the file failed, 3 usage.
#include "tools/x11_driver.h"

#include <X11/keysym.h>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double WINDOW_TIMEOUT_SECONDS = 30; // a cold start on a busy machine

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <window title> <output.png> <seconds>\n", argv[0]);
        return 3;
    }
    const char* title = argv[1];
    const char* output = argv[2];
    const double runSeconds = std::atof(argv[3]);

    Display* display = openDriverDisplay();
    if (display == nullptr) {
        std::fprintf(stderr, "demo_shot: cannot open the display (is DISPLAY set?)\n");
        return 1;
    }
    const Window window = findWindowByTitle(display, title, WINDOW_TIMEOUT_SECONDS);
    if (window == 0) {
        std::fprintf(stderr, "demo_shot: no window titled \"%s\" appeared\n", title);
        closeDriverDisplay(display);
        return 1;
    }
    // The point of the run: the cubes have turned for a while before the picture.
    sleepSeconds(runSeconds);

    Screenshot shot;
    int status = 0;
    if (!grabWindow(display, window, &shot)) {
        std::fprintf(stderr, "demo_shot: cannot grab the window\n");
        status = 2;
    } else if (!writePng(output, shot)) {
        std::fprintf(stderr, "demo_shot: cannot write %s\n", output);
        status = 2;
    }
    if (!pressKey(display, window, XK_Escape)) {
        std::fprintf(stderr, "demo_shot: cannot press Esc in the window\n");
        status = status != 0 ? status : 2;
    }
    closeDriverDisplay(display);
    return status;
}
