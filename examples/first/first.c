/* A first program with tga_loader: a GLUT window showing one image on a square.
 * Run it where gremio2.tga is (the repository's assets/ folder). */
#include <GL/glut.h>
#include <tga_loader.h>

static GLuint picture;

static void draw(void) {
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, picture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-0.8f, -0.8f);
    glTexCoord2f(1, 0);
    glVertex2f(0.8f, -0.8f);
    glTexCoord2f(1, 1);
    glVertex2f(0.8f, 0.8f);
    glTexCoord2f(0, 1);
    glVertex2f(-0.8f, 0.8f);
    glEnd();
    glutSwapBuffers();
}

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("first");                  /* makes a GL context current */
    picture = loadNewTexture("gremio2.tga", 0); /* a new texture, with mipmaps */
    setTextureParameters(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPLACE);
    glutDisplayFunc(draw);
    glutMainLoop();
    return 0;
}
