// What a grab of the demo window shows: which picture each cube carries, told apart by
// the hue families of the two scene images and the checkerboard, and how far a later
// grab has moved on. Shared by the end-to-end tests and the checker of the Windows demo.
#ifndef TESTS_DEMO_PICTURE_H
#define TESTS_DEMO_PICTURE_H

#include <gtest/gtest.h>

// Declared, not included: tools/x11_driver.h brings Xlib, whose macros break GoogleTest.
struct Screenshot;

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

#endif
