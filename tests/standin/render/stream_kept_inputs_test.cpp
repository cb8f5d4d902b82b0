// Frames made and taken by the caller through stream workers (fill_input,
// take_output, as a video render does): every frame comes back in order
// with the very input its worker was given and the output one process
// gives, with one frame a worker in flight or two (the next one then waits
// for its output slot until the frame before is taken).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/render/console.h"
#include "standin/render/stream_render.h"
#include "support/hud.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/scenes.h"
#include "support/tempdir.h"

namespace {

constexpr int kW = 48, kH = 36, kFrames = 24;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kW) * kH * 4;

// Frame n's input: noise of its own, so that a slot holding another frame's
// input shows.
std::string input_of(long n) {
    std::mt19937 random(static_cast<unsigned>(7919 * n + 13));
    std::string frame(kFrameBytes, '\0');
    for (char &c : frame) c = static_cast<char>(random() & 0xff);
    return frame;
}

TEST(StreamKeptInputs, EachFrameComesBackInOrderWithItsOwnInputAndTheOutputOfOneProcess) {
    hudtest::TempDir dir;
    const std::string scene = dir.write("s.json", hudtest::HudScene().frames(0, kFrames - 1).size(kW, kH)
                                                      .settings(hudtest::blinker_settings()).text());
    std::string inputs;
    for (long n = 0; n < kFrames; ++n) inputs += input_of(n);
    dir.write("in.rgba", inputs);
    const hudtest::RunResult reference = hudtest::run_hud(
        {"render", scene, "--quiet", "--background", "-", "-o", "-", "--jobs", "1"}, dir.path().string(),
        dir.file("in.rgba"));
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(reference.out.size(), kFrames * kFrameBytes);

    // The render runs in this process and its workers; should it wait for
    // good, the alarm ends the test.
    ::alarm(120);
    struct Case {
        int jobs;
        int frames_ahead;
        bool prefault = false;  // the slots faulted in beside the first frames, as a video render does
    };
    for (const Case c : {Case{2, 1}, Case{3, 1}, Case{5, 1}, Case{2, 2}, Case{3, 2}, Case{5, 2}, Case{3, 1, true},
                         Case{5, 2, true}}) {
        SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", frames ahead " + std::to_string(c.frames_ahead) +
                     (c.prefault ? ", slots faulted in" : ""));
        standin::StreamPlan plan;
        plan.range = {0, kFrames - 1};
        plan.jobs = c.jobs;
        plan.width = kW;
        plan.height = kH;
        plan.frames_ahead = c.frames_ahead;
        plan.prefault_slots = c.prefault;
        plan.worker_argv = [&](int k) {
            return std::vector<std::string>{hudtest::hud_binary(), "render", scene, "-o", "-", "--frames",
                                            "0-" + std::to_string(kFrames - 1), "--module", hudtest::module_path(),
                                            "--jobs", "1", "--worker", "--size",
                                            std::to_string(kW) + "x" + std::to_string(kH), "--background", "-",
                                            "--quiet", "--stream-worker", std::to_string(k)};
        };
        long next_filled = 0;
        plan.fill_input = [&](long n, uint8_t *into) {
            EXPECT_EQ(n, next_filled);
            next_filled = n + 1;
            const std::string frame = input_of(n);
            std::memcpy(into, frame.data(), kFrameBytes);
        };
        // Taking a frame takes a while now and then, so that workers finish
        // their next frames before it and the reader gets ahead of them.
        std::mt19937 pauses(static_cast<unsigned>(c.jobs * 10 + c.frames_ahead));
        std::vector<long> taken;
        plan.take_output = [&](long n, const uint8_t *input, const uint8_t *output) {
            taken.push_back(n);
            EXPECT_TRUE(input && std::memcmp(input, input_of(n).data(), kFrameBytes) == 0)
                << "frame " << n << " came back with another input";
            EXPECT_EQ(std::memcmp(output, reference.out.data() + static_cast<std::size_t>(n) * kFrameBytes,
                                  kFrameBytes),
                      0)
                << "frame " << n << "'s output differs from one process's";
            if (pauses() % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauses() % 8));
            return true;
        };
        std::ostringstream messages;
        standin::RenderConsole console(kFrames, false, messages);
        bool stopped = true;
        const int status = standin::run_stream_render(plan, console, [] { return false; }, stopped);
        EXPECT_EQ(status, 0) << messages.str();
        EXPECT_FALSE(stopped);
        EXPECT_EQ(messages.str(), "");
        std::vector<long> in_order(kFrames);
        for (long n = 0; n < kFrames; ++n) in_order[static_cast<std::size_t>(n)] = n;
        EXPECT_EQ(taken, in_order);
    }
    ::alarm(0);
}

}  // namespace
