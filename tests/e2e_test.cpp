// The real texture_demo in a real X window under $DISPLAY, judged as a person would:
// where the cubes are, which picture each shows (whichever row order its file stores),
// that they turn, what the keys and the close button do, and the console line of a
// missing or rejected image.
// GoogleTest before Xlib, whose None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include "tests/support/demo_picture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tga_bytes.h"
#include "tools/tga_writer.h"
#include "tools/x11_driver.h"

#include <X11/keysym.h>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const TITLE = "Veltrano - Teste com Texturas.";
constexpr int WIDTH = 700, HEIGHT = 500;

// Deadlines, not delays: each wait ends as soon as what it waits for happens. They are
// generous for a loaded machine; normally the window is up in a fraction of a second.
constexpr double START_SECONDS = 30;
constexpr double EVENT_SECONDS = 10;
constexpr double EXIT_SECONDS = 5;

// Where the projection puts the cubes in a 700 x 500 window: an 80-degree view, centres
// at x = -3 and +3, 5 units ahead. Turning, a cube stays inside the outline of its
// bounding sphere (radius sqrt 3): x 16 to 278 (left) or 422 to 684 (right), y 140 to
// 360; and it always covers its centre's image.
constexpr int LEFT_CENTRE_X = 171, RIGHT_CENTRE_X = 529, CENTRE_Y = 250;
constexpr int LEFT_REACH[2] = {16, 278}, RIGHT_REACH[2] = {422, 684}, Y_REACH[2] = {140, 360};
constexpr int REACH_MARGIN = 8;     // rounding and the edge pixels of filtering
constexpr int SMALLEST_EXTENT = 80; // a 2-unit face seen from at most 6.7 units away

::testing::AssertionResult inPlace(const CubeView& v, int centreX, const int reach[2]) {
    const bool coversCentre =
        v.minX <= centreX && centreX <= v.maxX && v.minY <= CENTRE_Y && CENTRE_Y <= v.maxY;
    const bool withinReach =
        v.minX >= reach[0] - REACH_MARGIN && v.maxX <= reach[1] + REACH_MARGIN &&
        v.minY >= Y_REACH[0] - REACH_MARGIN && v.maxY <= Y_REACH[1] + REACH_MARGIN;
    const bool bigEnough = v.maxX - v.minX >= SMALLEST_EXTENT && v.maxY - v.minY >= SMALLEST_EXTENT;
    if (coversCentre && withinReach && bigEnough) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "cube drawn over x " << v.minX << " to " << v.maxX << ", y " << v.minY << " to "
           << v.maxY << "; expected around (" << centreX << ", " << CENTRE_Y << ") within x "
           << reach[0] << " to " << reach[1] << ", y " << Y_REACH[0] << " to " << Y_REACH[1];
}

::testing::AssertionResult cubesInPlace(const Screenshot& shot) {
    ::testing::AssertionResult left = inPlace(leftCube(shot), LEFT_CENTRE_X, LEFT_REACH);
    return left ? inPlace(rightCube(shot), RIGHT_CENTRE_X, RIGHT_REACH) : left;
}

// Scene images are read once at start-up, so a copy per test keeps the tests apart.
void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(in && out) << "cannot copy " << from << " to " << to;
}

// The same picture stored top row first: rows reversed, descriptor bit 5 (top-left) set.
// Veltrano1.tga is an uncompressed 24-bit file with no image ID and no footer.
Bytes storedTopLeft(const Bytes& bottomLeft) {
    const int width = bottomLeft[12] | bottomLeft[13] << 8;
    Bytes header(bottomLeft.begin(), bottomLeft.begin() + 18);
    header[17] |= 0x20;
    return cat({header, rowsReversed(Bytes(bottomLeft.begin() + 18, bottomLeft.end()),
                                     static_cast<std::size_t>(width) * 3)});
}

// A hash of one half of a grab: a frame's left cube or right cube.
std::size_t halfHash(const Screenshot& shot, bool rightHalf) {
    const std::size_t half = static_cast<std::size_t>(shot.width / 2) * 3;
    std::string bytes;
    for (int y = 0; y < shot.height; ++y) {
        const auto row = shot.rgb.begin() + static_cast<std::ptrdiff_t>(y * shot.width * 3);
        bytes.append(row + (rightHalf ? half : 0), row + (rightHalf ? 2 * half : half));
    }
    return std::hash<std::string>{}(bytes);
}

