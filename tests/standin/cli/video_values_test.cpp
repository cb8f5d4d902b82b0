// The values of a video render: times on the command line, and the test
// of frame times that lie one to a scene frame (the condition for workers).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "standin/cli/video_command.h"
#include "standin/render/video_render.h"
#include "standin/render/video_stream.h"

namespace {

TEST(VideoValues, TimesAreSecondsOrMinutesAndHoursAndNothingElse) {
    const std::vector<std::pair<std::string, double>> good = {
        {"0", 0}, {"12.5", 12.5}, {"1:02.5", 62.5}, {"01:00:00", 3600}, {"0:59.999", 59.999}, {".5", 0.5}};
    for (const auto &[text, seconds] : good) EXPECT_DOUBLE_EQ(standin::parse_video_time("--from", text), seconds) << text;
    for (const std::string bad : {"", "-1", "1:", ":5", "1:75", "1.5:00", "a", "1:2:3:4", "1e3", "12s", "1..2"}) {
        try {
            standin::parse_video_time("--to", bad);
            ADD_FAILURE() << "'" << bad << "' was taken";
        } catch (const standin::UsageError &e) {
            EXPECT_NE(std::string(e.what()).find("--to " + bad), std::string::npos) << e.what();
        }
    }
}

TEST(VideoValues, FramesLieOneToASceneFrameOnlyWhenNoneIsSkippedOrDoubled) {
    struct Case {
        std::vector<double> times;
        double fps;
        bool one_each;
    };
    const std::vector<Case> cases = {
        {{0, 1 / 30.0, 2 / 30.0}, 30, true},
        {{1.0, 1.0 + 1 / 25.0}, 25, true},                  // a cut: the first frame later
        {{0, 0.033, 0.067, 0.1}, 30, true},                 // times kept to milliseconds
        {{0, 1 / 30.0, 3 / 30.0}, 30, false},               // a frame skipped
        {{0, 1 / 60.0, 2 / 30.0}, 30, false},               // two times on one frame
        {{0, 0.5 / 30.0}, 30, false},                       // half a frame off the grid
        {{}, 30, false},
    };
    for (const Case &c : cases) EXPECT_EQ(standin::one_frame_each(c.times, c.fps), c.one_each) << c.times.size();
    EXPECT_EQ(standin::scene_frame_at(1.5, 30, 10), 55);
    EXPECT_EQ(standin::scene_frame_at(0.0166, 30, 0), 0);
    EXPECT_THROW(standin::scene_frame_at(std::numeric_limits<double>::infinity(), 30, 0), standin::RenderError);
}

}  // namespace
