// The live preview's process as the editor keeps it: answers from a real
// worker, a worker that crashes or hangs ended and replaced with the next
// request, requests overtaken while one is drawn dropped for the newest, and
// no process left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "standin/frames/png_encode.h"
#include "standin/edit/preview_process.h"
#include "standin/edit/preview_worker.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using Result = standin::PreviewProcess::Result;

const char *kScene = R"({"frames": [0, 3], "size": [64, 48], "background": {"color": [0, 0, 40]},
                         "filters": [{"server": "Ovra_HUDBETA"}]})";

std::vector<std::string> worker(const std::string &scene) {
    return {hudtest::hud_binary(), "edit", scene, "--module", hudtest::module_path(), "--preview-worker"};
}

std::vector<std::string> shell(const std::string &command) { return {"/bin/sh", "-c", command}; }

standin::PreviewRequest box_request() {
    standin::PreviewRequest r;
    r.frame = 2;
    r.script = "pick \"Static Items :\" Boxes\nset \"Box 1\" on\nset \"X :\" 4\nset \"Y :\" 4\nset \"H :\" 9\nset \"W :\" 9\n";
    return r;
}

TEST(PreviewProcess, AWorkerAnswersWithThePreviewAsPng) {
    hudtest::TempDir dir;
    const std::string scene = dir.write("s.json", kScene);
    {
        standin::PreviewProcess previews(worker(scene), 60s);
        const Result first = previews.render(box_request());
        ASSERT_EQ(first.kind, Result::Done) << first.why;
        const auto module = standin::Module::open(hudtest::module_path());
        std::string settings;
        EXPECT_TRUE(first.png == standin::encode_png(standin::render_live_preview(
                                     standin::Scene::load(scene), 0, module, box_request(), &settings)));
        // With it, the settings the replay came to; sent back as the base of
        // a request with nothing more to play, they give the same preview.
        EXPECT_EQ(first.settings, settings);
        standin::PreviewRequest from_base;
        from_base.frame = 2;
        from_base.base = first.settings;
        const Result again = previews.render(from_base);
        ASSERT_EQ(again.kind, Result::Done) << again.why;
        EXPECT_TRUE(again.png == first.png);
        EXPECT_EQ(again.settings, first.settings);
        // The worker stays for the next request; its own errors come back.
        standin::PreviewRequest bad;
        bad.script = "set nothing 1\n";
        const Result refused = previews.render(bad);
        EXPECT_EQ(refused.kind, Result::Failed);
        EXPECT_NE(refused.why.find("no control labelled \"nothing\""), std::string::npos) << refused.why;
        EXPECT_EQ(previews.render(box_request()).kind, Result::Done);
        EXPECT_EQ(previews.started(), 1);
    }
    EXPECT_TRUE(hudtest::children_of(::getpid()).empty());
}

TEST(PreviewProcess, AWorkerThatCrashesOrHangsIsReplacedForTheNextRequest) {
    hudtest::TempDir dir;
    const std::string scene = dir.write("s.json", kScene);
    const std::string flag = dir.file("started-once");
    {
        // The first worker dies of a segmentation fault, the next ones work.
        std::string command = "if [ -e '" + flag + "' ]; then exec";
        for (const auto &a : worker(scene)) command += " '" + a + "'";
        command += "; fi; touch '" + flag + "'; kill -SEGV $$";
        standin::PreviewProcess previews(shell(command), 60s);
        const Result crashed = previews.render(box_request());
        EXPECT_EQ(crashed.kind, Result::Failed);
        EXPECT_NE(crashed.why.find("was killed by signal 11"), std::string::npos) << crashed.why;
        EXPECT_NE(crashed.why.find("a new preview process starts with the next change"), std::string::npos);
        const Result again = previews.render(box_request());
        EXPECT_EQ(again.kind, Result::Done) << again.why;
        EXPECT_EQ(previews.started(), 2);
    }
    {
        // A worker that never answers is killed after the limit.
        standin::PreviewProcess previews(shell("exec sleep 600"), 300ms);
        const Result late = previews.render(box_request());
        EXPECT_EQ(late.kind, Result::Failed);
        EXPECT_EQ(late.why, "the preview took longer than 300 ms and was stopped; a new preview process starts with "
                            "the next change");
        EXPECT_TRUE(hudtest::children_of(::getpid()).empty());
        EXPECT_EQ(previews.render(box_request()).kind, Result::Failed);
        EXPECT_EQ(previews.started(), 2);
    }
    {
        // One that answers nonsense, and one that cannot be started. (The
        // sleep replaces the shell: a sleep the shell forked would outlive
        // the shell killed for the nonsense, holding this test's output open.)
        standin::PreviewProcess nonsense(shell("read -r line; echo nonsense >&0; exec sleep 600"), 60s);
        const Result broken = nonsense.render(box_request());
        EXPECT_EQ(broken.kind, Result::Failed);
        EXPECT_NE(broken.why.find("answered with something that is not a preview"), std::string::npos) << broken.why;
        standin::PreviewProcess missing({dir.file("no-such-program")}, 60s);
        const Result none = missing.render(box_request());
        EXPECT_EQ(none.kind, Result::Failed);
        EXPECT_NE(none.why.find("cannot start the preview process " + dir.file("no-such-program")), std::string::npos)
            << none.why;
    }
    EXPECT_TRUE(hudtest::children_of(::getpid()).empty());
}

TEST(PreviewProcess, RequestsOvertakenWhileOneIsDrawnAreDroppedForTheNewest) {
    hudtest::TempDir dir;
    const std::string got = dir.file("got"), go = dir.file("go");
    // A worker that says when it has a request and answers once `go` exists.
    const std::string command = "while read -r line; do touch '" + got + "'; while [ ! -e '" + go +
                                "' ]; do sleep 0.01; done; printf 'error 4\\nslow' >&0; done";
    standin::PreviewProcess previews(shell(command), 60s);
    Result a, b, c;
    std::thread first([&] { a = previews.render({0, std::nullopt, std::nullopt, ""}); });
    while (!std::filesystem::exists(got)) std::this_thread::sleep_for(5ms);
    std::thread second([&] { b = previews.render({1, std::nullopt, std::nullopt, ""}); });
    while (previews.waiting() < 1) std::this_thread::sleep_for(5ms);
    std::thread third([&] { c = previews.render({2, std::nullopt, std::nullopt, ""}); });
    while (previews.waiting() < 2) std::this_thread::sleep_for(5ms);
    { std::ofstream(go).put('x'); }
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(a.kind, Result::Failed);
    EXPECT_EQ(a.why, "slow");
    EXPECT_EQ(b.kind, Result::Dropped);
    EXPECT_EQ(c.kind, Result::Failed);
    EXPECT_EQ(c.why, "slow");
}

}  // namespace