class DemoWindow : public ::testing::Test {
  protected:
    // One connection for the suite: fewer connects for a busy X server to drop.
    static Display* display;
    std::string folder;
    pid_t demo = -1;
    int demoStdout = -1;
    Window window = 0;

    static void SetUpTestSuite() { display = openDriverDisplay(); }

    static void TearDownTestSuite() {
        closeDriverDisplay(display);
        display = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(display, nullptr) << "no X display: set DISPLAY (scripts/test.sh starts Xvfb)";
        ASSERT_TRUE(waitUntilNoDemoWindow()) << "a demo window from elsewhere is still open";
        folder = makeTempFolder("texture_demo_e2e");
        ASSERT_FALSE(folder.empty()) << "cannot make a temporary folder";
    }

    void TearDown() override {
        if (demo > 0) {
            kill(demo, SIGKILL);
            waitpid(demo, nullptr, 0);
            demo = -1;
        }
        if (demoStdout >= 0) {
            close(demoStdout);
        }
        if (!folder.empty()) {
            removeTempFolder(folder);
        }
        if (display != nullptr) {
            waitUntilNoDemoWindow(); // so the next test finds its own window, not this one
        }
    }

    bool waitUntilNoDemoWindow() {
        const double deadline = monotonicSeconds() + EVENT_SECONDS;
        while (windowWithTitleExists(display, TITLE)) {
            if (monotonicSeconds() > deadline) {
                return false;
            }
            usleep(10 * 1000);
        }
        return true;
    }

    void startDemoWithBothImages() {
        useSceneImage("Veltrano1.tga");
        useSceneImage("gremio2.tga");
        startDemo();
    }

    int screenWidth() const { return DisplayWidth(display, DefaultScreen(display)); }
    int screenHeight() const { return DisplayHeight(display, DefaultScreen(display)); }

    void useSceneImage(const char* name) {
        copyFile(std::string(SCENE_ASSETS) + "/" + name, folder + "/" + name);
    }

    // Where the demo's standard streams go: stdout into a pipe the test reads; or, as a
    // launcher may leave them, stdout closed, all three closed, or stdout a pipe whose
    // reader has gone.
    enum class Streams { STDOUT_PIPED, STDOUT_CLOSED, ALL_CLOSED, STDOUT_BROKEN_PIPE };

    // Starts the demo in the test's folder and waits for its window. The suite holds its
    // own connection meanwhile, so the server has a client and does not reset under the
    // demo's start.
    void startDemo(Streams streams = Streams::STDOUT_PIPED) {
        ASSERT_NO_FATAL_FAILURE(launchDemo(streams));
        const double deadline = monotonicSeconds() + START_SECONDS;
        while (window == 0 && running() && monotonicSeconds() < deadline) {
            window = findWindowByTitle(display, TITLE, 0.05);
        }
        ASSERT_NE(window, 0u) << "no window titled \"" << TITLE << "\" appeared";
    }

