// The two committed scene images: exactly what make_scene_images writes today, and
// loadable as the scene loads them.
#include "tests/support/temp_folder.h"
#include "tests/support/tga_bytes.h"
#include "tests/support/texture_state.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Both come from the build: SCENE_IMAGE_TOOL and ASSETS_DIR.
const std::string tool = SCENE_IMAGE_TOOL;
const std::string assets = ASSETS_DIR;

// A failed assertion in SetUp keeps the test body from running, so the tests can rely on a current
// context.
class SceneImages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ensureTestGlContext(), 1);
        // Set before each test because the GL default of 4 would step 752 bytes per row through
        // Veltrano1's 750-byte rows and skew the picture.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }

    // Loads an asset with flags 0 into `image`; 1 when it loaded without a word.
    int loadAsset(const char* name, TgaImage* image) {
        const std::string path = assets + "/" + name;
        int result = 0;
        const std::string printed =
            captureStdout([&] { result = loadTga(path.c_str(), image, 0); });
        // Printed text fails the test without stopping it; the caller still gets the loader's
        // result and decides whether to go on.
        EXPECT_EQ(printed, "");
        return result;
    }
};

TEST_F(SceneImages, CommittedFilesAreWhatTheGeneratorWrites) {
    const TempFolder folder("scene_images");
    ASSERT_FALSE(folder.path().empty());
    // The quotes keep a path with spaces as one shell word.
    const std::string command = "'" + tool + "' '" + folder.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"Veltrano1.tga", "gremio2.tga"}) {
        SCOPED_TRACE(name);
        const std::string fresh = folder.file(name);
        const Bytes written = readFile(fresh);
        // Two empty buffers would compare equal below, so an empty fresh file is ruled out first.
        EXPECT_FALSE(written.empty());
        EXPECT_TRUE(written == readFile(assets + "/" + name))
            << "assets/" << name << " differs from the generator's output: regenerate it";
    }
}

TEST_F(SceneImages, LoadAsUnalignedRgbAndRunLengthRgba) {
    TgaImage veltrano = {};
    TgaImage gremio = {};
    ASSERT_EQ(loadAsset("Veltrano1.tga", &veltrano), 1);
    ASSERT_EQ(loadAsset("gremio2.tga", &gremio), 1);

    EXPECT_EQ(veltrano.header.imageType, 2);
    EXPECT_EQ(veltrano.header.format, static_cast<GLenum>(GL_RGB));
    EXPECT_EQ(veltrano.header.width, 250);
    EXPECT_EQ(veltrano.header.height, 250);
    // 250 x 3 is 750, which leaves 2 when divided by 4. An image whose rows divided evenly would
    // no longer exercise the alignment.
    EXPECT_NE(veltrano.header.width * 3 % 4, 0) << "rows should need unpack alignment 1";

    EXPECT_EQ(gremio.header.imageType, 10);
    EXPECT_EQ(gremio.header.format, static_cast<GLenum>(GL_RGBA));
    EXPECT_EQ(gremio.header.width, 256);
    EXPECT_EQ(gremio.header.height, 256);

    // Not flat colour, and not the same picture: count colours, compare the corners.
    const auto colours = [](const TgaImage& image) {
        std::set<std::uint32_t> seen;
        const int step = image.header.bytesPerPixel;
        for (int i = 0; i < image.header.imageSize; i += step) {
            const unsigned char* p = image.pixels + i;
            // Packs the first three bytes into one 24-bit key, so pixels that differ only in alpha
            // count as one colour.
            seen.insert(p[0] | p[1] << 8 | p[2] << 16);
        }
        return seen.size();
    };
    EXPECT_GE(colours(veltrano), 4u);
    EXPECT_GE(colours(gremio), 4u);
    // Compares the first stored pixel of each image, three bytes from both although gremio2 has
    // four per pixel.
    EXPECT_NE(Bytes(veltrano.pixels, veltrano.pixels + 3), Bytes(gremio.pixels, gremio.pixels + 3));
    freeTgaImage(&veltrano);
    freeTgaImage(&gremio);
}

// As the scene loads them: TGA_4BIT | TGA_FREE, a full chain, nothing printed.
TEST_F(SceneImages, LoadWithTheScenesOptions) {
    const struct {
        const char* name;
        GLint internalFormat;
    } scene[] = {{"Veltrano1.tga", GL_RGB4}, {"gremio2.tga", GL_RGBA4}};
    for (const auto& file : scene) {
        SCOPED_TRACE(file.name);
        // A new texture for each file keeps the previous one's levels out of the checks below.
        bindNewTexture();
        TgaImage image = {};
        const std::string path = assets + "/" + file.name;
        EXPECT_EQ(captureStdout([&] { loadTexture(path.c_str(), &image, TGA_4BIT | TGA_FREE); }),
                  "");
        // TGA_FREE makes the load release the pixels, so this test has nothing to free, unlike
        // those that load with flags 0.
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(boundLevel(0).internalFormat, file.internalFormat);
        EXPECT_EQ(boundLevel(0).width, 256); // GLU scales 250 up to 256
        // A full chain from 256 halves down to 1: 256, 128, 64, 32, 16, 8, 4, 2, 1.
        EXPECT_EQ(boundLevelCount(), 9);
    }
}

// At unpack alignment 1 the 750-byte rows arrive whole.
TEST_F(SceneImages, UnalignedRowsReadBackWhole) {
    TgaImage image = {};
    ASSERT_EQ(loadAsset("Veltrano1.tga", &image), 1);
    bindNewTexture();
    // Level 0 must stay at 250 x 250 for the byte comparison; scaled to 256, as in the mipmapped
    // load above, it could not match. Without TGA_FREE the pixels remain available to compare
    // with.
    uploadTexture(&image, TGA_NO_MIPMAPS);
    // Compares all 250 x 250 x 3 = 187500 bytes, so a shift in any row fails the test.
    EXPECT_TRUE(boundLevelBytes(0, GL_RGB, 3) ==
                Bytes(image.pixels, image.pixels + image.header.imageSize));
    freeTgaImage(&image);
}

} // namespace
