// The plug-in inside a real melt, with four threads (real_time=-4): each
// thread's instance gets every fourth frame, some out of order, and the last
// frame again and again; the render is byte for byte hud render's. The scene
// is given by name, by index, and, for a path holding "=" (which melt reads
// as keyframes), as a file URL with the "=" escaped.
#include <gtest/gtest.h>

#include <filesystem>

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
    std::filesystem::create_directories(footage->dir.path() / "take=2");
    const std::string odd_path = footage->dir.file("take=2/scene.json");
    std::filesystem::copy_file(footage->scene, odd_path);
    std::string odd_url = "file://";
    for (const char c : odd_path) odd_url += c == '=' ? std::string("%3D") : std::string(1, c);
    const std::string ways[] = {"scene=" + footage->scene, "0=" + footage->scene, "scene=" + odd_url};
    for (const std::string &way : ways) {
        const std::string out = footage->dir.file("melt.rgba");
        const auto melt = hudtest::run_program({"melt", "-quiet", clip, "-filter", "frei0r.ovrahud", way, "-consumer",
                                                "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba",
                                                "real_time=-4"},
                                               footage->dir.path().string(), "", hudtest::frei0r_peer_env());
        ASSERT_EQ(melt.status, 0) << way << ": " << melt.err;
        EXPECT_EQ(melt.err.find("ovrahud"), std::string::npos) << way << ": " << melt.err;
        const std::string rendered = hudtest::TempDir::read(out);
        EXPECT_EQ(rendered.size(), footage->reference.size()) << way;
        EXPECT_EQ(hudtest::differing_frames(rendered, footage->reference, footage->frame_bytes()), std::vector<int>{})
            << way;
    }
}

}  // namespace
