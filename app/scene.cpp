// Drawing and animation of the two cubes.
#include "app/scene.h"

#include <GL/glut.h>

float rotX = 0, rotY = 0, rotZ = 0;
GLuint textureNames[2] = {0, 0};

const CubeVertex cubeVertices[24] = {
    // front (z = +1)
    {0, 0, -1, -1, 1},
    {1, 0, 1, -1, 1},
    {1, 1, 1, 1, 1},
    {0, 1, -1, 1, 1},
    // back (z = -1)
    {1, 0, -1, -1, -1},
    {1, 1, -1, 1, -1},
    {0, 1, 1, 1, -1},
    {0, 0, 1, -1, -1},
    // top (y = +1)
    {0, 1, -1, 1, -1},
    {0, 0, -1, 1, 1},
    {1, 0, 1, 1, 1},
    {1, 1, 1, 1, -1},
    // bottom (y = -1)
    {1, 1, -1, -1, -1},
    {0, 1, 1, -1, -1},
    {0, 0, 1, -1, 1},
    {1, 0, -1, -1, 1},
    // right (x = +1)
    {1, 0, 1, -1, -1},
    {1, 1, 1, 1, -1},
    {0, 1, 1, 1, 1},
    {0, 0, 1, -1, 1},
    // left (x = -1)
    {0, 0, -1, -1, -1},
    {1, 0, -1, -1, 1},
    {1, 1, -1, 1, 1},
    {0, 1, -1, 1, -1},
};

void drawCube(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    for (const CubeVertex& v : cubeVertices) {
        glTexCoord2f(v.s, v.t);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
}

void advanceAngles() {
    // Per frame, not per second: the speed follows the frame rate.
    rotX += 0.3f;
    rotY += 0.2f;
    rotZ += 0.4f;
}

static void drawCubeAt(float x, GLuint texture) {
    glPushMatrix();
    glTranslatef(x, 0, -5);
    glRotatef(rotX, 1, 0, 0);
    glRotatef(rotY, 0, 1, 0);
    glRotatef(rotZ, 0, 0, 1);
    drawCube(texture);
    glPopMatrix();
}

void renderScene() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    drawCubeAt(-3, textureNames[0]);
    drawCubeAt(3, textureNames[1]);
    advanceAngles();
    glutSwapBuffers();
}
