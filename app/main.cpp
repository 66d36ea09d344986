// texture_demo: two cubes wrapped in TGA images, turning. Esc quits, Up goes full
// screen, Down returns to the window.
#include "app/scene.h"
#include "app/scene_textures.h"
#include "app/window.h"

#include <GL/glut.h>

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    glutCreateWindow("Veltrano - Teste com Texturas.");
    initRendering();
    loadSceneTextures();

    glutDisplayFunc(renderScene);
    glutReshapeFunc(reshapeWindow);
    glutKeyboardFunc(handleKey);
    glutSpecialFunc(handleSpecialKey);
    glutIdleFunc(renderScene); // a new frame whenever GLUT has nothing else to do
    glutMainLoop();
    return 0;
}
