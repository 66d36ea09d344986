// The Windows build of texture_demo under Wine, judged from the Linux side through the
// X window Wine gives it: the drawing area's size and place, both pictures on turning
// cubes, Up and Down, Esc, and the console line of a missing image. scripts/test-windows.sh
// runs it with WINDOWS_DEMO naming the .exe and Wine's prefix and server already up.
// GoogleTest before Xlib, whose None and Bool macros would break its headers.
#include <gtest/gtest.h>

#include "tools/x11_driver.h"

#include <X11/keysym.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const TITLE = "Veltrano - Teste com Texturas.";
constexpr int WIDTH = 700, HEIGHT = 500;
// Deadlines, not delays; Wine takes a second or two to start a program.
constexpr double START_SECONDS = 60, EVENT_SECONDS = 20, EXIT_SECONDS = 10;

struct Rgb {
    int r, g, b;
};

Rgb pixelAt(const Screenshot& shot, int x, int y) {
    const std::uint8_t* p = &shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool isBackground(Rgb p) {
    return p.r <= 12 && p.g <= 12 && p.b <= 12;
}

// The hue families of the two pictures and the checkerboard, as in e2e_test.cpp.
bool isWarmBand(Rgb p) {
    return p.r >= 150 && p.g >= 60 && p.b <= 90 && p.r - p.b >= 110;
}
bool isStripeBlue(Rgb p) {
    return p.b >= 120 && p.b >= p.r + 70 && p.b >= p.g + 40;
}
bool isGrey(Rgb p) {
    return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) <= 16;
}
bool isWhite(Rgb p) {
    return p.r >= 200 && p.g >= 200 && p.b >= 200 && isGrey(p);
}

// What one half of the drawing area holds: the cube drawn there.
struct CubeView {
    int pixels = 0, warm = 0, blue = 0, white = 0, coloured = 0;
    int darkInside = 0; // background between a row's first and last cube pixel
    int minX = 1 << 30, maxX = -1;
};

CubeView viewCube(const Screenshot& shot, bool left) {
    CubeView v;
    const int from = left ? 0 : shot.width / 2, to = left ? shot.width / 2 : shot.width;
    for (int y = 0; y < shot.height; ++y) {
        int first = to, last = -1;
        for (int x = from; x < to; ++x) {
            const Rgb p = pixelAt(shot, x, y);
            v.coloured += !isGrey(p);
            if (isBackground(p)) {
                continue;
            }
            first = std::min(first, x);
            last = x;
            ++v.pixels;
            v.minX = std::min(v.minX, x);
            v.maxX = std::max(v.maxX, x);
            v.warm += isWarmBand(p);
            v.blue += isStripeBlue(p);
            v.white += isWhite(p);
        }
        for (int x = first + 1; x < last; ++x) {
            v.darkInside += isBackground(pixelAt(shot, x, y));
        }
    }
    return v;
}

bool showsVeltrano(const CubeView& v) {
    return v.warm * 4 >= v.pixels && v.blue * 100 <= v.pixels;
}
bool showsGremio(const CubeView& v) {
    return v.blue * 10 >= v.pixels && v.white * 10 >= v.pixels && v.warm * 100 <= v.pixels;
}
bool showsCheckerboard(const CubeView& v) {
    return v.coloured == 0 && v.white * 10 >= v.pixels && v.darkInside * 10 >= v.pixels;
}

bool bothCubesDrawn(const Screenshot& shot) {
    return viewCube(shot, true).pixels > 2000 && viewCube(shot, false).pixels > 2000;
}

// Each cube within its half: the left one left of the middle column, the right one right.
bool cubesApart(const Screenshot& shot) {
    const CubeView left = viewCube(shot, true), right = viewCube(shot, false);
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
        std::string pattern = "/tmp/texture_demo_windows_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder = pattern;
    }

    void TearDown() override {
        if (demo > 0) {
            kill(demo, SIGKILL);
            waitpid(demo, nullptr, 0);
        }
        if (demoStdout >= 0) {
            close(demoStdout);
        }
        for (const char* name : {"Veltrano1.tga", "gremio2.tga"}) {
            std::remove((folder + "/" + name).c_str());
        }
        rmdir(folder.c_str());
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
        Screenshot shot{0, 0, {}};
        const double deadline = monotonicSeconds() + EVENT_SECONDS;
        while (monotonicSeconds() < deadline) {
            if (grabWindow(display, window, &shot) && shot.width == WIDTH &&
                shot.height == HEIGHT && ready(shot)) {
                return shot;
            }
            usleep(20 * 1000);
        }
        ADD_FAILURE() << "never saw " << what;
        return shot;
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
    EXPECT_TRUE(showsVeltrano(viewCube(first, true)));
    EXPECT_TRUE(showsGremio(viewCube(first, false)));
    EXPECT_TRUE(cubesApart(first));

    int changedLeft = 0, changedRight = 0;
    const double deadline = monotonicSeconds() + EVENT_SECONDS;
    Screenshot later = first;
    while ((changedLeft < 200 || changedRight < 200) && monotonicSeconds() < deadline) {
        ASSERT_TRUE(grabWindow(display, window, &later));
        changedLeft = changedRight = 0;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                const Rgb a = pixelAt(first, x, y), b = pixelAt(later, x, y);
                if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60) {
                    ++(x < WIDTH / 2 ? changedLeft : changedRight);
                }
            }
        }
    }
    EXPECT_GE(changedLeft, 200) << "the left cube stands still";
    EXPECT_GE(changedRight, 200) << "the right cube stands still";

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
    EXPECT_TRUE(showsCheckerboard(viewCube(shot, true)));
    EXPECT_TRUE(showsGremio(viewCube(shot, false)));
    // The C runtime's text mode: Windows ends the line with \r\n.
    EXPECT_EQ(escAndCollectOutput(), "File not found - Veltrano1.tga\r\n");
}

} // namespace
