// Splitting a render's frames among worker processes.
#include <gtest/gtest.h>

#include "standin/render/parallel_render.h"

namespace {

// When the division leaves a remainder the earlier chunks are the longer ones: 10 frames in 3 jobs
// give 4, 3 and 3. Zero jobs count as one, and a range whose last frame is before its first gives
// no chunks.
TEST(SplitFrames, ContiguousChunksOfNearlyEqualSize) {
    struct Case {
        int first, last, jobs;
        std::vector<std::pair<int, int>> chunks;
    };
    const Case cases[] = {
        {0, 9, 3, {{0, 3}, {4, 6}, {7, 9}}},
        {5, 6, 8, {{5, 5}, {6, 6}}},            // no more chunks than frames
        {0, 0, 4, {{0, 0}}},
        {-3, 2, 2, {{-3, -1}, {0, 2}}},
        {0, 9, 0, {{0, 9}}},
        {3, 2, 2, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const auto &k : standin::split_frames(c.first, c.last, c.jobs)) got.push_back({k.first, k.last});
        EXPECT_EQ(got, c.chunks) << c.first << "-" << c.last << " in " << c.jobs;
    }
}

}  // namespace
