// The X11 driver: window lookup by title, geometry, pixel grabs and their PNG form, XTest
// key presses and the close request. Plain Xlib; stb_image_write encodes the PNG.
#include "tools/x11_driver.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cstdio>
#include <cstring>
#include <ctime>

// Compiled into this file alone, its functions static to it.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace {

int lastXError = 0;

// A window can be destroyed between our lookup and our next request; Xlib's default
// handler would then end the whole process.
int recordXError(Display*, XErrorEvent* event) {
    lastXError = event->error_code;
    return 0;
}

int hasTitle(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || name == nullptr) {
        return 0;
    }
    const int same = std::strcmp(name, title) == 0;
    XFree(name);
    return same;
}

int isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Depth-first through the window tree: without a window manager the demo's window is a
// child of the root, under one it is a child of the manager's frame.
Window searchTree(Display* display, Window parent, const char* title, int needViewable) {
    if (hasTitle(display, parent, title) && (!needViewable || isViewable(display, parent))) {
        return parent;
    }
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOfParent, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        found = searchTree(display, children[i], title, needViewable);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The shift of an 8-bit channel within a TrueColor pixel, from its mask.
int maskShift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

struct PngOutput {
    std::FILE* file;
    bool written; // every write so far went through
};

void writeToFile(void* context, void* data, int size) {
    PngOutput* out = static_cast<PngOutput*>(context);
    const std::size_t length = static_cast<std::size_t>(size);
    out->written = out->written && std::fwrite(data, 1, length, out->file) == length;
}

} // namespace

double monotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void sleepSeconds(double seconds) {
    timespec delay;
    delay.tv_sec = static_cast<time_t>(seconds);
    delay.tv_nsec = static_cast<long>((seconds - static_cast<double>(delay.tv_sec)) * 1e9);
    nanosleep(&delay, nullptr);
}

Display* openDriverDisplay() {
    if (XDisplayName(nullptr)[0] == '\0') {
        return nullptr;
    }
    // An X server that resets when its last client leaves (Xvfb without -noreset) drops
    // the connections that arrive meanwhile; a fresh attempt a moment later gets through.
    const double deadline = monotonicSeconds() + 5;
    Display* display = XOpenDisplay(nullptr);
    while (display == nullptr && monotonicSeconds() < deadline) {
        sleepSeconds(0.01);
        display = XOpenDisplay(nullptr);
    }
    if (display != nullptr) {
        XSetErrorHandler(recordXError);
    }
    return display;
}

void closeDriverDisplay(Display* display) {
    if (display != nullptr) {
        XCloseDisplay(display);
    }
}

Window findWindowByTitle(Display* display, const char* title, double timeoutSeconds) {
    const double deadline = monotonicSeconds() + timeoutSeconds;
    for (;;) {
        const Window found = searchTree(display, DefaultRootWindow(display), title, 1);
        if (found != 0 || monotonicSeconds() > deadline) {
            return found;
        }
        sleepSeconds(0.01);
    }
}

int windowWithTitleExists(Display* display, const char* title) {
    return searchTree(display, DefaultRootWindow(display), title, 0) != 0;
}

int readWindowGeometry(Display* display, Window window, WindowGeometry* geometry) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return 0;
    }
    Window child = 0;
    int rootX = 0, rootY = 0;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &rootX, &rootY, &child)) {
        return 0;
    }
    *geometry = WindowGeometry{rootX, rootY, attributes.width, attributes.height};
    return 1;
}

int waitForWindowSize(Display* display, Window window, int width, int height,
                      double timeoutSeconds) {
    const double deadline = monotonicSeconds() + timeoutSeconds;
    for (;;) {
        WindowGeometry geometry;
        if (!readWindowGeometry(display, window, &geometry)) {
            return 0;
        }
        if (geometry.width == width && geometry.height == height) {
            return 1;
        }
        if (monotonicSeconds() > deadline) {
            return 0;
        }
        sleepSeconds(0.01);
    }
}

int grabWindow(Display* display, Window window, Screenshot* shot) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        return 0;
    }
    lastXError = 0;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    const int redShift = maskShift(image->red_mask);
    const int greenShift = maskShift(image->green_mask);
    const int blueShift = maskShift(image->blue_mask);
    shot->width = image->width;
    shot->height = image->height;
    shot->rgb.assign(static_cast<std::size_t>(image->width) * image->height * 3, 0);
    std::size_t at = 0;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            shot->rgb[at++] = static_cast<std::uint8_t>((pixel & image->red_mask) >> redShift);
            shot->rgb[at++] = static_cast<std::uint8_t>((pixel & image->green_mask) >> greenShift);
            shot->rgb[at++] = static_cast<std::uint8_t>((pixel & image->blue_mask) >> blueShift);
        }
    }
    XDestroyImage(image);
    return 1;
}

int writePng(const char* path, const Screenshot& shot) {
    if (shot.width <= 0 || shot.height <= 0 ||
        shot.rgb.size() != static_cast<std::size_t>(shot.width) * shot.height * 3) {
        return 0;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return 0;
    }
    // Through a callback rather than stbi_write_png, which does not check its writes.
    PngOutput out = {file, true};
    const int encoded = stbi_write_png_to_func(writeToFile, &out, shot.width, shot.height, 3,
                                               shot.rgb.data(), shot.width * 3);
    return std::fclose(file) == 0 && encoded && out.written;
}

int pressKey(Display* display, Window window, unsigned long keySym) {
    const KeyCode code = XKeysymToKeycode(display, keySym);
    if (code == 0 || !isViewable(display, window)) {
        return 0;
    }
    // Without a window manager nobody hands out the focus; XTest events go to it.
    lastXError = 0;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    if (lastXError != 0) {
        return 0;
    }
    const int shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keySym &&
                        XkbKeycodeToKeysym(display, code, 0, 1) == keySym;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted) {
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) {
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XSync(display, False);
    return 1;
}

int sendDeleteWindow(Display* display, Window window) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    lastXError = 0;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return lastXError == 0;
}
