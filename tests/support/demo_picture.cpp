// The picture analysis of a demo grab: colour families, one cube's view, what it shows;
// and the waits for grabs that show something.
#include "tests/support/demo_picture.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

// Reduces a grab of the window to counts for each half and judges those counts. viewCube sorts the
// pixels of a column range into a CubeView with pixelAt and the colour predicates, and the shows
// functions weigh the counts against the pixel total, multiplying rather than dividing so that
// integers lose nothing. changedPixels compares two grabs pixel by pixel. waitForFrame and
// expectBothCubesTurn keep grabbing until such a judgement holds or their time is up.
Rgb pixelAt(const Screenshot& shot, int x, int y) {
    const std::uint8_t* p = &shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// Each channel has to be dark by itself: (12, 12, 12) is background, (13, 0, 0) is not.
bool isBackground(Rgb p) {
    return p.r <= 12 && p.g <= 12 && p.b <= 12;
}

// 0 for any grey and larger the stronger the colour: (200, 180, 190) gives 20.
static int spread(Rgb p) {
    const int high = std::max(p.r, std::max(p.g, p.b));
    const int low = std::min(p.r, std::min(p.g, p.b));
    return high - low;
}

// The picture's hue families, loose enough for 4-bit texels blended between mipmap
// levels. The bands of Veltrano1.tga: orange to yellow, and their blend with its red.
static bool isWarmBand(Rgb p) {
    // The floor on green keeps plain red out: (200, 40, 30) fails, (200, 120, 40) passes with a
    // red lead of 160 over blue.
    return p.r >= 150 && p.g >= 60 && p.b <= 90 && p.r - p.b >= 110;
}

// The stripes and the inner disc of gremio2.tga.
static bool isStripeBlue(Rgb p) {
    // Blue must lead both other channels, so a cyan such as (40, 140, 160) fails: it leads green
    // by only 20.
    return p.b >= 120 && p.b >= p.r + 70 && p.b >= p.g + 40;
}

// Pure white: gremio2.tga's stripes and disc, the checkerboard's light squares. The
// arrow of Veltrano1.tga is cream, too yellow for this.
static bool isWhite(Rgb p) {
    return p.r >= 200 && p.g >= 200 && p.b >= 200 && spread(p) <= 30;
}

CubeView viewCube(const Screenshot& shot, int fromX, int toX) {
    CubeView view;
    for (int y = 0; y < shot.height; ++y) {
        // A row without a lit pixel keeps these values, and the dark-pixel loop below, starting at
        // toX + 1, then does not run.
        int first = toX, last = -1;
        for (int x = fromX; x < toX; ++x) {
            const Rgb p = pixelAt(shot, x, y);
            // Background cannot get in here: its channels lie between 0 and 12, so its spread is
            // at most 12. What is coloured is therefore also counted in pixels.
            if (spread(p) > 16) {
                ++view.coloured;
            }
            if (isBackground(p)) {
                continue;
            }
            first = std::min(first, x);
            last = x;
            ++view.pixels;
            view.minX = std::min(view.minX, x);
            view.maxX = std::max(view.maxX, x);
            view.minY = std::min(view.minY, y);
            view.maxY = std::max(view.maxY, y);
            // Each predicate adds 0 or 1. Their limits on blue and on spread exclude one another,
            // so a pixel falls into one family at most.
            view.warm += isWarmBand(p);
            view.blue += isStripeBlue(p);
            view.white += isWhite(p);
        }
        // A turning cube's outline is convex: dark pixels within a row's span are on it.
        for (int x = first + 1; x < last; ++x) {
            // These pixels are not part of view.pixels, which holds lit ones only.
            view.darkInside += isBackground(pixelAt(shot, x, y));
        }
    }
    return view;
}

CubeView leftCube(const Screenshot& shot) {
    return viewCube(shot, 0, shot.width / 2);
}

// With an odd width the middle column belongs to this half: 641 columns split into 0 to 319 and
// 320 to 640. changedPixels splits at the same place.
CubeView rightCube(const Screenshot& shot) {
    return viewCube(shot, shot.width / 2, shot.width);
}

bool bothCubesDrawn(const Screenshot& shot) {
    return leftCube(shot).pixels > 2000 && rightCube(shot).pixels > 2000;
}

::testing::AssertionResult showsVeltrano(const CubeView& v) {
    // At least a quarter warm, at most one percent each of blue and white: of 4000 pixels, 1000 or
    // more warm and no more than 40 of either other.
    if (v.warm * 4 >= v.pixels && v.blue * 100 <= v.pixels && v.white * 100 <= v.pixels) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "not the warm bands of Veltrano1.tga: of " << v.pixels << " pixels " << v.warm
           << " warm, " << v.blue << " blue, " << v.white << " white";
}

::testing::AssertionResult showsGremio(const CubeView& v) {
    if (v.blue * 10 >= v.pixels && v.white * 10 >= v.pixels && v.warm * 100 <= v.pixels) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "not the blue and white stripes of gremio2.tga: of " << v.pixels << " pixels "
           << v.blue << " blue, " << v.white << " white, " << v.warm << " warm";
}

::testing::AssertionResult showsCheckerboard(const CubeView& v) {
    // A single coloured pixel rules the checkerboard out. The black squares are weighed against
    // the lit pixels: 4000 lit ones call for 400 white and 400 black.
    if (v.coloured == 0 && v.white * 10 >= v.pixels && v.darkInside * 10 >= v.pixels) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "not the grey checkerboard: of " << v.pixels << " pixels " << v.white << " white, "
           << v.darkInside << " black inside the outline, " << v.coloured
           << " coloured (should be none)";
}

HalfChanges changedPixels(const Screenshot& first, const Screenshot& later) {
    HalfChanges changed = {0, 0};
    // Grabs of different sizes are compared only over the area they share, so no index leaves the
    // smaller one.
    const int width = std::min(first.width, later.width);
    const int height = std::min(first.height, later.height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb a = pixelAt(first, x, y), b = pixelAt(later, x, y);
            // The differences of the three channels are summed: 20 in each makes 60 and does not
            // count, 61 does.
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60) {
                ++(x < first.width / 2 ? changed.left : changed.right);
            }
        }
    }
    return changed;
}

Screenshot waitForFrame(Display* display, Window window, int width, int height, double seconds,
                        const char* what, bool (*ready)(const Screenshot&)) {
    Screenshot shot{0, 0, {}};
    const double deadline = monotonicSeconds() + seconds;
    while (monotonicSeconds() < deadline) {
        // The size is checked before ready runs, so ready only judges grabs of the expected size.
        if (grabWindow(display, window, &shot) && shot.width == width && shot.height == height &&
            ready(shot)) {
            return shot;
        }
        usleep(10 * 1000);
    }
    ADD_FAILURE() << "never saw " << what;
    return shot;
}

void expectBothCubesTurn(Display* display, Window window, const Screenshot& first, double seconds) {
    Screenshot later = first;
    const double deadline = monotonicSeconds() + seconds;
    HalfChanges changed = {0, 0};
    // Each new grab is compared with the same first one and replaces the previous counts, so both
    // halves must reach 200 in one and the same grab.
    while ((changed.left < 200 || changed.right < 200) && monotonicSeconds() < deadline) {
        ASSERT_TRUE(grabWindow(display, window, &later));
        changed = changedPixels(first, later);
    }
    EXPECT_GE(changed.left, 200) << "the left cube stands still";
    EXPECT_GE(changed.right, 200) << "the right cube stands still";
}