    void launchDemo(Streams streams) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        if (streams == Streams::STDOUT_BROKEN_PIPE) {
            close(pipeEnds[0]); // the reader gone before the demo writes a line
            pipeEnds[0] = -1;
        }
        demo = fork();
        ASSERT_GE(demo, 0);
        if (demo == 0) {
            // As a shell starts it: a broken pipe kills unless the demo says otherwise.
            std::signal(SIGPIPE, SIG_DFL);
            switch (streams) {
            case Streams::STDOUT_PIPED:
            case Streams::STDOUT_BROKEN_PIPE:
                dup2(pipeEnds[1], STDOUT_FILENO);
                break;
            case Streams::ALL_CLOSED:
                close(STDIN_FILENO);
                close(STDERR_FILENO);
                close(STDOUT_FILENO);
                break;
            case Streams::STDOUT_CLOSED:
                close(STDOUT_FILENO);
                break;
            }
            if (pipeEnds[0] >= 0) {
                close(pipeEnds[0]);
            }
            close(pipeEnds[1]);
            if (chdir(folder.c_str()) == 0) {
                execl(DEMO_EXECUTABLE, DEMO_EXECUTABLE, static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        close(pipeEnds[1]);
        demoStdout = pipeEnds[0];
    }

    bool running() { return demo > 0 && waitpid(demo, nullptr, WNOHANG) == 0; }

    // Waits for the demo to end; returns its wait status, or -1 on timeout.
    int waitForExit(double seconds) {
        const double deadline = monotonicSeconds() + seconds;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(demo, &status, WNOHANG);
            if (done == demo) {
                demo = -1;
                return status;
            }
            if (done < 0 || monotonicSeconds() > deadline) {
                return -1;
            }
            usleep(10 * 1000);
        }
    }

    // Everything the demo printed; complete once it has ended (a pipe is fully buffered,
    // so the lines arrive when exit flushes them). Nothing when its stdout was no pipe of
    // the test's.
    std::string demoOutput() {
        std::string out;
        if (demoStdout < 0) {
            return out;
        }
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(demoStdout, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0) {
                out.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return out;
    }

    // Ends the demo with Esc and returns what it printed.
    std::string escAndCollectOutput() {
        EXPECT_TRUE(pressKey(display, window, XK_Escape));
        const int status = waitForExit(EXIT_SECONDS);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "Esc did not end the demo with status 0";
        return demoOutput();
    }

    // The first 700 x 500 grab that shows what `ready` looks for.
    Screenshot waitForFrame(const char* what, bool (*ready)(const Screenshot&)) {
        return ::waitForFrame(display, window, WIDTH, HEIGHT, EVENT_SECONDS, what, ready);
    }

    Screenshot drawnFrame() { return waitForFrame("both cubes drawn", bothCubesDrawn); }

    // Ends the demo with Esc (it must print nothing) so that startDemo can start another.
    void endDemo() {
        EXPECT_EQ(escAndCollectOutput(), "");
        close(demoStdout);
        demoStdout = -1;
        window = 0;
        ASSERT_TRUE(waitUntilNoDemoWindow()) << "the first demo's window stays open";
    }

    // The frames drawn from now on, grabbed until `enough` says stop or the deadline:
    // each one's left-cube hash, keyed by its right-cube hash. The angles advance by
    // frame, so with one image on the right cube in every run the right cube tells
    // which frame it is, whichever run drew it.
    template <typename Enough> std::map<std::size_t, std::size_t> drawnFrames(Enough enough) {
        std::map<std::size_t, std::size_t> frames;
        Screenshot shot{0, 0, {}};
        const double deadline = monotonicSeconds() + EVENT_SECONDS;
        while (!enough(frames) && monotonicSeconds() < deadline) {
            if (grabWindow(display, window, &shot) && shot.width == WIDTH &&
                shot.height == HEIGHT && bothCubesDrawn(shot)) {
                frames.emplace(halfHash(shot, true), halfHash(shot, false));
            }
        }
        return frames;
    }
};

Display* DemoWindow::display = nullptr;

TEST_F(DemoWindow, OpensItsTitledWindowAt700x500InTheCorner) {
    ASSERT_NO_FATAL_FAILURE(startDemoWithBothImages());
    WindowGeometry geometry;
    ASSERT_TRUE(readWindowGeometry(display, window, &geometry));
    EXPECT_EQ(geometry.width, WIDTH);
    EXPECT_EQ(geometry.height, HEIGHT);
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.y, 0);
}

TEST_F(DemoWindow, EachCubeShowsItsPictureWhereTheProjectionPutsIt) {
    ASSERT_NO_FATAL_FAILURE(startDemoWithBothImages());
    const Screenshot shot = drawnFrame();
    ASSERT_EQ(shot.width, WIDTH);

    EXPECT_TRUE(inPlace(leftCube(shot), LEFT_CENTRE_X, LEFT_REACH));
    EXPECT_TRUE(inPlace(rightCube(shot), RIGHT_CENTRE_X, RIGHT_REACH));
    EXPECT_TRUE(showsVeltrano(leftCube(shot)));
    EXPECT_TRUE(showsGremio(rightCube(shot)));

    // Between the cubes and out in the corners there is only the black background.
    int lit = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = WIDTH / 2 - 20; x < WIDTH / 2 + 20; ++x) {
            lit += !isBackground(pixelAt(shot, x, y));
        }
    }
    EXPECT_EQ(lit, 0) << "pixels drawn in the middle column";
    lit = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            lit += !isBackground(pixelAt(shot, x, y));
            lit += !isBackground(pixelAt(shot, WIDTH - 1 - x, y));
            lit += !isBackground(pixelAt(shot, x, HEIGHT - 1 - y));
            lit += !isBackground(pixelAt(shot, WIDTH - 1 - x, HEIGHT - 1 - y));
        }
    }
    EXPECT_EQ(lit, 0) << "pixels drawn in the corners";

    EXPECT_EQ(escAndCollectOutput(), "");
}

