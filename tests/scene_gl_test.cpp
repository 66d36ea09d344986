// The scene's GL side in a real Mesa context: the fixed state, the projection that a
// reshape leaves behind, and what culling does with the cube's faces once drawn.
#include "app/scene.h"
#include "app/window.h"
#include "tests/support/gl_context.h"

#include <GL/glu.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int SIZE = 64;

class SceneGl : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(createTestGlContext(SIZE, SIZE), 1); }
    void TearDown() override { destroyTestGlContext(); }
};

std::vector<GLfloat> currentMatrix(GLenum which) {
    std::vector<GLfloat> m(16);
    glGetFloatv(which, m.data());
    return m;
}

} // namespace

TEST_F(SceneGl, InitRenderingCullsBackFacesWithoutDepthTestOrLighting) {
    initRendering();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    GLint value = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CCW);
}

TEST_F(SceneGl, ReshapeToNoHeightKeepsTheWidthAndOnePixel) {
    // Leave both matrices dirty and projection current, so the reshape has to reset them.
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    glMatrixMode(GL_PROJECTION);
    glScalef(2, 2, 2);

    reshapeWindow(640, 0);

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 1);
    EXPECT_EQ(aspectRatio, 640.0f);

    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    const std::vector<GLfloat> modelview = currentMatrix(GL_MODELVIEW_MATRIX);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << "modelview element " << i;
    }

    const std::vector<GLfloat> projection = currentMatrix(GL_PROJECTION_MATRIX);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(80.0, 640.0, 1.0, 200.0);
    const std::vector<GLfloat> expected = currentMatrix(GL_PROJECTION_MATRIX);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(projection[i], expected[i]) << "projection element " << i;
    }
}

// Additive blending counts how many faces cover each pixel. A closed convex cube seen
// with back faces culled covers each pixel of its outline exactly once; a face wound the
// wrong way shows up as a hole (0) or a double layer (2).
TEST_F(SceneGl, CullingLeavesExactlyOneLayerOfTheCubeAtAnyRotation) {
    initRendering();
    reshapeWindow(SIZE, SIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    const float rotations[][3] = {{0, 0, 0},  {30, 20, 40}, {123, 45, 67}, {200, 300, 10},
                                  {90, 0, 0}, {0, 180, 0},  {45, 45, 0}};
    for (const auto& r : rotations) {
        SCOPED_TRACE(::testing::Message() << r[0] << ", " << r[1] << ", " << r[2]);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0, 0, -5);
        glRotatef(r[0], 1, 0, 0);
        glRotatef(r[1], 0, 1, 0);
        glRotatef(r[2], 0, 0, 1);
        glColor3f(0.25f, 0.25f, 0.25f);
        drawCube(0);
        // On softpipe, glReadPixels of this single-buffered pbuffer sees neither the clear
        // nor the drawing until they are flushed: without this it reads what the buffer
        // held before, an empty picture. llvmpipe reads the drawing either way.
        glFinish();
        std::vector<GLubyte> pixels(SIZE * SIZE * 4);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int oneLayer = 0, more = 0, holes = 0;
        for (int y = 0; y < SIZE; ++y) {
            const GLubyte* row = &pixels[y * SIZE * 4];
            int first = SIZE, last = -1;
            for (int x = 0; x < SIZE; ++x) {
                const int red = row[x * 4];
                oneLayer += red > 40 && red < 90;
                more += red >= 90;
                if (red > 40) {
                    first = x < first ? x : first;
                    last = x;
                }
            }
            // The outline is convex, so a row has no gap between its first and last pixel.
            for (int x = first + 1; x < last; ++x) {
                holes += row[x * 4] <= 40;
            }
        }
        EXPECT_GT(oneLayer, SIZE * SIZE / 20) << "the cube is not on screen";
        EXPECT_EQ(more, 0) << "pixels covered by more than one face";
        EXPECT_EQ(holes, 0) << "pixels inside the outline that no face covers";
        // The outline's centre is the cube's centre, straight ahead: never a hole there.
        EXPECT_GT(pixels[((SIZE / 2) * SIZE + SIZE / 2) * 4], 40);
    }
}
