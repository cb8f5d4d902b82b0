// Long runs (label "long"): 20,000 frames through pipes with the default
// worker count, and a web editor session of 5,000 changes. Neither may grow:
// resident memory at the end stays within 5 % of what it was after the first
// 100, and the descriptors and processes at the end are those of then. Once
// the run is over, this process has the descriptors and children it had
// before it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/paths.h"
#include "support/process_usage.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "support/web_editor.h"
#include "standin/frames/write_all.h"

namespace {

using hudtest::ProcessUsage;
using hudtest::TempDir;

// The demo scene over `frames` frames of 64 x 48.
std::string demo_scene(int frames) {
    std::string text = TempDir::read(hudtest::source_dir() + "/examples/demo.json");
    text = std::regex_replace(text, std::regex(R"("frames": \[0, 119\])"),
                              "\"frames\": [0, " + std::to_string(frames - 1) + "]");
    text = std::regex_replace(text, std::regex(R"("size": \[640, 480\])"), "\"size\": [64, 48]");
    return text;
}

// Growth between the early sample and the late one: none beyond 5 %.
void expect_steady(const ProcessUsage &early, const ProcessUsage &late, const char *what) {
    std::printf("%s: early %s; at the end %s (%+.1f %% memory)\n", what, early.text().c_str(),
                late.text().c_str(), 100.0 * (late.rss_kib - early.rss_kib) / early.rss_kib);
    EXPECT_LE(late.rss_kib, early.rss_kib * 105 / 100) << what << ": memory grew";
    EXPECT_EQ(late.fds, early.fds) << what << ": descriptors";
    EXPECT_EQ(late.processes, early.processes) << what << ": processes";
}

// Waits for a process to end and returns its exit status (-1: it did not
// exit); after `limit` it is killed.
int finish(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LongRun, TwentyThousandFramesThroughPipesHoldMemoryDescriptorsAndProcesses) {
    constexpr int kFrames = 20000, kWidth = 64, kHeight = 48;
    constexpr std::size_t kBytes = kWidth * kHeight * 4;
    TempDir dir;
    const std::string scene = dir.write("long.json", demo_scene(kFrames));
    const int fds_before = hudtest::open_fds(::getpid());
    const auto children_before = hudtest::children_of(::getpid()).size();

    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    hudtest::StartOptions how;
    how.in = in[0];
    how.out = out[1];
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = hudtest::start_hud(
        {"render", scene, "-q", "--background", "-", "--size", "64x48", "-o", "-"}, how);
    ::close(in[0]);
    ::close(out[1]);
    ASSERT_GT(pid, 0);

    std::thread feed([fd = in[1]] {
        std::vector<uint8_t> frame(kBytes);
        for (int n = 0; n < kFrames; ++n) {
            for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + n);
            if (!standin::write_all(fd, frame.data(), frame.size())) break;
        }
        ::close(fd);
    });
    std::vector<uint8_t> frame(kBytes);
    ProcessUsage early, late;
    int frames_out = 0;
    for (; frames_out < kFrames; ++frames_out) {
        std::size_t got = 0;
        while (got < kBytes) {
            const ssize_t n = ::read(out[0], frame.data() + got, kBytes - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < kBytes) break;
        if (frames_out == 100) early = hudtest::usage_of(pid);
        if (frames_out == kFrames - 100) late = hudtest::usage_of(pid);
    }
    ::close(out[0]);
    feed.join();
    const int status = finish(pid, std::chrono::seconds(60));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(status, 0);
    ASSERT_EQ(frames_out, kFrames);
    std::printf("20000 frames of 64x48 through pipes in %.1f s\n", seconds);
    expect_steady(early, late, "hud render through pipes");
    EXPECT_EQ(hudtest::open_fds(::getpid()), fds_before);
    EXPECT_EQ(hudtest::children_of(::getpid()).size(), children_before);
}

TEST(LongRun, AWebEditorSessionOfFiveThousandChangesHoldsMemoryDescriptorsAndProcesses) {
    constexpr int kChanges = 5000;
    TempDir dir;
    const std::string scene = dir.write("long.json", demo_scene(120));
    const int fds_before = hudtest::open_fds(::getpid());
    const auto children_before = hudtest::children_of(::getpid()).size();

    // One malloc arena: each of the HTTP server's worker threads would
    // otherwise make its own the first time it serves a request, some
    // 160 KiB each, a warm-up that scales with the machine's cores and
    // that the early sample may come before. A leak grows the one arena all
    // the same.
    hudtest::WebEditor editor({scene}, {"MALLOC_ARENA_MAX=1"});
    ASSERT_TRUE(editor.started()) << editor.output();
    const pid_t pid = editor.pid();

    const auto started = std::chrono::steady_clock::now();
    ProcessUsage early, late;
    int changes = 0, previews = 0;
    {
        hudtest::WebSession web(editor.port(), editor.token());
        ASSERT_TRUE(web.ok());
        const int boxes = web.entry("Static Items :", "  Boxes  ");
        ASSERT_GE(boxes, 0);
        bool played = true;
        for (int round = 0; played && changes < kChanges; ++round) {
            played = web.set("Static Items :", boxes) && web.top()["title"] == "H.U.D Boxes" &&
                     web.set("Box 1", round % 2) && web.set("X :", 10 + round % 100) &&
                     web.act({{"kind", "ok"}});
            changes += 4;
            previews += played && web.preview();
            if (changes == 100) early = hudtest::usage_of(pid);
        }
        late = hudtest::usage_of(pid);
        EXPECT_TRUE(played) << "after " << changes << " changes";
        EXPECT_TRUE(web.act({{"kind", "ok"}}));
    }
    const int status = editor.finish(std::chrono::seconds(60));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(changes, kChanges);
    EXPECT_EQ(previews, kChanges / 4);
    std::printf("a web editor session of %d changes and %d previews in %.1f s\n", changes, previews, seconds);
    // Each preview comes after the Boxes panel's OK, with the main panel
    // alone open: its settings become the edit history's base, so neither
    // the editor nor the preview process keeps more of the edit as it goes.
    expect_steady(early, late, "hud edit --web");
    EXPECT_EQ(hudtest::open_fds(::getpid()), fds_before);
    EXPECT_EQ(hudtest::children_of(::getpid()).size(), children_before);
}

}  // namespace
