// `hud render --outline N[:COLOUR]` end to end: the border around the HUD's
// pixels over the footage, blinkers outlined exactly on the frames they
// show (also in chunks and through worker processes), the outline a scene
// stores per filter, and the values refused.
#include <gtest/gtest.h>

#include <cstring>

#include "standin/frames/image_io.h"
#include "support/hud.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using standin::Frame;

// Eight frames of white footage at the base size (one pixel a unit), the
// HUD of blinker_settings(): box 2 at (5, 5), 90 x 60; a 40-pixel blinker at
// (30, 30), shown on frames 0-1 and 4-5.
std::string scene_text(const std::string &filter_extra = "") {
    return R"({"frames": [0, 7], "size": [320, 240], "background": {"color": [255, 255, 255]},
               "filters": [{"server": "Ovra_HUDBETA", "settings": ")" +
           hudtest::blinker_settings() + "\"" + filter_extra + "}]}";
}

std::array<uint8_t, 4> at(const Frame &f, int x, int y) {
    const uint8_t *p = f.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

Frame frame_of(const hudtest::TempDir &dir, const std::string &folder, int n) {
    return standin::read_image(dir.file(folder + "/" + std::to_string(n) + ".png"));
}

const std::array<uint8_t, 4> kWhite{255, 255, 255, 255}, kDark{102, 102, 102, 255};

TEST(OutlineRender, ABorderAroundTheHudOverTheFootageOnlyWhereTheBlinkerShows) {
    hudtest::TempDir dir;
    const std::string scene = dir.write("s.json", scene_text());
    ASSERT_EQ(hudtest::run_hud({"render", scene, "-o", dir.file("plain/%d.png"), "--jobs", "1"}).status, 0);
    const hudtest::RunResult r = hudtest::run_hud({"render", scene, "-o", dir.file("out/%d.png"), "--outline", "2", "--jobs", "1"});
    ASSERT_EQ(r.status, 0) << r.err;

    for (int n = 0; n <= 7; ++n) {
        const Frame plain = frame_of(dir, "plain", n), out = frame_of(dir, "out", n);
        const bool shown = n % 4 < 2;
        // The HUD itself is as without the outline.
        EXPECT_EQ(at(out, 5, 5), at(plain, 5, 5)) << n;
        EXPECT_EQ(at(out, 50, 40), at(plain, 50, 40)) << n;
        // Two pixels above and left of the box's edges; the corner's
        // diagonal neighbour two away is beyond the disc; inside the box
        // five pixels from each edge is footage.
        EXPECT_EQ(at(out, 50, 3), kDark) << n;
        EXPECT_EQ(at(out, 3, 20), kDark) << n;
        EXPECT_EQ(at(out, 4, 4), kDark) << n;
        EXPECT_EQ(at(out, 3, 3), kWhite) << n;
        EXPECT_EQ(at(out, 10, 10), kWhite) << n;
        // Above the blinker: outlined on exactly the frames it shows.
        EXPECT_EQ(at(out, 50, 28), shown ? kDark : kWhite) << n;
        EXPECT_EQ(at(out, 50, 27), kWhite) << n;
    }

    // A chunk, chunks through worker processes and raw frames through
    // stream workers: the same bytes.
    ASSERT_EQ(hudtest::run_hud({"render", scene, "-o", dir.file("chunk/%d.png"), "--outline", "2", "--frames", "3-6",
                                "--jobs", "1"}).status, 0);
    ASSERT_EQ(hudtest::run_hud({"render", scene, "-o", dir.file("jobs/%d.png"), "--outline", "2", "--jobs", "3"}).status, 0);
    for (int n = 0; n <= 7; ++n) {
        EXPECT_EQ(frame_of(dir, "jobs", n), frame_of(dir, "out", n)) << n;
        if (n >= 3 && n <= 6) {
            EXPECT_EQ(frame_of(dir, "chunk", n), frame_of(dir, "out", n)) << n;
        }
    }
    const hudtest::RunResult one = hudtest::run_hud({"render", scene, "-o", "-", "--outline", "2", "--jobs", "1"});
    const hudtest::RunResult three = hudtest::run_hud({"render", scene, "-o", "-", "--outline", "2", "--jobs", "3"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(three.status, 0) << three.err;
    ASSERT_EQ(one.out.size(), 8u * 320 * 240 * 4);
    EXPECT_TRUE(one.out == three.out);
    EXPECT_EQ(std::memcmp(one.out.data() + 4 * (3 * 320 + 50), kDark.data(), 4), 0);
}

TEST(OutlineRender, AColourAndTheOutlineAScenesFilterStores) {
    hudtest::TempDir dir;
    const std::string plain = dir.write("plain.json", scene_text());
    const std::string stored = dir.write("stored.json", scene_text(R"(, "outline": {"width": 3, "color": [255, 0, 0, 255]})"));
    ASSERT_EQ(hudtest::run_hud({"render", plain, "-o", dir.file("given/%d.png"), "--frames", "0",
                                "--outline", "3:255,0,0,255"}).status, 0);
    ASSERT_EQ(hudtest::run_hud({"render", stored, "-o", dir.file("stored/%d.png"), "--frames", "0"}).status, 0);
    // The command line's outline replaces the stored one.
    ASSERT_EQ(hudtest::run_hud({"render", stored, "-o", dir.file("over/%d.png"), "--frames", "0",
                                "--outline", "1"}).status, 0);
    const Frame given = frame_of(dir, "given", 0), from_scene = frame_of(dir, "stored", 0), over = frame_of(dir, "over", 0);
    EXPECT_EQ(given, from_scene);
    EXPECT_EQ(at(given, 50, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(given, 50, 1), kWhite);
    EXPECT_EQ(at(over, 50, 4), kDark);
    EXPECT_EQ(at(over, 50, 3), kWhite);

    // Onto transparent black (--hud-only) the border is the colour itself.
    ASSERT_EQ(hudtest::run_hud({"render", plain, "-o", dir.file("layer/%d.png"), "--frames", "0", "--hud-only",
                                "--outline", "2"}).status, 0);
    const Frame layer = frame_of(dir, "layer", 0);
    EXPECT_EQ(at(layer, 50, 3), (std::array<uint8_t, 4>{0, 0, 0, 153}));
    EXPECT_EQ(at(layer, 50, 2), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(layer, 50, 5)[3], 255);
}

TEST(OutlineRender, WidthsOutsideTheRangeAndUnknownColoursAreUsageErrors) {
    hudtest::TempDir dir;
    const std::string scene = dir.write("s.json", scene_text());
    for (const char *bad : {"0", "17", "-2", "2:purple", "x"}) {
        const hudtest::RunResult r = hudtest::run_hud({"render", scene, "-o", dir.file("o/%d.png"), "--outline", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find(std::string("hud: --outline ") + bad + ":"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
}

}  // namespace
