// The workers' messages: each problem said once, though each worker names
// its own frames in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/render/worker_messages.h"

namespace {

TEST(WorkerMessages, EachProblemIsSaidOnce) {
    const struct {
        std::size_t worker;
        const char *line;
        bool said;
    } lines[] = {
        {0, "hud: background image plates/p.0000.png: cannot read it: no such file", true},
        // The same plates missing where worker 1's frames start.
        {1, "hud: background image plates/p.0008.png: cannot read it: no such file", false},
        {2, "hud: background image plates/p.0016.png: cannot read it: no such file", false},
        // A worker's own lines that differ in numbers are its own problems.
        {0, "hud: background image plates/p.0001.png: cannot read it: no such file", true},
        // The very same line again, from anyone: said already.
        {0, "hud: module warning: item 268435457 is unknown", true},
        {0, "hud: module warning: item 268435457 is unknown", false},
        {3, "hud: module warning: item 268435457 is unknown", false},
        // Another problem, though it shares words and numbers.
        {1, "hud: background image plates/p.0008.png: frame 8 is 64x48 but the background is 32x24", true},
        {2, "hud: background image plates/p.0016.png: frame 16 is 64x48 but the background is 32x24", false},
        // Digits joined by other characters make more than one run.
        {3, "hud: frame 1-2 failed", true},
        {0, "hud: frame 12 failed", true},
    };
    standin::WorkerMessages messages;
    for (const auto &l : lines) EXPECT_EQ(messages.first_time(l.line, l.worker), l.said) << l.worker << ": " << l.line;
}

TEST(WorkerMessages, ShapeMasksEveryRunOfDigits) {
    EXPECT_EQ(standin::message_shape("frame 0042 of 7-9, 1080p"), "frame # of #-#, #p");
    EXPECT_EQ(standin::message_shape("12"), "#");
    EXPECT_EQ(standin::message_shape(""), "");
}

}  // namespace
