// The scene without GL: the cube's geometry and texture mapping, judged by what it must
// look like rather than by its table, and the growth of the angles.
#include "app/scene.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 minus(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 position(const CubeVertex& v) {
    return {v.x, v.y, v.z};
}

float component(Vec3 v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The face plane all four corners share: (axis, +1 or -1), or (-1, 0) when none.
std::pair<int, int> facePlane(const CubeVertex* face) {
    for (int axis = 0; axis < 3; ++axis) {
        const float value = component(position(face[0]), axis);
        bool shared = value == 1.0f || value == -1.0f;
        for (int k = 1; k < 4; ++k) {
            shared = shared && component(position(face[k]), axis) == value;
        }
        if (shared) {
            return {axis, value > 0 ? 1 : -1};
        }
    }
    return {-1, 0};
}

Vec3 outward(std::pair<int, int> plane) {
    Vec3 n = {0, 0, 0};
    (plane.first == 0 ? n.x : plane.first == 1 ? n.y : n.z) = static_cast<float>(plane.second);
    return n;
}

// The corner of the face whose texture coordinates are (s, t), or null.
const CubeVertex* cornerAt(const CubeVertex* face, float s, float t) {
    for (int k = 0; k < 4; ++k) {
        if (face[k].s == s && face[k].t == t) {
            return &face[k];
        }
    }
    return nullptr;
}

const char* const faceOrder[6] = {"first", "second", "third", "fourth", "fifth", "sixth"};

} // namespace

TEST(CubeGeometry, EveryFaceLiesOnOneFacePlaneWithFourDistinctCorners) {
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(faceOrder[f]);
        const CubeVertex* face = &cubeVertices[4 * f];
        const std::pair<int, int> plane = facePlane(face);
        ASSERT_NE(plane.first, -1) << "the four vertices are not on one face of the cube";
        std::set<std::pair<float, float>> corners;
        for (int k = 0; k < 4; ++k) {
            const Vec3 p = position(face[k]);
            for (int axis = 0; axis < 3; ++axis) {
                const float c = component(p, axis);
                EXPECT_TRUE(c == 1.0f || c == -1.0f) << "vertex " << k << " is not a corner";
            }
            const int u = (plane.first + 1) % 3, v = (plane.first + 2) % 3;
            corners.insert({component(p, u), component(p, v)});
        }
        EXPECT_EQ(corners.size(), 4u) << "a corner of the face is repeated";
    }
}

TEST(CubeGeometry, SixDistinctFacesCoverTheCube) {
    std::set<std::pair<int, int>> planes;
    for (int f = 0; f < 6; ++f) {
        planes.insert(facePlane(&cubeVertices[4 * f]));
    }
    EXPECT_EQ(planes.size(), 6u);
    EXPECT_EQ(planes.count({-1, 0}), 0u);
}

// Culling keeps the faces whose corners run counter-clockwise on screen; for the right
// faces to survive, each must run counter-clockwise seen from outside, and as a proper
// quad (every turn the same way, not a bow tie).
TEST(CubeGeometry, EveryFaceIsCounterClockwiseSeenFromOutside) {
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(faceOrder[f]);
        const CubeVertex* face = &cubeVertices[4 * f];
        const Vec3 out = outward(facePlane(face));
        for (int k = 0; k < 4; ++k) {
            const Vec3 a = position(face[k]);
            const Vec3 b = position(face[(k + 1) % 4]);
            const Vec3 c = position(face[(k + 2) % 4]);
            EXPECT_GT(dot(cross(minus(b, a), minus(c, b)), out), 0) << "turn at vertex " << k + 1;
        }
    }
}

TEST(CubeGeometry, EveryFaceShowsTheWholeTextureOnceAndUnmirrored) {
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(faceOrder[f]);
        const CubeVertex* face = &cubeVertices[4 * f];
        const CubeVertex* origin = cornerAt(face, 0, 0);
        const CubeVertex* alongS = cornerAt(face, 1, 0);
        const CubeVertex* alongT = cornerAt(face, 0, 1);
        const CubeVertex* far = cornerAt(face, 1, 1);
        ASSERT_TRUE(origin && alongS && alongT && far)
            << "the texture coordinates are not the four corners of the texture, each once";
        // s and t run along two edges, so the texture is neither sheared nor folded...
        const Vec3 ds = minus(position(*alongS), position(*origin));
        const Vec3 dt = minus(position(*alongT), position(*origin));
        EXPECT_EQ(dot(ds, dt), 0) << "s and t do not run along two edges of the face";
        const Vec3 diagonal = minus(position(*far), position(*origin));
        EXPECT_EQ(dot(diagonal, dt), dot(dt, dt));
        EXPECT_EQ(dot(diagonal, ds), dot(ds, ds));
        // ...and s to the right with t up, seen from outside: not a mirror image.
        EXPECT_GT(dot(cross(ds, dt), outward(facePlane(face))), 0) << "the picture is mirrored";
    }
}

TEST(SceneAngles, GrowByFixedSinglePrecisionStepsAndNeverWrap) {
    rotX = rotY = rotZ = 0;
    float x = 0, y = 0, z = 0;
    for (int frame = 1; frame <= 1200; ++frame) {
        const float previousZ = rotZ;
        advanceAngles();
        x += 0.3f;
        y += 0.2f;
        z += 0.4f;
        ASSERT_EQ(rotX, x) << "frame " << frame;
        ASSERT_EQ(rotY, y) << "frame " << frame;
        ASSERT_EQ(rotZ, z) << "frame " << frame;
        ASSERT_GT(rotZ, previousZ) << "frame " << frame;
        if (frame == 100) {
            EXPECT_NEAR(rotX, 30, 0.01);
            EXPECT_NEAR(rotY, 20, 0.01);
            EXPECT_NEAR(rotZ, 40, 0.01);
        }
        if (frame == 900) {
            EXPECT_NEAR(rotZ, 360, 0.05);
        }
    }
    EXPECT_NEAR(rotZ, 480, 0.1); // past 360, not wrapped to 120
    rotX = rotY = rotZ = 0;
}