TEST_F(DemoWindow, TheCubesTurn) {
    ASSERT_NO_FATAL_FAILURE(startDemoWithBothImages());
    const Screenshot first = drawnFrame();
    ASSERT_EQ(first.width, WIDTH);
    expectBothCubesTurn(display, window, first, EVENT_SECONDS);
}

TEST_F(DemoWindow, LetterKeysLeaveItRunning) {
    ASSERT_NO_FATAL_FAILURE(startDemoWithBothImages());
    ASSERT_TRUE(pressKey(display, window, XK_a));
    ASSERT_TRUE(pressKey(display, window, XK_A));
    // Keys arrive in order, so once Up has acted the letters have been handled.
    ASSERT_TRUE(pressKey(display, window, XK_Up));
    const bool upActed =
        waitForWindowSize(display, window, screenWidth(), screenHeight(), EVENT_SECONDS);
    ASSERT_TRUE(running()) << "a letter key ended the demo";
    EXPECT_TRUE(upActed) << "Up after the letters had no effect";
}

TEST_F(DemoWindow, UpFillsTheScreenAndDownBringsBack700x500) {
    ASSERT_NO_FATAL_FAILURE(startDemoWithBothImages());
    ASSERT_TRUE(pressKey(display, window, XK_Up));
    ASSERT_TRUE(waitForWindowSize(display, window, screenWidth(), screenHeight(), EVENT_SECONDS))
        << "Up did not make the window fill the " << screenWidth() << " x " << screenHeight()
        << " screen";
    WindowGeometry geometry;
    ASSERT_TRUE(readWindowGeometry(display, window, &geometry));
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.y, 0);

    ASSERT_TRUE(pressKey(display, window, XK_Down));
    ASSERT_TRUE(waitForWindowSize(display, window, WIDTH, HEIGHT, EVENT_SECONDS))
        << "Down did not bring back 700 x 500";
    // Drawn to the new size: the cubes come back to where a 700 x 500 projection puts
    // them (the first grabs may still hold a frame drawn for the full screen).
    const Screenshot shot = waitForFrame("the cubes in their 700 x 500 places",
                                         [](const Screenshot& s) { return bool(cubesInPlace(s)); });
    EXPECT_TRUE(cubesInPlace(shot));
    EXPECT_TRUE(running());
}

TEST_F(DemoWindow, EscEndsItWithStatusZero) {
    ASSERT_NO_FATAL_FAILURE(startDemoWithBothImages());
    ASSERT_TRUE(pressKey(display, window, XK_Escape));
    const int status = waitForExit(EXIT_SECONDS);
    ASSERT_NE(status, -1) << "still running " << EXIT_SECONDS << " s after Esc";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DemoWindow, ClosingTheWindowEndsIt) {
    ASSERT_NO_FATAL_FAILURE(startDemoWithBothImages());
    ASSERT_TRUE(sendDeleteWindow(display, window));
    const int status = waitForExit(EXIT_SECONDS);
    ASSERT_NE(status, -1) << "still running " << EXIT_SECONDS << " s after the close request";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
}

