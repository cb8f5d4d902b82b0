// The editor's time to the scene's frame: the times ffmpeg and MLT hand the
// plug-in, from raw input and from containers that keep milliseconds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "standin/frei0r/frame_clock.h"

namespace {

using standin::frei0r::frame_at_time;

constexpr double kNtsc = 24000.0 / 1001.0;

// The cases expect time * unit * fps, rounded, plus the rounded first to give the frame: 33 *
// 0.001 * 30 = 0.99 gives 1. off_grid tells that the time lies too far from a whole frame; the
// cases hold 0.25 of a frame to be on the grid and 0.4 off it.
struct Case {
    const char *name;
    double time, unit, fps, first;
    int frame;
    bool off_grid;
};

TEST(FrameClock, TimesOfTheEditorsGiveTheirFrames) {
    // The row with first 14.6 expects off_grid false, which shows that first is rounded before it
    // is added: 1 + 14.6 = 15.6 would be 0.4 off the grid.
    const Case cases[] = {
        {"ffmpeg, raw input at 30 fps: milliseconds", 7 * 1000.0 / 30, 0.001, 30, 0, 7, false},
        {"MLT: seconds", 7 / 30.0, 1, 30, 0, 7, false},
        {"Matroska keeps 33 ms for frame 1 at 30 fps", 33, 0.001, 30, 0, 1, false},
        {"Matroska keeps 42 ms for frame 1 at 24000/1001", 42, 0.001, kNtsc, 0, 1, false},
        {"after -ss, time restarts at the first frame", 0, 0.001, 30, 15, 15, false},
        {"the first frame is rounded to a whole frame", 1000 / 30.0, 0.001, 30, 14.6, 16, false},
        {"the scene may start before frame 0", 2 / 30.0, 1, 30, -5, -3, false},
        {"a quarter frame off is still on the grid", 1.25 / 30, 1, 30, 0, 1, false},
        {"a seek into the middle of a frame is off the grid", 1.4 / 30, 1, 30, 0, 1, true},
        {"halves go away from zero", 2.5 / 30, 1, 30, 0, 3, true},
        {"negative times round the same way", -1.4 / 30, 1, 30, 10, 9, true},
    };
    for (const Case &c : cases) {
        const auto at = frame_at_time(c.time, c.unit, c.fps, c.first);
        // The result is empty when no frame can be given, so this must hold before at is read; a
        // failure ends the test and leaves the later cases unrun.
        ASSERT_TRUE(at) << c.name;
        EXPECT_EQ(at->frame, c.frame) << c.name;
        EXPECT_EQ(at->off_grid, c.off_grid) << c.name;
    }
}

// Truncating would give the frame before for many frames of a video:
// every millisecond time of 300 frames comes back to its frame.
TEST(FrameClock, MillisecondTimesOfAContainerComeBackToTheirFrames) {
    for (const double fps : {30.0, 25.0, kNtsc, 60000.0 / 1001.0}) {
        for (int n = 0; n < 300; ++n) {
            // Rounding moves a time by at most 0.5 ms, about 0.03 of a frame at 60000/1001 fps, so
            // no time here may count as off the grid.
            const double ms = std::round(n * 1000.0 / fps);
            const auto at = frame_at_time(ms, 0.001, fps, 0);
            ASSERT_TRUE(at);
            EXPECT_EQ(at->frame, n) << "fps " << fps << ", " << ms << " ms";
            EXPECT_FALSE(at->off_grid) << "fps " << fps << ", " << ms << " ms";
        }
    }
}

TEST(FrameClock, TimesThatGiveNoFrame) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(frame_at_time(nan, 1, 30, 0));
    EXPECT_FALSE(frame_at_time(inf, 1, 30, 0));
    EXPECT_FALSE(frame_at_time(1, 1, 30, nan));
    EXPECT_FALSE(frame_at_time(1e9, 1, 30, 0)) << "frame 3e10 is beyond an int";
    // The time is 0 here, so the first frame alone takes the result beyond an int.
    EXPECT_FALSE(frame_at_time(0, 1, 30, 3e9));
    // The largest int is itself still a frame, and a double holds it exactly.
    const auto last = frame_at_time(0, 1, 30, std::numeric_limits<int>::max());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->frame, std::numeric_limits<int>::max());
}

}  // namespace
