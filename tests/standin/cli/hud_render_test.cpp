// `hud render` end to end through the built command: outputs, the alpha
// rule with every element off, chunks that match the full render, and the
// exit statuses and messages of each failure.
#include <gtest/gtest.h>

#include "standin/frames/image_io.h"
#include "support/hud.h"
#include "support/run.h"
#include "support/scenes.h"
#include "support/tempdir.h"

namespace {

using standin::Frame;

// A background with black and coloured pixels under several alphas.
Frame plate(uint8_t seed) {
    Frame f(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t *p = f.pixel(x, y);
            // Black pixels lie on diagonals that shift with the seed: seed 1 blackens (2, 0) and
            // (1, 1), seed 2 blackens (1, 0) and (0, 1). The plates of different frames therefore
            // differ, and a frame written under the wrong number fails the comparison.
            const bool black = (x + y + seed) % 3 == 0;
            // With seeds 1 to 3 red is at least 1, so a pixel outside the black diagonals never
            // sums to zero. The largest value, 40 * 5 + 3 = 203, still fits a byte.
            p[0] = black ? 0 : static_cast<uint8_t>(40 * x + seed);
            p[1] = black ? 0 : static_cast<uint8_t>(30 * y);
            p[2] = black ? 0 : static_cast<uint8_t>(x == 5 ? 0 : 1);
            // Alpha wraps in the last column: 250 + 30 = 280 is stored as 24 at (5, 3). No pixel
            // gets 255 here, so an alpha forced to 255 by the filter always shows.
            p[3] = static_cast<uint8_t>(50 * x + 10 * y);
        }
    return f;
}

std::string all_off_settings(int toalpha) {
    hudtest::Hud hud;
    hud.inst().toalpha = toalpha;
    return hud.save();
}

// A scene of three plates in `dir`, one filter with the given settings.
std::string plate_scene(const hudtest::TempDir &dir, const std::string &settings, const std::string &extra = "") {
    // `settings` is pasted into a JSON string unescaped, so it must hold no quote or backslash.
    // `extra` must be whole members, each with its trailing comma, since "filters" follows
    // directly.
    std::filesystem::create_directories(dir.file("plates"));
    for (int n = 1; n <= 3; ++n) standin::write_image(dir.file("plates/p." + std::to_string(n) + ".png"), plate(n));
    return dir.write("scene.json", R"({"frames": [1, 3], "background": {"images": "plates/p.%d.png"},)" + extra +
                                       R"( "filters": [{"server": "Ovra_HUDBETA", "settings": ")" + settings + R"("}]})");
}

TEST(HudRender, AllOffFilterKeepsColourAndAppliesTheAlphaRule) {
    hudtest::TempDir dir;
    // Both rounds rewrite the same scene and plates, but each has its own output folder, which
    // keeps the file count below at 3.
    for (int toalpha : {0, 1}) {
        const std::string scene = plate_scene(dir, all_off_settings(toalpha));
        const std::string out = dir.file("out" + std::to_string(toalpha) + "/f.%04d.png");
        const hudtest::RunResult r = hudtest::run_hud({"render", scene, "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (int n = 1; n <= 3; ++n) {
            // The expected frame starts as the input plate, so with toalpha 0 even the alpha must
            // come back unchanged.
            Frame expected = plate(n);
            if (toalpha) {
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 6; ++x) {
                        uint8_t *p = expected.pixel(x, y);
                        // Any colour at all makes the pixel opaque; a black one keeps the alpha it
                        // had. The bytes are added as ints, so the sum cannot wrap to zero.
                        if (p[0] + p[1] + p[2] > 0) p[3] = 255;
                    }
            }
            char name[32];
            std::snprintf(name, sizeof name, "/f.%04d.png", n);
            EXPECT_EQ(standin::read_image(dir.file("out" + std::to_string(toalpha)) + name), expected)
                << "frame " << n << " toalpha " << toalpha;
        }
        // Only the frames: no temporary is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out" + std::to_string(toalpha))), {}), 3);
    }
}

TEST(HudRender, ChunkMatchesTheFullRender) {
    hudtest::TempDir dir;
    std::string settings;
    {
        hudtest::Hud hud;
        hud.inst().blink_on[0] = 1;
        hud.inst().blink[0][0] = 40;
        hud.inst().blink[0][1] = 40;
        hud.inst().blink[0][2] = 30;
        hud.inst().blink[0][3] = 3;     // turns at frames 0, 3, 6
        hud.inst().box_on[0] = 1;
        hud.inst().box[0][0] = 10;
        hud.inst().box[0][1] = 10;
        hud.inst().box[0][2] = 50;
        hud.inst().box[0][3] = 80;
        settings = hud.save();
    }
    const std::string scene = dir.write("s.json", hudtest::HudScene().frames(0, 7).size(64, 48)
            .background(R"({"color": [0, 0, 40]})")
            .settings(settings).text());
    // The full render is the reference for the chunk, and it has to succeed before its files can
    // be read below.
    ASSERT_EQ(hudtest::run_hud({"render", scene, "-o", dir.file("full/%d.png")}).status, 0);
    // One turn lies before the chunk: without the preroll its blinker would
    // show where the full render's is hidden.
    const hudtest::RunResult chunk = hudtest::run_hud({"render", scene, "-o", dir.file("chunk/%d.png"), "--frames", "3-5"});
    ASSERT_EQ(chunk.status, 0) << chunk.err;
    // Frames run ahead of the chunk must not be written: 3-5 includes both ends and gives exactly
    // three files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("chunk")), {}), 3);
    // Frame 3 is a turn of the blinker, so it must differ from frame 2. If the blinker drew
    // nothing, the chunk would match whatever state it started in.
    EXPECT_NE(standin::read_image(dir.file("full/2.png")), standin::read_image(dir.file("full/3.png")));
    for (int n = 3; n <= 5; ++n) {
        const std::string name = "/" + std::to_string(n) + ".png";
        EXPECT_EQ(standin::read_image(dir.file("chunk") + name), standin::read_image(dir.file("full") + name)) << n;
    }
}

TEST(HudRender, ExampleSceneRenders) {
    hudtest::TempDir dir;
    const hudtest::RunResult r = hudtest::run_hud(
        {"render", hudtest::source_dir() + "/examples/basic.json", "-o", dir.file("b.%04d.png"), "--frames", "2-3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Frame f = standin::read_image(dir.file("b.0003.png"));
    EXPECT_EQ(f.width(), 320);
    EXPECT_EQ(f.height(), 240);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.0001.png")));
}

// One row of the failure table. The arguments are passed on as they stand, their paths already
// joined to the folder when the table is built.
struct Failure {
    std::string name;
    std::vector<std::string> args;      // after "render"; $D is the folder
    // 2 where the arguments, scene or module are refused before any frame, 1 where rendering
    // itself fails, even at the first frame.
    int status;
    std::vector<std::string> messages;  // parts of standard error
};

TEST(HudRender, FailuresGiveTheirStatusAndNameWhatFailed) {
    hudtest::TempDir dir;
    const std::string D = dir.path().string();
    const std::string good = plate_scene(dir, all_off_settings(0));
    // The unknown type stands on the third line of this text, which is the 3 in the expected
    // "bad.json:3:".
    dir.write("bad.json", "{\n  \"fps\": 30,\n  \"items\": [{\"name\": \"A\", \"type\": \"blimp\"}]\n}\n");
    dir.write("noserver.json", R"({"filters": [{"server": "Ovra_HUDGAMMA"}]})");
    // The scene asks for frames 1 to 5 but plate_scene wrote plates 1 to 3 only, so rendering
    // stops at frame 4.
    dir.write("gap.json", hudtest::HudScene().frames(1, 5).background(R"({"images": "plates/p.%d.png"})").text());
    dir.write("probe.json", hudtest::HudScene().frames(10, 15).size(2, 2).server("ProbeFilter").text());
    dir.write("blocker", "a file where a folder should be");

    const Failure cases[] = {
        {"bad scene", {D + "/bad.json", "-o", D + "/o/%d.png"}, 2,
         {"scene " + D + "/bad.json:3: items[0].type: unknown type \"blimp\""}},
        {"missing scene", {D + "/none.json"}, 2, {"scene " + D + "/none.json: cannot open it"}},
        {"unknown server", {D + "/noserver.json", "-o", D + "/o/%d.png"}, 2, {"no image filter \"Ovra_HUDGAMMA\""}},
        {"missing module", {good, "--module", D + "/nomodule.p"}, 2, {"module " + D + "/nomodule.p: cannot open it"}},
        {"not a module", {good, "--module", D + "/bad.json"}, 2, {"not a loadable shared object"}},
        {"frames outside", {good, "--frames", "0-2"}, 2, {"--frames 0-2: the scene", "has frames 1-3"}},
        {"frames malformed", {good, "--frames", "two"}, 2, {"--frames two: expected A-B"}},
        {"one file for many frames", {good, "-o", D + "/still.png"}, 2, {"3 frames would all go to one file"}},
        {"bad pattern", {good, "-o", D + "/f.%s.png"}, 2, {"-o: pattern"}},
        {"bad size", {"--size", "big"}, 2, {"--size big: expected WIDTHxHEIGHT"}},
        {"unknown option", {good, "--fast"}, 2, {"--fast"}},
        {"missing frame", {D + "/gap.json", "-o", D + "/gap/%d.png"}, 1,
         {"background image " + D + "/plates/p.4.png: cannot read it"}},
        {"unwritable output", {good, "-o", D + "/blocker/%d.png"}, 1, {"output " + D + "/blocker/1.png"}},
        {"module error", {D + "/probe.json", "-o", D + "/probe/%d.png", "--module", hudtest::probe_module("probe_ok")},
         1, {"hud: module error: Probe failure. / Frame 13.", "frame 13: the module reported an error"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Running in the temporary folder keeps the default output of rows without -o inside it.
        const hudtest::RunResult r = hudtest::run_hud(args, D);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        for (const auto &m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << c.name << ": " << r.err;
    }
    // The frames before the failures were written whole; nothing else was.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("gap")), {}), 3);
    // The scene starts at frame 10 and the module fails at 13, which leaves 10, 11 and 12.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("probe")), {}), 3);
    // The bad scene and the unknown server both name this folder; it must not be created before
    // they are refused.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
}

TEST(HudRender, DefaultOutputAndModule) {
    hudtest::TempDir dir;
    dir.write("one.json", hudtest::HudScene().size(2, 2).text());
    // The scene is named relative to the working folder, and the default output is expected under
    // that same folder.
    const hudtest::RunResult r = hudtest::run_hud({"render", "one.json"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("hud-out/frame.0000.png")));
}

}  // namespace

#include "standin/cli/render_request.h"

namespace {

TEST(HudRender, FrameRangeForms) {
    struct Case {
        const char *text;
        int first, last;
    };
    // A dash at the start of a number is its sign, and the dash after the first number separates
    // the two: "-5--2" is -5 to -2, "-3-4" is -3 to 4. A single number is a range of one frame.
    const Case good[] = {{"3-7", 3, 7}, {"5", 5, 5}, {"-5--2", -5, -2}, {"-3-4", -3, 4}, {"0-0", 0, 0}};
    for (const auto &c : good) {
        const standin::FrameRange r = standin::parse_frame_range(c.text);
        EXPECT_EQ(r.first, c.first) << c.text;
        EXPECT_EQ(r.last, c.last) << c.text;
    }
    // Refused are missing or extra parts, spaces, fractions and a range that runs backwards, such
    // as "7-3". 99999999999 is also too large for a 32-bit int.
    for (const char *text : {"", "a-b", "3-", "-", "3-7-9", "7-3", "1 - 2", "99999999999-1", "3.5"})
        EXPECT_THROW(standin::parse_frame_range(text), standin::UsageError) << text;
}

}  // namespace
