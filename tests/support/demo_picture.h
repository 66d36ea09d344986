// What a grab of the demo window shows: which picture each cube carries, told apart by
// the hue families of the two scene images and the checkerboard, and how far a later
// grab has moved on; and the waits for such grabs. Shared by the end-to-end tests and
// the checker of the Windows demo.
#ifndef TESTS_DEMO_PICTURE_H
#define TESTS_DEMO_PICTURE_H

// GoogleTest before Xlib, whose None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include "tools/x11_driver.h"

struct Rgb {
    int r, g, b;
};

Rgb pixelAt(const Screenshot& shot, int x, int y);

// The black the demo clears to.
bool isBackground(Rgb p);

// What one half of the window holds: the cube drawn there.
struct CubeView {
    int pixels = 0;                                           // not background
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1; // their bounding box
    int warm = 0, blue = 0, white = 0;
    int coloured = 0;   // not grey
    int darkInside = 0; // black between the outline's edges: dark texels on the cube
};

// The columns fromX up to toX.
CubeView viewCube(const Screenshot& shot, int fromX, int toX);
CubeView leftCube(const Screenshot& shot);
CubeView rightCube(const Screenshot& shot);

bool bothCubesDrawn(const Screenshot& shot);

::testing::AssertionResult showsVeltrano(const CubeView& v);
::testing::AssertionResult showsGremio(const CubeView& v);
::testing::AssertionResult showsCheckerboard(const CubeView& v);

// Pixels of each half that differ clearly between two grabs of one window.
struct HalfChanges {
    int left, right;
};
HalfChanges changedPixels(const Screenshot& first, const Screenshot& later);

// The first grab within `seconds` that is `width` x `height` and shows what `ready` looks
// for. Otherwise a failure that names `what`, and the last grab.
Screenshot waitForFrame(Display* display, Window window, int width, int height, double seconds,
                        const char* what, bool (*ready)(const Screenshot&));

// Grabs until each half differs from `first` in 200 pixels or more, or `seconds` pass, and
// expects both to have: the cubes turn. A grab that fails is a fatal failure.
void expectBothCubesTurn(Display* display, Window window, const Screenshot& first, double seconds);

#endif
