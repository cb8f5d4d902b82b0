// The frame slots of a render through pipes whose inputs are kept until
// their frames are written: a worker's frames in flight never share a slot,
// a frame holds both its slots until written, and a worker's next frame
// waits for an output slot rather than taking one in use.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "standin/render/stream_frames_in_flight.h"

namespace {

using standin::Answer;
using standin::FramesInFlight;
using standin::StreamPlan;

StreamPlan one_worker(int frames_ahead, bool keep_inputs) {
    StreamPlan plan;
    plan.range = {0, 9};
    plan.jobs = 1;
    plan.width = plan.height = 1;
    plan.frames_ahead = frames_ahead;
    if (keep_inputs) plan.take_output = [](long, const uint8_t *, const uint8_t *) { return true; };
    return plan;
}

// Frame n read and handed out, as the reader and the dealer do it.
int read_frame(FramesInFlight &frames, long n) {
    const int in = frames.slot_to_read(n);
    EXPECT_GE(in, 0) << "frame " << n;
    frames.read(n, in);
    int slot = -2;
    std::string why;
    EXPECT_EQ(frames.input(n, slot, why), Answer::Done) << "frame " << n;
    EXPECT_EQ(slot, in) << "frame " << n;
    return in;
}

TEST(StreamFramesInFlight, AKeptInputHoldsItsSlotUntilWrittenAndTheNextFrameWaitsForAnOutputSlot) {
    for (int ahead : {1, 2}) {
        SCOPED_TRACE("frames ahead " + std::to_string(ahead));
        const StreamPlan plan = one_worker(ahead, true);
        EXPECT_EQ(standin::slots_per_worker(plan), static_cast<std::size_t>(ahead) + 1);
        FramesInFlight frames(plan);
        long next_read = 0;
        int in = read_frame(frames, next_read++);
        for (long n = 0; n < 9; ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const int out = frames.output_slot(n);
            ASSERT_GE(out, 0);
            EXPECT_NE(out, in);
            frames.rendered(n);
            EXPECT_EQ(frames.kept_input(n), in);
            // With two frames ahead the next frame is read while this one
            // waits to be written, into a slot of its own, and waits for
            // its output slot until this one is written.
            int next_in = -1;
            if (ahead == 2) {
                next_in = read_frame(frames, next_read++);
                EXPECT_TRUE(std::set<int>({in, out, next_in}).size() == 3)
                    << in << " " << out << " " << next_in;
                EXPECT_EQ(frames.output_slot(n + 1), -1);
                EXPECT_EQ(frames.kept_input(n), in);
            }
            frames.written(n, out);
            EXPECT_EQ(frames.kept_input(n), -1);
            if (ahead == 1) next_in = read_frame(frames, next_read++);
            in = next_in;
        }
    }
}

}  // namespace
