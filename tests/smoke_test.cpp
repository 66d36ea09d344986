// Placeholder until the real suites land: proves the harness and a GL context work.
#include "tests/gl_context.h"
#include "tests/tga_bytes.h"
#include "texture/tga_loader.h"

#include <gtest/gtest.h>

// Loads a 2x1 24-bit file inside a fresh context, expecting each stored triple reversed (10, 20,
// 30 becomes 30, 20, 10), then expects a missing file to return 0 and print one line.
TEST(Harness, LoadsA2x1File) {
    ASSERT_EQ(createTestGlContext(), 1);
    TempFile file(cat({tgaHeader(2, 2, 1, 24), Bytes{10, 20, 30, 40, 50, 60}}));
    TgaImage image = {};
    std::string out = captureStdout([&] { EXPECT_EQ(loadTga(file.path(), &image, 0), 1); });
    EXPECT_EQ(out, "");
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(Bytes(image.pixels, image.pixels + 6), (Bytes{30, 20, 10, 60, 50, 40}));
    freeTgaImage(&image);
    out = captureStdout([&] { EXPECT_EQ(loadTga("no-such.tga", &image, 0), 0); });
    EXPECT_EQ(out, "File not found - no-such.tga\n");
    destroyTestGlContext();
}
