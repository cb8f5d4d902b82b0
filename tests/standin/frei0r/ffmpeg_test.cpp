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
    std::string rate = "30";
    bool matroska = false;      // from an FFV1 file in Matroska, else raw frames
    std::vector<std::string> before_input = {};     // -ss, -copyts
    std::vector<std::string> after_input = {};      // -ss as an output option
    std::string params = "";    // after the scene's path, "|..." (none: the defaults)
    int from = 0;               // the first source frame shown
    int step = 1;               // source frames per frame shown (a rate change)
    std::string filters_before = "";    // "framestep=2,"
    bool hud_only = false;
    int width = 320, height = 240, count = 48;
    std::vector<std::string> warnings = {};     // in standard error, else nothing
};

// ffmpeg's times are the source's but after -ss given before -i (without
// -copyts), which starts them at 0 there: "first frame" says which scene
// frame that is. Times in milliseconds are found without "time unit"; the
// old explicit 0.001 still works.
TEST(Frei0rInFfmpeg, StampsWhatHudRenderStamps) {
    if (hudtest::run_shell("command -v ffmpeg") != 0) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    const std::string untimed = "without a time";
    const Case cases[] = {
        {.name = "raw frames at 30 fps, time unit given", .params = "|0.001"},
        {.name = "raw frames at 24000/1001 fps", .rate = "24000/1001"},
        {.name = "Matroska at 30 fps", .matroska = true},
        {.name = "Matroska at 24000/1001 fps", .rate = "24000/1001", .matroska = true, .params = "|0.001"},
        {.name = "-ss 0.5 before -i, first frame 15", .before_input = {"-ss", "0.5"}, .params = "|0.001|15", .from = 15},
        {.name = "-ss 0.5 before -i, first frame as text, no time unit", .before_input = {"-ss", "0.5"},
         .params = "||15", .from = 15},
        {.name = "Matroska at 24000/1001 fps, -ss 1.001 before -i", .rate = "24000/1001", .matroska = true,
         .before_input = {"-ss", "1.001"}, .params = "|0.001|24", .from = 24},
        {.name = "-ss 0.5 before -i with -copyts", .matroska = true, .before_input = {"-ss", "0.5", "-copyts"}, .from = 15},
        {.name = "-ss 0.5 after -i", .matroska = true, .after_input = {"-ss", "0.5"}, .from = 15},
        {.name = "-copyts, -ss 0.5 after -i", .matroska = true, .before_input = {"-copyts"},
         .after_input = {"-ss", "0.5"}, .from = 15},
        {.name = "every second frame dropped before the filter", .matroska = true, .step = 2,
         .filters_before = "framestep=2,"},
        {.name = "a HUD-only layer", .params = "|0.001|0|y", .hud_only = true},
        // ffmpeg 5.1 copies such frames before handing them over, and drops
        // their times; they come in order.
        {.name = "Matroska 720 wide, -ss 0.5 before -i", .matroska = true, .before_input = {"-ss", "0.5"},
         .params = "|0.001|15", .from = 15, .width = 720, .warnings = {untimed}},
        // Rows padded to ffmpeg's buffer alignment, and no times.
        {.name = "raw frames 854x480", .width = 854, .height = 480, .count = 12, .warnings = {untimed, "in rows of"}},
        {.name = "Matroska 1000x562", .matroska = true, .width = 1000, .height = 562, .count = 12,
         .warnings = {untimed, "in rows of"}},
    };
    for (const Case &c : cases) {
        hudtest::FootageOptions o;
        o.rate = c.rate;
        o.hud_only = c.hud_only;
        o.width = c.width;
        o.height = c.height;
        o.count = c.count;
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
        argv.insert(argv.end(), c.before_input.begin(), c.before_input.end());
        argv.insert(argv.end(), in.begin(), in.end());
        argv.insert(argv.end(), c.after_input.begin(), c.after_input.end());
        argv.insert(argv.end(), {"-vf", c.filters_before + "frei0r=ovrahud:" + footage->scene + c.params, "-f",
                                 "rawvideo", "-pix_fmt", "rgba", "-"});
        const auto stamped = hudtest::run_program(hudtest::time_limited(argv), footage->dir.path().string(), "",
                                                  hudtest::frei0r_peer_env());
        ASSERT_EQ(stamped.status, 0) << c.name << ": " << stamped.err;
        if (c.warnings.empty()) {
            EXPECT_EQ(stamped.err, "") << c.name;
        }
        for (const std::string &warning : c.warnings)
            EXPECT_NE(stamped.err.find(warning), std::string::npos) << c.name << ": " << stamped.err;
        std::string expected;
        for (int n = c.from; n < footage->count; n += c.step) expected += footage->reference_frame(n);
        EXPECT_EQ(stamped.out.size(), expected.size()) << c.name;
        EXPECT_EQ(hudtest::differing_frames(stamped.out, expected, footage->frame_bytes()), std::vector<int>{})
            << c.name << " (frames counted from " << c.from << ")";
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
