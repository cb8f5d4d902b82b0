// The plug-in inside a real ffmpeg (-vf frei0r): raw RGBA frames and a
// Matroska file at 30 and 24000/1001 fps, from the start and after -ss, a
// HUD-only layer, and frames whose times ffmpeg drops, each byte for byte
// what hud render makes of the same frames; a scene that cannot be read
// marks every frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "standin/frei0r/failure_marker.h"
#include "support/frei0r.h"
#include "support/run.h"

namespace {

struct Case {
    const char *name;
    std::string rate;
    bool matroska;          // from an FFV1 file in Matroska, else raw frames
    std::string seek;       // -ss, on a frame's own time
    int first;              // the frame at that time: "first frame"
    bool hud_only = false;
    int width = 320;
    std::string warning = "";   // in standard error, else nothing
};

TEST(Frei0rInFfmpeg, StampsWhatHudRenderStamps) {
    if (hudtest::run_shell("command -v ffmpeg") != 0) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    const Case cases[] = {
        {"raw frames at 30 fps", "30", false, "", 0},
        {"raw frames at 24000/1001 fps", "24000/1001", false, "", 0},
        {"Matroska at 30 fps", "30", true, "", 0},
        {"Matroska at 24000/1001 fps", "24000/1001", true, "", 0},
        {"raw frames at 30 fps from -ss 0.5", "30", false, "0.5", 15},
        {"Matroska at 24000/1001 fps from -ss 1.001", "24000/1001", true, "1.001", 24},
        {"a HUD-only layer", "30", false, "", 0, true},
        // ffmpeg 5.1 copies such frames before handing them over, and drops
        // their times; they come in order.
        {"Matroska 720 wide from -ss 0.5", "30", true, "0.5", 15, false, 720, "taken as the frame after the one before"},
    };
    for (const Case &c : cases) {
        hudtest::FootageOptions o;
        o.rate = c.rate;
        o.hud_only = c.hud_only;
        o.width = c.width;
        const auto footage = hudtest::make_footage(o);
        const std::string size = std::to_string(footage->width) + "x" + std::to_string(footage->height);
        const std::vector<std::string> raw_in{"-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-r", c.rate,
                                              "-i", footage->input};
        std::vector<std::string> in = raw_in;
        if (c.matroska) {
            const std::string mkv = footage->dir.file("input.mkv");
            std::vector<std::string> make{"ffmpeg", "-v", "error"};
            make.insert(make.end(), raw_in.begin(), raw_in.end());
            make.insert(make.end(), {"-c:v", "ffv1", "-pix_fmt", "bgra", mkv});
            const auto made = hudtest::run_program(hudtest::time_limited(make));
            ASSERT_EQ(made.status, 0) << c.name << ": " << made.err;
            in = {"-i", mkv};
        }
        std::vector<std::string> argv{"ffmpeg", "-v", "error"};
        if (!c.seek.empty()) argv.insert(argv.end(), {"-ss", c.seek});
        argv.insert(argv.end(), in.begin(), in.end());
        std::string params = footage->scene + "|0.001";
        if (c.first || c.hud_only) params += "|" + std::to_string(c.first);
        if (c.hud_only) params += "|y";
        argv.insert(argv.end(), {"-vf", "frei0r=ovrahud:" + params, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
        const auto stamped = hudtest::run_program(hudtest::time_limited(argv), footage->dir.path().string(), "", hudtest::frei0r_peer_env());
        ASSERT_EQ(stamped.status, 0) << c.name << ": " << stamped.err;
        if (c.warning.empty()) {
            EXPECT_EQ(stamped.err, "") << c.name;
        } else {
            EXPECT_NE(stamped.err.find(c.warning), std::string::npos) << c.name << ": " << stamped.err;
        }
        const std::string expected = footage->reference.substr(c.first * footage->frame_bytes());
        EXPECT_EQ(stamped.out.size(), expected.size()) << c.name;
        EXPECT_EQ(hudtest::differing_frames(stamped.out, expected, footage->frame_bytes()), std::vector<int>{})
            << c.name << " (frames counted from " << c.first << ")";
    }
}

// ffmpeg cannot be told that a filter failed: the render succeeds, so the
// frames themselves show that the HUD is missing, besides the one message.
TEST(Frei0rInFfmpeg, ASceneThatCannotBeReadMarksEveryFrame) {
    if (hudtest::run_shell("command -v ffmpeg") != 0) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    hudtest::FootageOptions o;
    o.count = 12;
    const auto footage = hudtest::make_footage(o);
    const std::string size = std::to_string(footage->width) + "x" + std::to_string(footage->height);
    const std::string missing = footage->dir.file("no-such-scene.json");
    const auto stamped = hudtest::run_program(
        hudtest::time_limited({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-r",
                               footage->rate, "-i", footage->input, "-vf", "frei0r=ovrahud:" + missing + "|0.001",
                               "-f", "rawvideo", "-pix_fmt", "rgba", "-"}),
        footage->dir.path().string(), "", hudtest::frei0r_peer_env());
    ASSERT_EQ(stamped.status, 0) << stamped.err;
    EXPECT_EQ(std::count(stamped.err.begin(), stamped.err.end(), '\n'), 1) << stamped.err;
    EXPECT_NE(stamped.err.find("ovrahud: "), std::string::npos) << stamped.err;
    EXPECT_NE(stamped.err.find(missing), std::string::npos) << stamped.err;
    std::string expected = hudtest::TempDir::read(footage->input);
    for (int n = 0; n < footage->count; ++n)
        standin::frei0r::draw_failure_marker(reinterpret_cast<uint8_t *>(expected.data()) + n * footage->frame_bytes(),
                                             footage->width, footage->height);
    EXPECT_EQ(hudtest::differing_frames(stamped.out, expected, footage->frame_bytes()), std::vector<int>{});
}

}  // namespace
