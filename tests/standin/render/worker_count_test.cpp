// The default number of workers: the cores for a long render, fewer when
// memory is short or the render too short to gain from them, one for one
// frame, and a line that says which limit set it.
#include <gtest/gtest.h>

#include "standin/render/worker_count.h"

namespace {

// Sets only the affinity cores and the free memory, and leaves the other limits at the defaults of
// MachineLimits, so a case that needs a CPU quota has to add it afterwards. Gigabytes are decimal:
// 0.1 becomes 100 million bytes.
standin::MachineLimits machine(int cores, double memory_gb) {
    standin::MachineLimits m;
    m.affinity_cores = cores;
    m.memory_available = static_cast<std::uint64_t>(memory_gb * 1e9);
    return m;
}

standin::RenderShape shape(long frames, int w, int h, bool pipes = false, bool images = false) {
    standin::RenderShape s;
    s.frames = frames;
    s.width = w;
    s.height = h;
    s.through_pipes = pipes;
    s.image_files = images;
    s.image_library = images;   // files in other formats than PNG
    return s;
}

// Each case bounds the count from both sides. Equal bounds pin it, while a range such as 2 to 14
// on 15 cores only asks for more than one worker and fewer than the cores, so the cost estimates
// can be tuned without breaking the test.
TEST(WorkerCount, CoresMemoryAndLengthOfTheRender) {
    struct Case {
        const char *what;
        standin::MachineLimits machine;
        standin::RenderShape shape;
        int at_least, at_most;
        const char *says;
    };
    const std::vector<Case> cases = {
        {"120 PNG frames of 1920x1080 on 15 cores", machine(15, 20), shape(120, 1920, 1080, false, true), 15, 15,
         "15 cores"},
        {"300 raw frames through pipes on 8 cores", machine(8, 20), shape(300, 1920, 1080, true), 8, 8, "8 cores"},
        {"one frame", machine(15, 20), shape(1, 1920, 1080), 1, 1, "1 process"},
        {"20 small frames: starting workers costs more", machine(15, 20), shape(20, 64, 48), 1, 1,
         "more would not be faster"},
        {"20 frames of 1920x1080: a few workers", machine(15, 20), shape(20, 1920, 1080, true), 2, 14,
         "more would not be faster"},
        {"2160p with 600 MB left: the memory", machine(15, 0.6), shape(300, 3840, 2160, true), 1, 3, "memory for"},
        {"2160p with 100 MB left: one process", machine(15, 0.1), shape(300, 3840, 2160, true), 1, 1, "memory for 1"},
        {"a CPU quota of 2.5 cores", [] {
             // The quota, not the 15 cores, has to set the count here, and its fraction is rounded
             // down: 2.5 cores give 2 workers.
             standin::MachineLimits m = machine(15, 20);
             m.cpu_quota = 2.5;
             return m;
         }(), shape(300, 1920, 1080), 2, 2, "CPU quota of 2.50 cores"},
    };
    for (const Case &c : cases) {
        const standin::WorkerChoice choice = standin::choose_workers(c.machine, c.shape);
        EXPECT_GE(choice.workers, c.at_least) << c.what << ": " << choice.why;
        EXPECT_LE(choice.workers, c.at_most) << c.what << ": " << choice.why;
        EXPECT_NE(choice.why.find(c.says), std::string::npos) << c.what << ": " << choice.why;
        // Position 0 means that the explanation opens with the chosen number itself.
        EXPECT_EQ(choice.why.find(std::to_string(choice.workers)), 0u) << c.what << ": " << choice.why;
    }
}

// More frames never mean fewer workers, and a longer start means no more.
TEST(WorkerCount, GrowsWithTheFramesAndShrinksWithTheStartCost) {
    const standin::MachineLimits m = machine(15, 20);
    int before = 1;
    for (long frames : {1L, 2L, 5L, 10L, 20L, 50L, 100L, 1000L}) {
        const int n = standin::choose_workers(m, shape(frames, 1280, 720)).workers;
        EXPECT_GE(n, before) << frames << " frames";
        // Each count becomes the floor for the next, longer render, so the frame counts in the
        // list must stay in ascending order.
        before = n;
    }
    standin::WorkerCosts slow_start;
    slow_start.start_in_worker = 1.0;
    // Equal counts pass too. The second call leaves the costs out and so uses the default ones.
    EXPECT_LE(standin::choose_workers(m, shape(50, 1280, 720), slow_start).workers,
              standin::choose_workers(m, shape(50, 1280, 720)).workers);
}

}  // namespace
