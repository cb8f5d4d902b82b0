// hud render's request and plan: every option's mistake is found before any
// file is read, the values come out in their types, and the plan makes the
// scene the options ask for.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "standin/cli/render_plan.h"
#include "standin/cli/render_request.h"
#include "standin/frames/image_library.h"
#include "support/tempdir.h"

namespace {

using standin::RenderOptions;

// Options over a scene that is not there: reading it would fail first.
RenderOptions missing_scene() {
    RenderOptions o;
    o.scene = "/nonexistent/hud-test/scene.json";
    return o;
}

// Each case breaks one option, or one pair that conflicts, on top of a scene path that cannot be
// opened. A reader that opened the scene first would report the scene instead, so the expected
// text would not be found, or another exception type would escape the catch and fail the test.
TEST(RenderRequest, EveryOptionIsCheckedBeforeTheSceneIsRead) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; one with a
        // capture would not convert to it.
        void (*set)(RenderOptions &);
        // A fragment looked for anywhere in the error text, so the wording around it may change
        // freely.
        std::string message;
    };
    const std::vector<Case> cases = {
        {"size", [](RenderOptions &o) { o.size = "big"; }, "--size big: expected WIDTHxHEIGHT"},
        {"hud-only with a background",
         [](RenderOptions &o) {
             // This mistake is a conflict between two options, so both must be set; the message
             // quotes the background's value back.
             o.hud_only = true;
             o.background = "sky";
         },
         "--hud-only renders onto transparent black; leave out --background sky"},
        {"outline", [](RenderOptions &o) { o.outline = "40"; }, "--outline 40: width 40 is out of range"},
        {"colour almost", [](RenderOptions &o) { o.background = "#12"; }, "--background #12: a colour in hexadecimal"},
        {"plates pattern", [](RenderOptions &o) { o.background = "p.%d.%d.png"; }, "--background: pattern"},
        {"frames", [](RenderOptions &o) { o.frames = "two"; }, "--frames two: expected A-B"},
        {"output pattern", [](RenderOptions &o) { o.output = "f.%s.png"; }, "-o: pattern \"f.%s.png\""},
        {"jobs", [](RenderOptions &o) { o.jobs = -3; }, "--jobs -3: give 1 or more worker processes"},
        {"from", [](RenderOptions &o) { o.from = "1:75"; }, "--from 1:75: expected a time"},
        {"to", [](RenderOptions &o) { o.to = "soon"; }, "--to soon: expected a time"},
        {"video span", [](RenderOptions &o) { o.video_span = "5-1@30"; }, "--video-span 5-1@30: expected FIRST-LAST@FPS"},
    };
    for (const Case &c : cases) {
        // Fresh options for each case, so that an earlier case's bad value cannot be the one
        // reported.
        RenderOptions o = missing_scene();
        c.set(o);
        try {
            (void)standin::read_render_request(o);
            // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << c.name << ": taken";
        } catch (const standin::UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(RenderRequest, ValuesComeOutInTheirTypes) {
    // The scene is missing here too, so this also shows that a request can be read without opening
    // its scene.
    RenderOptions o = missing_scene();
    o.size = "320x200";
    o.outline = "3:white";
    o.background = "-";
    // Both ends are negative: the dash after the 5 separates them and the next one is a sign,
    // giving -5 and -1.
    o.frames = "-5--1";
    o.output = "-";
    // One minute and 2.5 seconds, 60 + 2.5 = 62.5; the plain "70" below is already in seconds.
    o.from = "1:02.5";
    o.to = "70";
    o.video_span = "2-9@24";
    const standin::RenderRequest r = standin::read_render_request(o);
    EXPECT_EQ(r.scene_name, o.scene);
    EXPECT_FALSE(r.module_path.empty());
    // An ASSERT rather than an EXPECT, because the next line dereferences the value and must not
    // run when it is empty.
    ASSERT_TRUE(r.size);
    EXPECT_EQ(*r.size, std::make_pair(320, 200));
    ASSERT_TRUE(r.outline);
    EXPECT_EQ(r.outline->width, 3);
    EXPECT_TRUE(r.frames_in);
    EXPECT_TRUE(r.frames_out);
    EXPECT_FALSE(r.pattern);
    ASSERT_TRUE(r.frames);
    EXPECT_EQ(r.frames->first, -5);
    EXPECT_EQ(r.frames->last, -1);
    EXPECT_DOUBLE_EQ(*r.from, 62.5);
    EXPECT_DOUBLE_EQ(*r.to, 70);
    ASSERT_TRUE(r.video_span);
    EXPECT_EQ(r.video_span->first, 2);
    EXPECT_EQ(r.video_span->last, 9);
    EXPECT_DOUBLE_EQ(r.video_span->fps, 24);

    // Only the output is given. Its .mp4 ending makes it a video output that still counts as a
    // pattern, and the frames stay unset rather than getting a default.
    RenderOptions v;
    v.output = "out/shot.mp4";
    const standin::RenderRequest video = standin::read_render_request(v);
    EXPECT_TRUE(video.video_output);
    EXPECT_FALSE(video.frames_out);
    EXPECT_TRUE(video.pattern);
    EXPECT_FALSE(video.frames);
}

// The plan of the built-in demo (frames 0 to 119) with the options' changes.
TEST(RenderPlan, TheSceneIsTheOneTheOptionsAskFor) {
    RenderOptions o;
    o.size = "200x100";
    // Three components are given; the alpha comes out as 255, fully opaque.
    o.background = "10,20,30";
    o.outline = "2";
    o.frames = "5-9";
    o.output = "out/f.%04d.png";
    const standin::RenderPlan plan = standin::plan_render(standin::read_render_request(o));
    EXPECT_EQ(plan.scene.width(), 200);
    EXPECT_EQ(plan.scene.height(), 100);
    EXPECT_EQ(plan.scene.background.kind, standin::Background::Color);
    EXPECT_EQ(plan.scene.background.color, (std::array<uint8_t, 4>{10, 20, 30, 255}));
    // Without this the loop below would pass on an empty list, having checked nothing.
    ASSERT_FALSE(plan.scene.filters.empty());
    for (const standin::FilterSpec &f : plan.scene.filters) EXPECT_EQ(f.outline->width, 2);
    EXPECT_EQ(plan.range.first, 5);
    EXPECT_EQ(plan.range.last, 9);
    // Both ends count: 9 - 5 + 1 = 5.
    EXPECT_EQ(plan.frames(), 5);
    EXPECT_FALSE(plan.through_pipes());

    // A video render's worker: the video's rate, and a range that holds its frames.
    RenderOptions w;
    w.output = "-";
    // The span runs past the demo's last frame, 119. The scene's end moves to 150 while its start
    // stays at 0, so the frames 110-150 fit; without the span they would be refused, as 100-200 is
    // in the next test.
    w.video_span = "110-150@25";
    w.frames = "110-150";
    const standin::RenderPlan worker = standin::plan_render(standin::read_render_request(w));
    EXPECT_DOUBLE_EQ(worker.scene.fps, 25);
    EXPECT_EQ(worker.scene.first_frame, 0);
    EXPECT_EQ(worker.scene.last_frame, 150);
    EXPECT_EQ(worker.range.last, 150);

    RenderOptions hud_only;
    hud_only.hud_only = true;
    hud_only.output = "-";
    const standin::RenderPlan layer = standin::plan_render(standin::read_render_request(hud_only));
    EXPECT_EQ(layer.scene.background.color, (std::array<uint8_t, 4>{0, 0, 0, 0}));
    // With no frames option the range is the whole scene.
    EXPECT_EQ(layer.range.first, 0);
    EXPECT_EQ(layer.range.last, 119);
}

TEST(RenderPlan, ChecksAgainstTheSceneSayWhatIsWrong) {
    struct Case {
        const char *name;
        void (*set)(RenderOptions &);
        std::string message;
    };
    // Both mistakes depend on the scene's frame range. 100-200 is refused although 100-119 exist,
    // and a still's name without a frame number would have to take all 120 frames, 0 to 119.
    const std::vector<Case> cases = {
        {"frames outside", [](RenderOptions &o) { o.frames = "100-200"; },
         "--frames 100-200: the scene built-in demo (examples/demo.json) has frames 0-119"},
        {"one file", [](RenderOptions &o) { o.output = "still.png"; }, "-o still.png: 120 frames would all go to one file"},
    };
    for (const Case &c : cases) {
        RenderOptions o;
        c.set(o);
        // Outside the try on purpose: these options must read without error, and a throw here
        // fails the test instead of passing for the plan's refusal.
        const standin::RenderRequest r = standin::read_render_request(o);
        try {
            (void)standin::plan_render(r);
            ADD_FAILURE() << c.name << ": planned";
        } catch (const standin::UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// A video's colour comes from its own tags: the checks before a video render
// leave the image library (a third of a second to load) unopened.
TEST(RenderPlan, AVideoBackgroundIsCheckedWithoutTheImageLibrary) {
    // The flag covers the whole process, so once another test has set it the last expectation
    // could not tell who opened the library.
    if (standin::image_library_opened()) GTEST_SKIP() << "an earlier test in this process opened the image library";
    const hudtest::TempDir dir;
    RenderOptions o;
    o.background = dir.write("clip.mp4", "not read by the checks");
    o.output = dir.file("out.mp4");
    const standin::RenderRequest r = standin::read_render_request(o);
    const standin::RenderPlan plan = standin::plan_render(r);
    // Takes both the request and its plan, so it comes last; a throw from any of the three steps
    // fails the test.
    standin::check_render_inputs(r, plan);
    EXPECT_FALSE(standin::image_library_opened());
}

}  // namespace
