// Window state, projection and keys.
#include "app/window.h"

#include <GL/glut.h>
#include <cstdlib>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

float aspectRatio = 0;

void initRendering() {
    glShadeModel(GL_SMOOTH);
    glClearColor(0, 0, 0, 0.5f);
#ifndef __EMSCRIPTEN__
    // Emscripten's GL emulation has no colour material; with lighting off it changes nothing
    // drawn.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
#endif
    glEnable(GL_CULL_FACE); // GL's defaults: cull back faces, counter-clockwise is front
}

void reshapeWindow(int width, int height) {
    if (height == 0) {
        height = 1; // a window shrunk to no height must not divide by zero
    }
    aspectRatio = static_cast<float>(width * 1.0 / height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, width, height);
    gluPerspective(80.0, aspectRatio, 1.0, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void handleKey(unsigned char key, int, int) {
    if (key == 27) {
#ifdef __EMSCRIPTEN__
        // In a browser exit() leaves GLUT's next frame pending and the page drawing; this
        // ends the runtime, and with it the frames.
        emscripten_force_exit(0);
#else
        std::exit(0);
#endif
    }
}

void handleSpecialKey(int key, int, int) {
    switch (key) {
    case GLUT_KEY_UP:
        glutFullScreen();
        break;
    case GLUT_KEY_DOWN:
        glutReshapeWindow(WINDOW_WIDTH, WINDOW_HEIGHT); // leaves full screen
        break;
    default:
        break;
    }
}
