// The progress bar: its line, how often it redraws, and silence when off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <sstream>

#include "standin/render/progress.h"

namespace {

// The fake clock reads 10, 20, 170 and 171 ms at the four frames. The second comes 10 ms after a
// draw and is skipped, the third 160 ms after it and is drawn, and the fourth is drawn after only
// 1 ms because it is the last.
TEST(Progress, RedrawsAtMostTenTimesASecondAndAlwaysAtTheEnd) {
    using Clock = standin::Progress::Clock;
    Clock::time_point t{};
    // Declared outside the block, since the bar still writes its closing newline here when it is
    // destroyed.
    std::vector<std::string> drawn;
    {
        standin::Progress p(
            4, [&](const std::string &s) { drawn.push_back(s); }, [&] { return t; });
        t += std::chrono::milliseconds(10);
        p.frame_done();     // the first frame draws
        t += std::chrono::milliseconds(10);
        p.frame_done();     // too soon
        t += std::chrono::milliseconds(150);
        p.frame_done();     // drawn
        t += std::chrono::milliseconds(1);
        p.clear();
        p.frame_done();     // the last frame always draws
    }                       // and the line is ended
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_NE(drawn[0].find("1/4 frames"), std::string::npos);
    EXPECT_NE(drawn[1].find("3/4 frames"), std::string::npos);
    EXPECT_EQ(drawn[2], "\r\033[K");
    EXPECT_NE(drawn[3].find("4/4 frames"), std::string::npos);
    EXPECT_EQ(drawn[4], "\n");
}

TEST(Progress, ShowsItsLabelAfterTheFigures) {
    std::vector<std::string> drawn;
    {
        standin::Progress p(2, [&](const std::string &s) { drawn.push_back(s); });
        p.set_label("12 workers");
        p.frame_done();
    }
    ASSERT_FALSE(drawn.empty());
    // The first entry is the drawn line; the last one is the newline written at destruction.
    const std::string &line = drawn.front();
    EXPECT_NE(line.find("1/2 frames"), std::string::npos) << line;
    // The escape that clears to the end of the line is 3 characters, and two spaces with "12
    // workers" are 12.
    EXPECT_EQ(line.substr(line.size() - 3 - 12), "  12 workers\033[K") << line;
}

TEST(Progress, DisabledWritesNothing) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // The bar is gone before the write end is closed, so anything its destructor wrote would
        // be in the pipe too. With no writer left, read returns 0 for an empty pipe instead of
        // blocking.
        standin::Progress p(2, false, fds[1]);
        p.frame_done();
        p.frame_done();
    }
    ::close(fds[1]);
    char c;
    EXPECT_EQ(::read(fds[0], &c, 1), 0);
    ::close(fds[0]);
}


// 40 frames in 3.2 s are 12.5 a second, and the 60 left take 4.8 s, shown as 0:05. At 1 frame a
// second 4999 s remain, which is 1:23:19. With no frame done there is no rate, so dashes stand in
// for both figures.
TEST(ProgressLine, ShowsFramesRateAndTimeLeft) {
    EXPECT_EQ(standin::progress_line(0, 100, 0, 10), "[----------]   0/100 frames  -- fps  --:-- left");
    EXPECT_EQ(standin::progress_line(40, 100, 3.2, 10), "[####------]  40/100 frames  12.5 fps  0:05 left");
    EXPECT_EQ(standin::progress_line(100, 100, 8, 10), "[##########] 100/100 frames  12.5 fps  0:00 left");
    EXPECT_EQ(standin::progress_line(1, 5000, 1, 4), "[----]    1/5000 frames  1.0 fps  1:23:19 left");
}

}  // namespace
