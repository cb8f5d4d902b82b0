// Chunks of a farm run, the frames left to render when resuming, and the
// chunk size chosen when none is given.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "standin/farm/chunk_plan.h"

namespace {

using standin::FrameRange;

std::string texts(const std::vector<FrameRange> &ranges) {
    std::string s;
    for (const FrameRange &r : ranges) s += (s.empty() ? "" : " ") + standin::range_text(r);
    return s;
}

TEST(ChunkPlan, ChunksCoverTheRangeInOrder) {
    struct Case {
        FrameRange range;
        int chunk;
        const char *expected;
    };
    const Case cases[] = {
        {{0, 119}, 30, "0-29 30-59 60-89 90-119"},
        {{0, 9}, 4, "0-3 4-7 8-9"},
        {{5, 5}, 10, "5-5"},
        {{-5, 4}, 3, "-5--3 -2-0 1-3 4-4"},
        {{0, 9}, 100, "0-9"},
        {{INT_MAX - 2, INT_MAX}, 2, "2147483645-2147483646 2147483647-2147483647"},
    };
    for (const Case &c : cases) EXPECT_EQ(texts(standin::chunks_of(c.range, c.chunk)), c.expected) << c.expected;
}

// Chunks counted and made one by one agree with the listed ones, and hold
// for ranges whose chunks could never all be kept.
TEST(ChunkPlan, ChunksAreCountedAndMadeWithoutListingThem) {
    struct Case {
        FrameRange range;
        int chunk;
        long count;
        const char *last;
    };
    const Case cases[] = {
        {{0, 119}, 30, 4, "90-119"},
        {{0, 9}, 4, 3, "8-9"},
        {{7, 7}, 1, 1, "7-7"},
        {{0, 1999999999}, 1, 2000000000, "1999999999-1999999999"},
        {{INT_MIN, INT_MAX}, 1000000000, 5, "1852516352-2147483647"},
        {{INT_MIN, INT_MAX}, INT_MAX, 3, "2147483646-2147483647"},
        {{5, 4}, 10, 0, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(standin::chunk_count(c.range, c.chunk), c.count) << c.last;
        if (c.count == 0) continue;
        EXPECT_EQ(standin::range_text(standin::chunk_at(c.range, c.chunk, c.count - 1)), c.last);
        if (c.count < 100) {
            const auto listed = standin::chunks_of(c.range, c.chunk);
            ASSERT_EQ(static_cast<long>(listed.size()), c.count);
            for (long k = 0; k < c.count; ++k)
                EXPECT_EQ(standin::range_text(standin::chunk_at(c.range, c.chunk, k)), standin::range_text(listed[k]));
        }
    }
}

TEST(ChunkPlan, ResumingRendersOnlyTheMissingFramesInRunsInsideTheChunks) {
    // Chunks of 10 over 0-39; missing: 3, 8-14 (across a chunk's end), 20-29
    // (a whole chunk) and 39 (the last frame).
    std::set<int> missing{3, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 39};
    for (int n = 8; n <= 14; ++n) missing.insert(n);
    const auto runs = standin::missing_runs({0, 39}, 10, [&](int n) { return missing.count(n) == 0; });
    EXPECT_EQ(texts(runs), "3-3 8-9 10-14 20-29 39-39");
    EXPECT_TRUE(standin::missing_runs({0, 39}, 10, [](int) { return true; }).empty());
    EXPECT_EQ(texts(standin::missing_runs({0, 39}, 10, [](int) { return false; })), "0-9 10-19 20-29 30-39");

    // The visiting form stops when told: of a range of two billion frames,
    // none there, only the frames of the runs taken are looked at.
    std::vector<FrameRange> taken;
    long looked = 0;
    standin::for_each_missing_run(
        {0, 1999999999}, 1000,
        [&](int) {
            ++looked;
            return false;
        },
        [&](FrameRange run) {
            taken.push_back(run);
            return taken.size() < 3;
        });
    EXPECT_EQ(texts(taken), "0-999 1000-1999 2000-2999");
    EXPECT_EQ(looked, 3000);
}

TEST(ChunkPlan, TheDefaultChunkSpreadsTheFramesOverTheSlotsWithAFloor) {
    EXPECT_EQ(standin::default_chunk(120, 4), 30);
    EXPECT_EQ(standin::default_chunk(121, 4), 31);
    EXPECT_EQ(standin::default_chunk(120, 15), standin::kMinimumChunk);
    EXPECT_EQ(standin::default_chunk(5, 100), 5);          // never more than the frames
    EXPECT_EQ(standin::default_chunk(1000000, 1), 1000000);
}

}  // namespace