// The loader turns a top-left file to GL's order, so the cube shows the same texels.
TEST_F(DemoWindow, TopLeftImageShowsExactlyAsItsBottomLeftTwin) {
    const Bytes bottomLeft = readFile(std::string(SCENE_ASSETS) + "/Veltrano1.tga");
    ASSERT_EQ(bottomLeft.size(), 18u + 250 * 250 * 3);
    ASSERT_NO_FATAL_FAILURE(startDemoWithBothImages());
    const auto first = drawnFrames([](const auto& frames) { return frames.size() >= 200; });
    ASSERT_NO_FATAL_FAILURE(endDemo());

    ASSERT_TRUE(tgawriter::writeFile(folder + "/Veltrano1.tga", storedTopLeft(bottomLeft)));
    ASSERT_NO_FATAL_FAILURE(startDemo());
    // Until five frames drawn at the same angles as one of the first run's.
    const auto second = drawnFrames([&first](const auto& frames) {
        int same = 0;
        for (const auto& frame : frames) {
            same += first.count(frame.first) != 0;
        }
        return same >= 5;
    });
    int sameAngles = 0, differing = 0;
    for (const auto& frame : second) {
        const auto twin = first.find(frame.first);
        if (twin != first.end()) {
            ++sameAngles;
            differing += twin->second != frame.second;
        }
    }
    ASSERT_GT(sameAngles, 0) << "no frame of the second run had the first run's angles";
    EXPECT_EQ(differing, 0) << "the left cube differs in " << differing << " of " << sameAngles
                            << " frames drawn at the same angles";
    EXPECT_EQ(escAndCollectOutput(), "");
}

TEST_F(DemoWindow, MissingLeftImageIsReportedAndShowsTheCheckerboard) {
    useSceneImage("gremio2.tga");
    ASSERT_NO_FATAL_FAILURE(startDemo());
    const Screenshot shot = drawnFrame();
    ASSERT_EQ(shot.width, WIDTH);
    EXPECT_TRUE(showsCheckerboard(leftCube(shot)));
    EXPECT_TRUE(showsGremio(rightCube(shot)));
    EXPECT_EQ(escAndCollectOutput(), "File not found - Veltrano1.tga\n");
}

TEST_F(DemoWindow, GreyscaleRightImageIsRejectedAndShowsTheCheckerboard) {
    useSceneImage("Veltrano1.tga");
    // Type 3, 8 bits: uniform mid grey, so an image accepted after all would show as
    // one flat grey and fail the checkerboard's black and white.
    ASSERT_TRUE(tgawriter::writeFile(folder + "/gremio2.tga",
                                     cat({tgaHeader(3, 16, 16, 8), Bytes(16 * 16, 128)})));
    ASSERT_NO_FATAL_FAILURE(startDemo());
    const Screenshot shot = drawnFrame();
    ASSERT_EQ(shot.width, WIDTH);
    EXPECT_TRUE(showsVeltrano(leftCube(shot)));
    EXPECT_TRUE(showsCheckerboard(rightCube(shot)));
    EXPECT_EQ(escAndCollectOutput(), "Must be LUMINANCE or ALPHA greyscale - gremio2.tga\n");
}

// Started with its streams closed or stdout a dead pipe, and an image missing, the demo
// still draws, falls back to the checkerboard, and ends on Esc with status 0: the failure
// line goes nowhere, not into the X connection (which would hang it) nor into a signal.
TEST_F(DemoWindow, DrawsAndEndsOnEscWhateverItsStandardStreams) {
    useSceneImage("gremio2.tga");
    const struct {
        const char* name;
        Streams streams;
    } rows[] = {
        {"stdout closed", Streams::STDOUT_CLOSED},
        {"stdin, stdout and stderr closed", Streams::ALL_CLOSED},
        {"stdout a pipe whose reader has gone", Streams::STDOUT_BROKEN_PIPE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(startDemo(row.streams));
        const Screenshot shot = drawnFrame();
        ASSERT_EQ(shot.width, WIDTH);
        EXPECT_TRUE(showsCheckerboard(leftCube(shot)));
        EXPECT_TRUE(showsGremio(rightCube(shot)));
        ASSERT_TRUE(pressKey(display, window, XK_Escape));
        const int status = waitForExit(EXIT_SECONDS);
        ASSERT_NE(status, -1) << "still running " << EXIT_SECONDS << " s after Esc";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        if (demoStdout >= 0) {
            close(demoStdout);
            demoStdout = -1;
        }
        window = 0;
        ASSERT_TRUE(waitUntilNoDemoWindow()) << "the demo's window stays open";
    }
}

} // namespace
