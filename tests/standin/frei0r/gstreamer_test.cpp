// The plug-in inside a real GStreamer pipeline (gst-launch-1.0, its frei0r
// bridge in gst-plugins-bad): the element frei0r-filter-ovra-hud with its
// properties as GStreamer shows them, and frames byte for byte what hud
// render makes of them, a first frame beyond frei0r's 0..1 doubles included.
#include <gtest/gtest.h>

#include "support/frei0r.h"
#include "support/run.h"

namespace {

bool gstreamer_with_frei0r() {
    return hudtest::run_shell("command -v gst-launch-1.0 && command -v gst-inspect-1.0 && "
                              "timeout 60 gst-inspect-1.0 frei0r >/dev/null 2>&1") == 0;
}

TEST(Frei0rInGstreamer, TheElementShowsItsPropertiesWithTheirRanges) {
    if (!gstreamer_with_frei0r())
        GTEST_SKIP() << "GStreamer's frei0r bridge is not installed (scripts/setup.sh installs it)";
    const auto shown = hudtest::run_program(hudtest::time_limited({"gst-inspect-1.0", "frei0r-filter-ovra-hud"}, 60), "",
                                            "", hudtest::frei0r_peer_env());
    ASSERT_EQ(shown.status, 0) << shown.err;
    for (const char *property : {"scene", "time-unit", "first-frame", "hud-only"})
        EXPECT_NE(shown.out.find(std::string("  ") + property + " "), std::string::npos) << property << "\n" << shown.out;
    // The frame number is text, so no range holds it.
    const auto first = shown.out.find("  first-frame ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(shown.out.find("String. Default: \"\"", first), std::string::npos) << shown.out.substr(first, 300);
}

TEST(Frei0rInGstreamer, StampsWhatHudRenderStamps) {
    if (!gstreamer_with_frei0r())
        GTEST_SKIP() << "GStreamer's frei0r bridge is not installed (scripts/setup.sh installs it)";
    struct Case {
        const char *name;
        std::string properties;
        int from;       // the scene frame of the first frame
        bool hud_only = false;
        int width = 320, height = 240, count = 48;
    };
    const Case cases[] = {
        {"raw frames from the stream's start", "", 0},
        {"a HUD-only layer from scene frame 45", "first-frame=45 hud-only=true", 45, true, 320, 240, 60},
        // GStreamer's rows are the width's own, whatever the width.
        {"854x480", "", 0, false, 854, 480, 12},
    };
    for (const Case &c : cases) {
        hudtest::FootageOptions o;
        o.hud_only = c.hud_only;
        o.width = c.width;
        o.height = c.height;
        o.count = c.count;
        const auto footage = hudtest::make_footage(o);
        const std::string out = footage->dir.file("gst.rgba");
        std::string pipeline = "gst-launch-1.0 -q filesrc location='" + footage->input +
                               "' ! rawvideoparse format=rgba framerate=30/1 width=" + std::to_string(c.width) +
                               " height=" + std::to_string(c.height) + " ! frei0r-filter-ovra-hud scene='" +
                               footage->scene + "' " + c.properties + " ! filesink location='" + out + "'";
        const auto run = hudtest::run_program(hudtest::time_limited({"bash", "-c", pipeline}), footage->dir.path().string(),
                                              "", hudtest::frei0r_peer_env());
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.name;
        const std::string rendered = hudtest::TempDir::read(out);
        EXPECT_EQ(rendered.size(), footage->reference.size()) << c.name;
        // Frames past the scene's last have no reference: the first
        // count - from frames show scene frames from .. the last.
        const std::size_t shown = (c.count - c.from) * footage->frame_bytes();
        EXPECT_EQ(hudtest::differing_frames(rendered.substr(0, shown), footage->reference.substr(c.from * footage->frame_bytes()),
                                            footage->frame_bytes()),
                  std::vector<int>{})
            << c.name << " (frames counted from scene frame " << c.from << ")";
    }
}

}  // namespace
