// The program's failure handler: while one is set it receives every failure (message, the
// file name as given, its pointer) and stdout gets nothing; the load still fails, sets the
// reason and leaves the fallback in the bound texture. A null handler brings back the line.
#include "tests/support/tga_bytes.h"
#include "tests/support/texture_state.h"
#include "tga_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct Handled {
    std::string message;
    std::string name;
    void* user;
};

std::vector<Handled> handled;

void recordFailure(const char* message, const char* name, void* user) {
    handled.push_back({message, name, user});
}

// A 16-bit true-colour file: rejected as "Unsupported RGB format".
const Bytes sixteenBitFile = cat({tgaHeader(2, 2, 2, 16), Bytes(8, 0)});
// 1 x 1, 24 bits: read.
const Bytes goodFile = cat({tgaHeader(2, 1, 1, 24), Bytes{1, 2, 3}});

class FailureHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ensureTestGlContext(), 1);
        texture = bindNewTexture();
        handled.clear();
    }
    void TearDown() override {
        tgaSetFailureHandler(nullptr, nullptr);
        glDeleteTextures(1, &texture);
    }
    GLuint texture = 0;
};

TEST_F(FailureHandler, ReceivesEachFailureInsteadOfTheLine) {
    const TempFile rejected(sixteenBitFile);
    int user = 0;
    tgaSetFailureHandler(recordFailure, &user);
    TgaImage image = {};
    int loaded = -1;
    const std::string printed = captureStdout([&] {
        loaded = loadTga("no_such_dir/missing.tga", &image, 0);
        loadTexture(rejected.path(), &image, TGA_FREE);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(loaded, 0);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].message, "File not found");
    EXPECT_EQ(handled[0].name, "no_such_dir/missing.tga");
    EXPECT_EQ(handled[0].user, &user);
    EXPECT_EQ(handled[1].message, "Unsupported RGB format");
    EXPECT_EQ(handled[1].name, rejected.path());
    EXPECT_EQ(handled[1].user, &user);
    // Everything else a failure does still happens.
    EXPECT_STREQ(tgaFailureReason(), "Unsupported RGB format");
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(boundTextureIsFallback(), 1);
}

TEST_F(FailureHandler, IsNotCalledForALoadThatSucceeds) {
    const TempFile good(goodFile);
    tgaSetFailureHandler(recordFailure, nullptr);
    TgaImage image = {};
    EXPECT_EQ(loadTga(good.path(), &image, TGA_NO_UPLOAD), 1);
    freeTgaImage(&image);
    EXPECT_TRUE(handled.empty());
}

TEST_F(FailureHandler, NullBringsBackTheLine) {
    tgaSetFailureHandler(recordFailure, nullptr);
    tgaSetFailureHandler(nullptr, nullptr);
    TgaImage image = {};
    EXPECT_EQ(captureStdout([&] { loadTga("gone.tga", &image, 0); }),
              "File not found - gone.tga\n");
    EXPECT_TRUE(handled.empty());
}

#ifndef _WIN32
// The default line is flushed as it is printed: a program that ends without flushing stdout
// (_exit, a crash, a kill) into a pipe, where stdout is fully buffered, still has it.
TEST(FailureLine, IsFlushedAtOnce) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        TgaImage image = {};
        loadTga("gone.tga", &image, TGA_NO_UPLOAD);
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string printed;
    char chunk[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        printed.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(printed, "File not found - gone.tga\n");
}
#endif

} // namespace
