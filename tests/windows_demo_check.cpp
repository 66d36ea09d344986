// The Windows build of texture_demo under Wine, judged from the Linux side through the
// X window Wine gives it: the drawing area's size and place, both pictures on turning
// cubes, Up and Down, Esc, and the console line of a missing image. scripts/test-windows.sh
// runs it with WINDOWS_DEMO naming the .exe and Wine's prefix and server already up.
// GoogleTest before Xlib, whose None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include "tests/support/demo_picture.h"
#include "tests/support/temp_folder.h"
#include "tools/x11_driver.h"

#include <X11/keysym.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const TITLE = "Veltrano - Teste com Texturas.";
constexpr int WIDTH = 700, HEIGHT = 500;
// Deadlines, not delays; Wine takes a second or two to start a program.
constexpr double START_SECONDS = 60, EVENT_SECONDS = 20, EXIT_SECONDS = 10;

// Each cube within its half: the left one left of the middle column, the right one right.
bool cubesApart(const Screenshot& shot) {
    const CubeView left = leftCube(shot), right = rightCube(shot);
    return bothCubesDrawn(shot) && left.maxX < WIDTH / 2 - 20 && right.minX > WIDTH / 2 + 20;
}

class WindowsDemo : public ::testing::Test {
  protected:
    static Display* display;
    std::string folder;
    pid_t demo = -1;
    int demoStdout = -1;
    Window window = 0;

    static void SetUpTestSuite() { display = openDriverDisplay(); }
    static void TearDownTestSuite() { closeDriverDisplay(display); }

    void SetUp() override {
        ASSERT_NE(display, nullptr) << "no X display: set DISPLAY";
        ASSERT_NE(std::getenv("WINDOWS_DEMO"), nullptr) << "set WINDOWS_DEMO to texture_demo.exe";
        folder = makeTempFolder("texture_demo_windows");
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override {
        if (demo > 0) {
            kill(demo, SIGKILL);
            waitpid(demo, nullptr, 0);
        }
        if (demoStdout >= 0) {
            close(demoStdout);
        }
        removeTempFolder(folder);
        // The next test must find its own window, not this one.
        const double deadline = monotonicSeconds() + EVENT_SECONDS;
        while (windowWithTitleExists(display, TITLE) && monotonicSeconds() < deadline) {
            usleep(20 * 1000);
        }
    }

    void useSceneImage(const char* name) {
        std::ifstream in(std::string(SCENE_ASSETS) + "/" + name, std::ios::binary);
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in && out) << "cannot copy " << name;
    }

