// A log's series thinned as it is read: what is kept of samples denser than
// the frames, of samples at repeated or falling times, and around a break
// the file marks.
#include <gtest/gtest.h>

#include <vector>

#include "standin/scene/import/flight/flight_log.h"

namespace {

using standin::FlightFix;

TEST(ThinnedSeries, KeepsTheFirstAndLastOfEachFrameAndEveryBreak) {
    struct Sample {
        double time;
        bool segment_start = false;
    };
    struct Case {
        const char *what;
        double frame_seconds;
        std::vector<Sample> given;
        std::vector<double> kept;
        std::size_t repeated, backwards;
    };
    const Case cases[] = {
        {"no frame rate: every sample", 0, {{0}, {0.1}, {0.2}, {0.3}}, {0, 0.1, 0.2, 0.3}, 0, 0},
        {"five a frame: the first and the last of each", 1, {{0}, {0.2}, {0.4}, {0.6}, {0.8}, {1.0}, {1.2}, {1.4}},
         {0, 0.8, 1.0, 1.4}, 0, 0},
        {"sparser than the frames: every sample", 0.1, {{0}, {1}, {2.5}, {2.6}}, {0, 1, 2.5, 2.6}, 0, 0},
        {"repeated and falling times dropped and counted", 0, {{0}, {1}, {1}, {0.5}, {2}, {2}}, {0, 1, 2}, 2, 1},
        {"falling times among dense ones", 1, {{0}, {0.5}, {0.4}, {0.9}, {0.9}}, {0, 0.9}, 1, 1},
        {"a break keeps itself and the sample before it", 1, {{0}, {0.2}, {0.4, true}, {0.6}, {0.8}}, {0, 0.2, 0.4, 0.8}, 0, 0},
        {"a break at a frame's last sample", 1, {{0}, {0.2}, {0.4}, {0.6, true}, {1.1}}, {0, 0.4, 0.6, 1.1}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        standin::ThinnedSeries<FlightFix> series(c.frame_seconds);
        for (const Sample &s : c.given) series.push_back(FlightFix{s.time, {}, s.segment_start});
        std::vector<double> kept;
        for (const FlightFix &f : series) kept.push_back(f.time);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(series.dropped().repeated, c.repeated);
        EXPECT_EQ(series.dropped().backwards, c.backwards);
        for (const FlightFix &f : series)
            for (const Sample &s : c.given)
                if (s.time == f.time && s.segment_start) {
                    EXPECT_TRUE(f.segment_start) << f.time;
                }
    }
}

// An hour at 500 Hz thinned for 30 frames a second keeps about two samples
// a frame: the memory of the frames, not of the file.
TEST(ThinnedSeries, ADenseLogKeepsAboutTwoSamplesAFrame) {
    standin::FlightTrack track(1.0 / 30);
    for (int i = 0; i < 3600 * 500; ++i) track.value("airspeed").samples.emplace_back(i / 500.0, 20.0);
    const auto &kept = track.value("airspeed").samples;
    EXPECT_LE(kept.size(), 2u * 3600 * 30 + 1);
    EXPECT_GE(kept.size(), 2u * 3600 * 30 - 1);
    EXPECT_EQ(kept.front().first, 0);
    EXPECT_EQ(kept.back().first, (3600 * 500 - 1) / 500.0);
}

}  // namespace
