// The plug-in inside a real melt, with four threads (real_time=-4): each
// thread's instance gets every fourth frame, some out of order, and the last
// frame again and again; the render is byte for byte hud render's. The scene
// is given by name, by index, and, for a path holding "=" (which melt reads
// as keyframes), as a file URL with the "=" escaped. A scene switched
// part-way comes out as each scene's render, in every run; a scene that
// cannot be read marks every frame; the filter's threads property, which
// cuts frames into bands, is said.
#include <gtest/gtest.h>

#include <filesystem>

#include "standin/frei0r/failure_marker.h"
#include "support/frei0r.h"
#include "support/run.h"

namespace {

TEST(Frei0rInMelt, FourThreadsRenderWhatHudRenderRenders) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    const auto footage = hudtest::make_footage();     // 48 frames: the blinkers turn at 10, 20, 25, 30 and 40
    const std::string clip = footage->dir.file("clip.mkv");
    ASSERT_TRUE(hudtest::make_lossless_clip(*footage, clip));
    std::filesystem::create_directories(footage->dir.path() / "take=2");
    const std::string odd_path = footage->dir.file("take=2/scene.json");
    std::filesystem::copy_file(footage->scene, odd_path);
    std::string odd_url = "file://";
    for (const char c : odd_path) odd_url += c == '=' ? std::string("%3D") : std::string(1, c);
    const std::string ways[] = {"scene=" + footage->scene, "0=" + footage->scene, "scene=" + odd_url};
    for (const std::string &way : ways) {
        const std::string out = footage->dir.file("melt.rgba");
        const auto melt = hudtest::run_melt(hudtest::time_limited({"melt", "-quiet", clip, "-filter", "frei0r.ovrahud",
                                                                  way, "-consumer", "avformat:" + out, "f=rawvideo",
                                                                  "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-4"}),
                                            out, footage->dir.path().string(), hudtest::frei0r_peer_env());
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
// need nothing (the plug-in adds a filter's in-point back to the times MLT
// counts from it). Each form, run several times, gives each scene's frames.
TEST(Frei0rInMelt, ASceneSwitchedPartWayWithFourThreadsGivesEachScenesFrames) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    hudtest::FootageOptions o;
    const auto a = hudtest::make_footage(o);
    o.edit_scene = hudtest::hold_throttle_low;
    const auto b = hudtest::make_footage(o);
    const std::string clip = a->dir.file("clip.mkv");
    ASSERT_TRUE(hudtest::make_lossless_clip(*a, clip));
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
          "frei0r.ovrahud", "in=" + at_switch, "scene=" + b->scene}},
    };
    for (const Form &form : forms) {
        for (int run = 0; run < 4; ++run) {
            const std::string out = a->dir.file("melt.rgba");
            std::vector<std::string> argv{"melt", "-quiet", clip};
            argv.insert(argv.end(), form.filters.begin(), form.filters.end());
            argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba",
                                     "real_time=-4"});
            const auto melt =
                hudtest::run_melt(hudtest::time_limited(argv), out, a->dir.path().string(), hudtest::frei0r_peer_env());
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
    ASSERT_TRUE(hudtest::make_lossless_clip(*footage, clip));
    const std::string bad = footage->dir.write("bad.json", "{\"fps\": 30,,}");
    const std::string out = footage->dir.file("melt.rgba");
    const auto melt = hudtest::run_melt(
        hudtest::time_limited({"melt", "-quiet", clip, "-filter", "frei0r.ovrahud", "scene=" + bad, "-consumer",
                               "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-2"}),
        out, footage->dir.path().string(), hudtest::frei0r_peer_env());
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

// A project as MLT's XML, the footage's clip at 30 fps and 320x240, with
// `playlist` as its one track's playlist (entries of "producer0").
std::string project(const std::string &clip, const std::string &producer_extra, const std::string &playlist) {
    return R"(<?xml version="1.0"?>
<mlt LC_NUMERIC="C" version="7.12.0">
  <profile width="320" height="240" progressive="1" sample_aspect_num="1" sample_aspect_den="1"
    display_aspect_num="4" display_aspect_den="3" frame_rate_num="30" frame_rate_den="1" colorspace="601"/>
  <producer id="producer0" in="0" out="47">
    <property name="resource">)" + clip + R"(</property>)" + producer_extra + R"(
  </producer>
  <playlist id="playlist0">)" + playlist + R"(
  </playlist>
  <tractor id="tractor0">
    <track producer="playlist0"/>
  </tractor>
</mlt>
)";
}

std::string ovrahud_filter(const std::string &attributes, const std::string &scene) {
    return "<filter" + attributes + R"(><property name="mlt_service">frei0r.ovrahud</property>)" +
           R"(<property name="scene">)" + scene + "</property></filter>";
}

