// texture_demo: two cubes wrapped in TGA images, turning. Esc quits, Up goes full
// screen, Down returns to the window.
#include "app/scene.h"
#include "app/scene_textures.h"
#include "app/window.h"

#include <GL/glut.h>

#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A launcher may start the demo with stdin, stdout or stderr closed. Left so, the next
// file opened takes the number (the X connection, on Linux), and the failure line would be
// written into it. Each closed one is opened onto the null device instead.
void openClosedStandardStreams() {
#ifdef _WIN32
    // Without a handle the C runtime's stream has no descriptor and every write fails;
    // the null device takes them instead, as on POSIX.
    if (_fileno(stdin) < 0 || _get_osfhandle(_fileno(stdin)) < 0) {
        static_cast<void>(std::freopen("NUL", "r", stdin));
    }
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0) {
        static_cast<void>(std::freopen("NUL", "w", stdout));
    }
    if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0) {
        static_cast<void>(std::freopen("NUL", "w", stderr));
    }
#else
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) {
            continue;
        }
        // The lowest free number: fd itself, as the ones below it are open by now.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
#endif
}

} // namespace

int main(int argc, char** argv) {
    openClosedStandardStreams();
#ifndef _WIN32
    // Output into a pipe whose reader has gone fails with EPIPE, and the demo goes on; by
    // default the first failure line would kill it.
    std::signal(SIGPIPE, SIG_IGN);
#endif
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
