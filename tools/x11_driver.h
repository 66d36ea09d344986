// Drives a real X window from outside, as a person at the screen would: finds it by its
// title, reads its geometry, grabs its pixels (and writes them as PNG), presses keys
// through XTest and asks it to close. Used by the headless run and the end-to-end tests.
#ifndef TOOLS_X11_DRIVER_H
#define TOOLS_X11_DRIVER_H

#include <X11/Xlib.h>
#include <cstdint>
#include <vector>

struct WindowGeometry {
    int x, y;          // top-left corner on the root window, in pixels
    int width, height; // inside size, in pixels
};

// A window's pixels: 3 bytes (red, green, blue) a pixel, top row first.
struct Screenshot {
    int width, height;
    std::vector<std::uint8_t> rgb;
};

// Opens the display named by $DISPLAY and installs an error handler that records X
// errors instead of ending the process (a window may vanish while we look at it).
// Returns null when there is no display.
Display* openDriverDisplay();

void closeDriverDisplay(Display* display);

// Waits up to `timeoutSeconds` for a viewable window whose WM_NAME is exactly `title`.
// Returns the window, or 0 when none appeared in time.
Window findWindowByTitle(Display* display, const char* title, double timeoutSeconds);

// Whether any window, viewable or not, has exactly this title now.
int windowWithTitleExists(Display* display, const char* title);

// Returns 1 and fills `geometry`, or 0 when the window is gone.
int readWindowGeometry(Display* display, Window window, WindowGeometry* geometry);

// Waits up to `timeoutSeconds` for the window to have this inside size. Returns 1 when
// it does, 0 on timeout or when the window is gone.
int waitForWindowSize(Display* display, Window window, int width, int height,
                      double timeoutSeconds);

// Copies what the window shows now. Returns 0 when the window is gone or unmapped.
int grabWindow(Display* display, Window window, Screenshot* shot);

// Writes an 8-bit RGB PNG. Returns 1 on success.
int writePng(const char* path, const Screenshot& shot);

// Gives the window the input focus and presses and releases the key of `keySym`
// through XTest, with Shift held when the keysym sits on the shifted level ('A').
// Returns 0 when the keysym has no key or the window cannot take the focus.
int pressKey(Display* display, Window window, unsigned long keySym);

// Sends the WM_DELETE_WINDOW client message that a window manager's close button sends.
int sendDeleteWindow(Display* display, Window window);

// Seconds on a monotonic clock, for deadlines.
double monotonicSeconds();

// Sleeps for `seconds`, fractions included.
void sleepSeconds(double seconds);

#endif
