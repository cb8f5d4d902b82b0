// The plug-in inside a real melt, with four threads (real_time=-4): each
// thread's instance gets every fourth frame, some out of order, and the last
// frame again and again; the render is byte for byte hud render's.
#include <gtest/gtest.h>

#include "support/frei0r.h"
#include "support/run.h"

namespace {

TEST(Frei0rInMelt, FourThreadsRenderWhatHudRenderRenders) {
    if (hudtest::run_shell("command -v melt && command -v ffmpeg") != 0)
        GTEST_SKIP() << "melt or ffmpeg is not installed (scripts/setup.sh installs them)";
    const auto footage = hudtest::make_footage();     // 48 frames: the blinkers turn at 10, 20, 25, 30 and 40
    const std::string size = std::to_string(footage->width) + "x" + std::to_string(footage->height);
    const std::string clip = footage->dir.file("clip.mkv");
    const auto made = hudtest::run_program({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size,
                                            "-r", footage->rate, "-i", footage->input, "-c:v", "ffv1", "-pix_fmt",
                                            "bgra", clip});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string out = footage->dir.file("melt.rgba");
    const auto melt = hudtest::run_program({"melt", "-quiet", clip, "-filter", "frei0r.ovrahud", "scene=" + footage->scene,
                                            "-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo",
                                            "pix_fmt=rgba", "real_time=-4"},
                                           footage->dir.path().string(), "", hudtest::frei0r_peer_env());
    ASSERT_EQ(melt.status, 0) << melt.err;
    EXPECT_EQ(melt.err.find("ovrahud"), std::string::npos) << melt.err;
    const std::string rendered = hudtest::TempDir::read(out);
    EXPECT_EQ(rendered.size(), footage->reference.size());
    EXPECT_EQ(hudtest::differing_frames(rendered, footage->reference, footage->frame_bytes()), std::vector<int>{});
}

}  // namespace
