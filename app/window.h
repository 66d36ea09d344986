// The window's fixed GL state, its projection and its keys.
#ifndef APP_WINDOW_H
#define APP_WINDOW_H

constexpr int WINDOW_WIDTH = 700;
constexpr int WINDOW_HEIGHT = 500;

// Width over height as of the last reshape.
extern float aspectRatio;

// The GL state that never changes: smooth shading, black clear colour, colour
// material, back-face culling. No depth test and no lighting: culling alone hides
// the faces turned away, which is enough for one convex cube at a time.
void initRendering();

// GLUT reshape callback: viewport and an 80-degree perspective; leaves the modelview
// matrix current and set to identity.
void reshapeWindow(int width, int height);

// GLUT keyboard callback: Esc ends the process with status 0.
void handleKey(unsigned char key, int x, int y);

// GLUT special-key callback: Up goes full screen, Down back to 700 x 500.
void handleSpecialKey(int key, int x, int y);

#endif
