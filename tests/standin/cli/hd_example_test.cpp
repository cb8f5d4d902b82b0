// examples/hd.json, the HUD laid out for 1920 x 1080, renders well there:
// its meters are solid bars and its strokes 3 pixels thick, where the demo's
// HUD, laid out for 640 x 480, falls apart into separate 1-pixel lines when
// rendered at the same size (the contrast shows that the probes see it).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "standin/frames/image_io.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using Colour = std::array<int, 3>;

// The lengths of the runs of pixels of `colour` (within 3 of each channel)
// along a scan of `length` pixels from (x, y), down or across.
std::vector<int> runs_of(const standin::Frame &f, int x, int y, bool down, int length, Colour colour) {
    std::vector<int> runs;
    int run = 0;
    for (int i = 0; i <= length; ++i) {
        bool match = false;
        if (i < length) {
            const uint8_t *p = f.pixel(down ? x : x + i, down ? y + i : y);
            match = std::abs(p[0] - colour[0]) <= 3 && std::abs(p[1] - colour[1]) <= 3 && std::abs(p[2] - colour[2]) <= 3;
        }
        if (match) ++run;
        if (!match && run > 0) {
            runs.push_back(run);
            run = 0;
        }
    }
    return runs;
}

const Colour kThrottle{255, 176, 0}, kFuel{0, 200, 255}, kGLoad{255, 64, 64}, kGreen{0, 255, 96};

TEST(HdExample, MetersAreSolidAndStrokesThickAt1080p) {
    hudtest::TempDir dir;
    const std::string examples = hudtest::source_dir() + "/examples/";
    const hudtest::RunResult hd = hudtest::run_hud(
        {"render", examples + "hd.json", "--frames", "60", "-o", dir.file("hd/f.%04d.png"), "--quiet", "--jobs", "1"});
    ASSERT_EQ(hd.status, 0) << hd.err;
    const standin::Frame frame = standin::read_image(dir.file("hd/f.0060.png"));
    ASSERT_EQ(frame.width(), 1920);
    ASSERT_EQ(frame.height(), 1080);
    struct Probe {
        const char *what;
        int x, y;
        bool down;
        int length;
        Colour colour;
        int thinnest, thickest;     // pixels: one run of the colour, this thick
    };
    // Bars 14 pixels thick (25 base-size units of 0.5625 pixels down may
    // cover 15 rows), strokes of 3.
    const Probe probes[] = {
        {"throttle meter, down through it", 100, 910, true, 80, kThrottle, 14, 15},
        {"fuel meter, down through it", 100, 950, true, 50, kFuel, 14, 15},
        {"g-load meter, across it", 520, 1015, false, 60, kGLoad, 14, 15},
        {"heading tape, down through it", 800, 50, true, 40, kGreen, 3, 3},
    };
    for (const Probe &p : probes) {
        const std::vector<int> runs = runs_of(frame, p.x, p.y, p.down, p.length, p.colour);
        ASSERT_EQ(runs.size(), 1u) << p.what << ": " << ::testing::PrintToString(runs);
        EXPECT_GE(runs[0], p.thinnest) << p.what;
        EXPECT_LE(runs[0], p.thickest) << p.what;
    }

    // The demo's HUD at the same size: 6 lines 2 or 3 pixels apart for each
    // bar, strokes of one pixel.
    const hudtest::RunResult demo = hudtest::run_hud({"render", examples + "demo.json", "--size", "1920x1080", "--frames",
                                                      "60", "-o", dir.file("demo/f.%04d.png"), "--quiet", "--jobs", "1"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    const standin::Frame scaled = standin::read_image(dir.file("demo/f.0060.png"));
    EXPECT_EQ(runs_of(scaled, 200, 930, true, 40, kThrottle), std::vector<int>(6, 1));
    EXPECT_EQ(runs_of(scaled, 800, 55, true, 30, kGreen), std::vector<int>{1});
}

}  // namespace
