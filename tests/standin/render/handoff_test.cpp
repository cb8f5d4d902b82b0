// The queue between threads: items in order, a bounded queue holding its
// producer back until there is room, and a producer waiting for room let go
// when the queue is closed (an encoder that failed must not leave the thread
// feeding it stuck).
#include "standin/render/handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace {

using standin::Handoff;
using namespace std::chrono_literals;

TEST(Handoff, ABoundedQueueHoldsItsProducerBackAndKeepsTheOrder) {
    Handoff<int> q(2);
    auto producer = std::async(std::launch::async, [&] {
        for (int i = 0; i < 5; ++i)
            if (!q.push(i)) return false;
        q.close();
        return true;
    });
    // The producer stops at the bound until items are taken.
    EXPECT_EQ(producer.wait_for(100ms), std::future_status::timeout);
    std::vector<int> got;
    int item = -1;
    while (got.size() < 6 && q.pop(item)) got.push_back(item);
    ASSERT_EQ(producer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(producer.get());
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Handoff, ClosingLetsAProducerWaitingForRoomGoAndKeepsWhatWasQueued) {
    Handoff<int> q(1);
    ASSERT_TRUE(q.push(7));
    auto waiting = std::async(std::launch::async, [&] { return q.push(8); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    q.close();
    int item = -1;
    if (waiting.wait_for(10s) != std::future_status::ready) {
        q.pop(item);    // room, so that the stuck producer ends and the test with it
        FAIL() << "closing the queue left its producer waiting for room";
    }
    EXPECT_FALSE(waiting.get()) << "an item pushed into a closed, full queue is dropped";
    EXPECT_TRUE(q.pop(item));
    EXPECT_EQ(item, 7);
    EXPECT_FALSE(q.pop(item));
}

TEST(Handoff, AnUnboundedQueueTakesItemsAfterItIsClosed) {
    // Closing ends the waits of those who take; with no bound nothing is dropped.
    Handoff<int> q;
    q.close();
    EXPECT_TRUE(q.push(1));
    int item = 0;
    EXPECT_TRUE(q.pop(item));
    EXPECT_EQ(item, 1);
    EXPECT_FALSE(q.pop(item));
}

}  // namespace
