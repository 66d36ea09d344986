// The scene: two textured cubes side by side, turning about x, y and z.
#ifndef APP_SCENE_H
#define APP_SCENE_H

#include <GL/gl.h>

// Degrees, grown every frame and never wrapped.
extern float rotX, rotY, rotZ;

// Texture of the left cube (0) and of the right cube (1); 0 until loadSceneTextures.
extern GLuint textureNames[2];

struct CubeVertex {
    float s, t;
    float x, y, z;
};

// The 24 vertices of the cube, four per face, each face counter-clockwise seen from
// outside (so back-face culling removes the faces turned away) and showing the whole
// texture once.
extern const CubeVertex cubeVertices[24];

// Draws the cube from -1 to +1 around the current origin with `texture` bound.
void drawCube(GLuint texture);

// The angle steps of one frame.
void advanceAngles();

// GLUT display and idle callback: draws both cubes, advances the angles, swaps.
void renderScene();

#endif