// Where the filter sits decides what MLT's time counts: a filter on the clip
// (the producer, or its entry in a playlist: Kdenlive's form, or the
// producer with the filter's in and out set to the entry's: Shotcut's) sees
// the clip's own frames, so the HUD follows the footage whatever the trim,
// with no parameter but the scene. A filter on the track (melt's -filter)
// counts from the track's start: "first frame" says which scene frame is
// there. Each case's frames are hud render's of the source frames shown.
TEST(Frei0rInMelt, TheHudFollowsTheFootageWhereverTheFilterSits) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    const auto footage = hudtest::make_footage();     // 48 frames
    const std::string clip = footage->dir.file("clip.mkv");
    ASSERT_TRUE(hudtest::make_lossless_clip(*footage, clip));
    const std::string &scene = footage->scene;
    struct Case {
        const char *name;
        std::vector<std::string> args;      // melt's, before the consumer
        int from, to;                        // the source frames shown
    };
    const auto xml = [&](const char *name, const std::string &producer_extra, const std::string &playlist) {
        return footage->dir.write(std::string(name) + ".mlt", project(clip, producer_extra, playlist));
    };
    const Case cases[] = {
        {"the whole clip, -filter", {clip, "-filter", "frei0r.ovrahud", "scene=" + scene}, 0, 47},
        {"a trimmed clip, -filter with first frame", {clip, "in=30", "out=47", "-filter", "frei0r.ovrahud",
                                                     "scene=" + scene, "first frame=30"}, 30, 47},
        {"XML: the filter on a producer, its entry trimmed",
         {xml("producer", ovrahud_filter("", scene), R"(<entry producer="producer0" in="20" out="40"/>)")}, 20, 40},
        {"XML: the filter inside a trimmed entry (Kdenlive)",
         {xml("entry", "", R"(<entry producer="producer0" in="17" out="40">)" + ovrahud_filter("", scene) + "</entry>")},
         17, 40},
        {"XML: the filter's in and out those of the entry (Shotcut)",
         {xml("shotcut", ovrahud_filter(R"( in="13" out="40")", scene), R"(<entry producer="producer0" in="13" out="40"/>)")},
         13, 40},
    };
    for (const Case &c : cases) {
        const std::string out = footage->dir.file("melt.rgba");
        std::vector<std::string> argv{"melt", "-quiet"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba",
                                 "real_time=-2"});
        const auto melt =
            hudtest::run_melt(hudtest::time_limited(argv), out, footage->dir.path().string(), hudtest::frei0r_peer_env());
        ASSERT_EQ(melt.status, 0) << c.name << ": " << melt.err;
        EXPECT_EQ(melt.err.find("ovrahud"), std::string::npos) << c.name << ": " << melt.err;
        const std::string expected =
            footage->reference.substr(c.from * footage->frame_bytes(), (c.to - c.from + 1) * footage->frame_bytes());
        EXPECT_EQ(hudtest::differing_frames(hudtest::TempDir::read(out), expected, footage->frame_bytes()),
                  std::vector<int>{})
            << c.name << " (frames counted from source frame " << c.from << ")";
    }
}

}  // namespace

// With the filter's own "threads" property MLT hands each band of rows of a
// frame to the filter as a frame of its own: the HUD comes out once in every
// band, and melt's output says why, once.
namespace {

TEST(Frei0rInMelt, TheFiltersThreadsPropertyIsSaidToDrawTheHudInBands) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    hudtest::FootageOptions o;
    o.count = 6;
    const auto footage = hudtest::make_footage(o);
    const std::string clip = footage->dir.file("clip.mkv");
    ASSERT_TRUE(hudtest::make_lossless_clip(*footage, clip));
    const std::string out = footage->dir.file("melt.rgba");
    const auto melt = hudtest::run_melt(
        hudtest::time_limited({"melt", "-quiet", clip, "-filter", "frei0r.ovrahud", "scene=" + footage->scene, "threads=2",
                               "-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba",
                               "real_time=-2"}),
        out, footage->dir.path().string(), hudtest::frei0r_peer_env());
    ASSERT_EQ(melt.status, 0) << melt.err;
    const std::string said = "bands of " + std::to_string(footage->height / 2) + " rows";
    const auto first = melt.err.find(said);
    ASSERT_NE(first, std::string::npos) << melt.err;
    EXPECT_EQ(melt.err.find(said, first + 1), std::string::npos) << melt.err;
    EXPECT_NE(melt.err.find("\"threads\""), std::string::npos) << melt.err;
}

}  // namespace