    // `wine texture_demo.exe` in the test's folder, its stdout into a pipe.
    void startDemo() {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        demo = fork();
        ASSERT_GE(demo, 0);
        if (demo == 0) {
            dup2(ends[1], STDOUT_FILENO);
            close(ends[0]);
            close(ends[1]);
            const char* exe = std::getenv("WINDOWS_DEMO");
            if (chdir(folder.c_str()) == 0) {
                execlp("wine", "wine", exe, static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        close(ends[1]);
        demoStdout = ends[0];
        const double deadline = monotonicSeconds() + START_SECONDS;
        while (window == 0 && waitpid(demo, nullptr, WNOHANG) == 0 &&
               monotonicSeconds() < deadline) {
            window = findWindowByTitle(display, TITLE, 0.1);
        }
        ASSERT_NE(window, 0u) << "no window titled \"" << TITLE << "\" appeared";
    }

    Screenshot waitForFrame(const char* what, bool (*ready)(const Screenshot&)) {
        return ::waitForFrame(display, window, WIDTH, HEIGHT, EVENT_SECONDS, what, ready);
    }

    // Esc, then the exit status must be 0; returns what the demo printed. Read once it
    // has ended, without waiting for the pipe to close: Wine's own processes may hold it.
    std::string escAndCollectOutput() {
        EXPECT_TRUE(pressKey(display, window, XK_Escape));
        int status = 0;
        pid_t ended = 0;
        const double deadline = monotonicSeconds() + EXIT_SECONDS;
        while ((ended = waitpid(demo, &status, WNOHANG)) == 0 && monotonicSeconds() < deadline) {
            usleep(20 * 1000);
        }
        EXPECT_TRUE(ended == demo && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "Esc did not end the demo with status 0";
        if (ended == demo) {
            demo = -1;
        }
        fcntl(demoStdout, F_SETFL, O_NONBLOCK);
        std::string out;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(demoStdout, buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
};

Display* WindowsDemo::display = nullptr;

TEST_F(WindowsDemo, OpensWithBothPicturesOnTurningCubesAndEscEndsItWithStatusZero) {
    useSceneImage("Veltrano1.tga");
    useSceneImage("gremio2.tga");
    ASSERT_NO_FATAL_FAILURE(startDemo());
    WindowGeometry geometry;
    ASSERT_TRUE(readWindowGeometry(display, window, &geometry));
    EXPECT_EQ(geometry.width, WIDTH);
    EXPECT_EQ(geometry.height, HEIGHT);
    // Wine's X window is the drawing area; the frame around it starts at (0, 0), so the
    // drawing area sits a border in from the left and a title bar down from the top.
    EXPECT_TRUE(geometry.x > 0 && geometry.x <= 16) << "x " << geometry.x;
    EXPECT_TRUE(geometry.y > geometry.x && geometry.y <= 48) << "y " << geometry.y;

    const Screenshot first = waitForFrame("both cubes drawn", bothCubesDrawn);
    ASSERT_EQ(first.width, WIDTH);
    EXPECT_TRUE(showsVeltrano(leftCube(first)));
    EXPECT_TRUE(showsGremio(rightCube(first)));
    EXPECT_TRUE(cubesApart(first));

    ASSERT_NO_FATAL_FAILURE(expectBothCubesTurn(display, window, first, EVENT_SECONDS));

    EXPECT_EQ(escAndCollectOutput(), "");
}

TEST_F(WindowsDemo, UpFillsTheScreenAndDownBringsBack700x500) {
    useSceneImage("Veltrano1.tga");
    useSceneImage("gremio2.tga");
    ASSERT_NO_FATAL_FAILURE(startDemo());
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    ASSERT_TRUE(pressKey(display, window, XK_Up));
    ASSERT_TRUE(waitForWindowSize(display, window, screenWidth, screenHeight, EVENT_SECONDS))
        << "Up did not fill the " << screenWidth << " x " << screenHeight << " screen";
    WindowGeometry geometry;
    ASSERT_TRUE(readWindowGeometry(display, window, &geometry));
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.y, 0);

    ASSERT_TRUE(pressKey(display, window, XK_Down));
    ASSERT_TRUE(waitForWindowSize(display, window, WIDTH, HEIGHT, EVENT_SECONDS))
        << "Down did not bring back 700 x 500";
    // Drawn for the new size again: each cube back in its own half.
    EXPECT_TRUE(cubesApart(waitForFrame("the cubes in their 700 x 500 places", cubesApart)));
    EXPECT_EQ(escAndCollectOutput(), "");
}

TEST_F(WindowsDemo, MissingImageIsReportedOnTheConsoleAndShowsTheCheckerboard) {
    useSceneImage("gremio2.tga");
    ASSERT_NO_FATAL_FAILURE(startDemo());
    const Screenshot shot = waitForFrame("both cubes drawn", bothCubesDrawn);
    ASSERT_EQ(shot.width, WIDTH);
    EXPECT_TRUE(showsCheckerboard(leftCube(shot)));
    EXPECT_TRUE(showsGremio(rightCube(shot)));
    // The C runtime's text mode: Windows ends the line with \r\n.
    EXPECT_EQ(escAndCollectOutput(), "File not found - Veltrano1.tga\r\n");
}

} // namespace
