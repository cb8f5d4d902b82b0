// The plug-in inside a real melt, with four threads (real_time=-4): each
// thread's instance gets every fourth frame, some out of order, and the last
// frame again and again; the render is byte for byte hud render's. The scene
// is given by name, by index, and, for a path holding "=" (which melt reads
// as keyframes), as a file URL with the "=" escaped. A scene switched
// part-way comes out as each scene's render, in every run; a scene that
// cannot be read marks every frame.
#include <gtest/gtest.h>

#include <filesystem>

#include "standin/frei0r/failure_marker.h"
#include "support/frei0r.h"
#include "support/run.h"

namespace {

// The footage's input frames as a lossless clip melt reads back exactly.
bool make_clip(const hudtest::Footage &footage, const std::string &clip) {
    const std::string size = std::to_string(footage.width) + "x" + std::to_string(footage.height);
    const auto made = hudtest::run_program(hudtest::time_limited(
        {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-r", footage.rate, "-i",
         footage.input, "-c:v", "ffv1", "-pix_fmt", "bgra", clip}));
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0;
}

TEST(Frei0rInMelt, FourThreadsRenderWhatHudRenderRenders) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    const auto footage = hudtest::make_footage();     // 48 frames: the blinkers turn at 10, 20, 25, 30 and 40
    const std::string clip = footage->dir.file("clip.mkv");
    ASSERT_TRUE(make_clip(*footage, clip));
    std::filesystem::create_directories(footage->dir.path() / "take=2");
    const std::string odd_path = footage->dir.file("take=2/scene.json");
    std::filesystem::copy_file(footage->scene, odd_path);
    std::string odd_url = "file://";
    for (const char c : odd_path) odd_url += c == '=' ? std::string("%3D") : std::string(1, c);
    const std::string ways[] = {"scene=" + footage->scene, "0=" + footage->scene, "scene=" + odd_url};
    for (const std::string &way : ways) {
        const std::string out = footage->dir.file("melt.rgba");
        const auto melt = hudtest::run_program(hudtest::time_limited({"melt", "-quiet", clip, "-filter", "frei0r.ovrahud",
                                                                      way, "-consumer", "avformat:" + out, "f=rawvideo",
                                                                      "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-4"}),
                                               footage->dir.path().string(), "", hudtest::frei0r_peer_env());
        ASSERT_EQ(melt.status, 0) << way << ": " << melt.err;
        EXPECT_EQ(melt.err.find("ovrahud"), std::string::npos) << way << ": " << melt.err;
        const std::string rendered = hudtest::TempDir::read(out);
        EXPECT_EQ(rendered.size(), footage->reference.size()) << way;
        EXPECT_EQ(hudtest::differing_frames(rendered, footage->reference, footage->frame_bytes()), std::vector<int>{})
            << way;
    }
}

// Scene A up to frame 23, scene B from 24, with four threads. melt 7.12
// frees a keyframed text while another of its threads still reads it, so a
// keyframed scene with threads needs the filter run on one thread at a time
// (_not_thread_safe=1); two filters, each with its part's in or out point,
// need nothing. Each form, run several times, gives each scene's frames.
TEST(Frei0rInMelt, ASceneSwitchedPartWayWithFourThreadsGivesEachScenesFrames) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    hudtest::FootageOptions o;
    const auto a = hudtest::make_footage(o);
    o.edit_scene = hudtest::hold_throttle_low;
    const auto b = hudtest::make_footage(o);
    const std::string clip = a->dir.file("clip.mkv");
    ASSERT_TRUE(make_clip(*a, clip));
    constexpr int kSwitch = 24;
    const std::string expected = a->reference.substr(0, kSwitch * a->frame_bytes()) +
                                 b->reference.substr(kSwitch * a->frame_bytes());
    const std::string at_switch = std::to_string(kSwitch);
    struct Form {
        const char *name;
        std::vector<std::string> filters;
    };
    const Form forms[] = {
        {"keyframes, one thread at a time in the filter",
         {"-filter", "frei0r.ovrahud", "scene=0=" + a->scene + ";" + at_switch + "=" + b->scene, "_not_thread_safe=1"}},
        {"two filters with out and in points",
         {"-filter", "frei0r.ovrahud", "out=" + std::to_string(kSwitch - 1), "scene=" + a->scene, "-filter",
          "frei0r.ovrahud", "in=" + at_switch, "scene=" + b->scene, "first frame=" + at_switch}},
    };
    for (const Form &form : forms) {
        for (int run = 0; run < 4; ++run) {
            const std::string out = a->dir.file("melt.rgba");
            std::vector<std::string> argv{"melt", "-quiet", clip};
            argv.insert(argv.end(), form.filters.begin(), form.filters.end());
            argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba",
                                     "real_time=-4"});
            const auto melt = hudtest::run_program(hudtest::time_limited(argv), a->dir.path().string(), "",
                                                   hudtest::frei0r_peer_env());
            ASSERT_EQ(melt.status, 0) << form.name << ", run " << run << ": " << melt.err;
            EXPECT_EQ(melt.err.find("ovrahud"), std::string::npos) << form.name << ": " << melt.err;
            const std::string rendered = hudtest::TempDir::read(out);
            ASSERT_EQ(hudtest::differing_frames(rendered, expected, a->frame_bytes()), std::vector<int>{})
                << form.name << ", run " << run;
        }
    }
}

// melt's render succeeds whatever a filter meets: the frames show that the
// HUD is missing, in the preview as in the file.
TEST(Frei0rInMelt, ASceneThatCannotBeReadMarksEveryFrame) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    hudtest::FootageOptions o;
    o.count = 12;
    const auto footage = hudtest::make_footage(o);
    const std::string clip = footage->dir.file("clip.mkv");
    ASSERT_TRUE(make_clip(*footage, clip));
    const std::string bad = footage->dir.write("bad.json", "{\"fps\": 30,,}");
    const std::string out = footage->dir.file("melt.rgba");
    const auto melt = hudtest::run_program(
        hudtest::time_limited({"melt", "-quiet", clip, "-filter", "frei0r.ovrahud", "scene=" + bad, "-consumer",
                               "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-2"}),
        footage->dir.path().string(), "", hudtest::frei0r_peer_env());
    ASSERT_EQ(melt.status, 0) << melt.err;
    EXPECT_NE(melt.err.find("ovrahud: "), std::string::npos) << melt.err;
    EXPECT_NE(melt.err.find(bad + ":1:"), std::string::npos) << melt.err;
    std::string expected = hudtest::TempDir::read(footage->input);
    for (int n = 0; n < footage->count; ++n)
        standin::frei0r::draw_failure_marker(reinterpret_cast<uint8_t *>(expected.data()) + n * footage->frame_bytes(),
                                             footage->width, footage->height);
    EXPECT_EQ(hudtest::differing_frames(hudtest::TempDir::read(out), expected, footage->frame_bytes()),
              std::vector<int>{});
}

}  // namespace
