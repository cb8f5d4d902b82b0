// `hud import` of flight logs end to end: a gpsbabel GPX put on a video's
// clock by its creation time and frame rate, the summary's notes, and bad
// logs and options stopping with status 2 and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "standin/frames/image_io.h"
#include "standin/scene/scene.h"
#include "support/flight_logs.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

class FlightImportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hudtest::have_gpsbabel()) GTEST_SKIP() << "gpsbabel is not installed (apt-get install gpsbabel)";
        const std::string csv = hudtest::write_unicsv(dir.file("flight.csv"), hudtest::climbing_right_turn(20, 1));
        ASSERT_EQ(hudtest::gpsbabel(csv, "gpx", dir.file("flight.gpx")), 0);
    }
    hudtest::TempDir dir;
};

TEST_F(FlightImportCommand, TheVideosCreationTimeIsFrameZeroAndItsRateTheScenes) {
    // A video of 20 s that started 2 s before the log, at 25 fps.
    const hudtest::RunResult video = hudtest::run_program(
        {"timeout", "60", "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=d=20:s=64x48:r=25", "-metadata",
         "creation_time=2024-05-01T11:59:58.000000Z", dir.file("clip.mp4")});
    ASSERT_EQ(video.status, 0) << video.err;
    const hudtest::RunResult r = hudtest::run_hud(
        {"import", dir.file("flight.gpx"), "-o", dir.file("flight.json"), "--sync-to", dir.file("clip.mp4"), "--offset", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The log covers the video's frames from 63 (2.5 s) to its end.
    EXPECT_NE(r.out.find("frames 63-499 at 25 fps"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("flight.gpx: attitude derived from the track"), std::string::npos) << r.out;
    const standin::Scene scene = standin::Scene::load(dir.file("flight.json"));
    EXPECT_EQ(scene.fps, 25);
    ASSERT_GE(scene.index_of("track 1.ground_speed"), 0);
    const standin::Vec3 speed = scene.items[scene.index_of("track 1.ground_speed")].scale.at(300);
    EXPECT_NEAR(speed[0], 20, 0.05);
    // A video the log does not reach (it ends 1 s in).
    const hudtest::RunResult short_video = hudtest::run_program(
        {"timeout", "60", "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=25", "-metadata",
         "creation_time=2024-05-01T11:59:58Z", dir.file("short.mp4")});
    ASSERT_EQ(short_video.status, 0) << short_video.err;
    const hudtest::RunResult miss =
        hudtest::run_hud({"import", dir.file("flight.gpx"), "-o", dir.file("miss.json"), "--sync-to", dir.file("short.mp4")});
    EXPECT_EQ(miss.status, 2);
    EXPECT_NE(miss.err.find("the log's frames 50-550 miss the video's 0-24"), std::string::npos) << miss.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("miss.json")));
}

// HUD pixels (any colour) of a rectangle, and how many differ between two frames.
struct Region {
    const char *name;
    int x0, y0, x1, y1;
};
int lit(const standin::Frame &f, const Region &r) {
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) n += f.data()[(y * f.width() + x) * 4 + 3] != 0;
    return n;
}
int changed(const standin::Frame &a, const standin::Frame &b, const Region &r) {
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int c = 0; c < 4; ++c) n += a.data()[(y * a.width() + x) * 4 + c] != b.data()[(y * b.width() + x) * 4 + c];
    return n;
}

TEST_F(FlightImportCommand, ANewSceneGetsAStarterHudThatMovesWithTheFlight) {
    // Ten seconds straight ahead, then into the climbing right turn.
    std::vector<hudtest::KnownFix> fixes;
    for (int t = 0; t < 10; ++t) fixes.push_back({double(t), 0, 20.0 * t - 200, 2.0 * t});
    for (hudtest::KnownFix f : hudtest::climbing_right_turn(20, 1)) {
        f.time += 10, f.up += 20;
        fixes.push_back(f);
    }
    hudtest::write_unicsv(dir.file("turn.csv"), fixes);
    ASSERT_EQ(hudtest::gpsbabel(dir.file("turn.csv"), "gpx", dir.file("turn.gpx")), 0);
    const std::string scene = dir.file("flight.json");
    const hudtest::RunResult r = hudtest::run_hud({"import", dir.file("turn.gpx"), "-o", scene, "--fps", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a starter HUD on track 1"), std::string::npos) << r.out;
    const hudtest::RunResult render = hudtest::run_hud(
        {"render", scene, "--frames", "30-150", "--size", "640x480", "--hud-only", "-q", "-o", dir.file("f.%04d.png")});
    ASSERT_EQ(render.status, 0) << render.err;
    const standin::Frame early = standin::read_image(dir.file("f.0030.png"));
    const standin::Frame late = standin::read_image(dir.file("f.0150.png"));
    // The horizon turns as the bank settles into the turn, the radar's
    // sweep and home's dot move, the read-out counts, the altitude grows.
    const Region regions[] = {{"horizon", 160, 120, 480, 360},
                              {"radar", 0, 300, 200, 480},
                              {"read-out", 480, 0, 640, 100},
                              {"meters", 0, 0, 200, 80}};
    for (const Region &g : regions) {
        EXPECT_GT(lit(early, g), 20) << g.name;
        EXPECT_GT(lit(late, g), 20) << g.name;
        EXPECT_GT(changed(early, late, g), 10) << g.name;
    }
    // Imported again over it: its HUD and its frame rate stay.
    const hudtest::RunResult again = hudtest::run_hud({"import", dir.file("turn.gpx"), "-o", scene, "--offset", "1"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("frames 10-310 at 10 fps; kept its filters"), std::string::npos) << again.out;
    // -q: the same scene written, nothing said.
    const hudtest::RunResult quiet =
        hudtest::run_hud({"import", dir.file("turn.gpx"), "-o", dir.file("quiet.json"), "--offset", "1", "-q"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(standin::Scene::load(dir.file("quiet.json")).items.size(), standin::Scene::load(scene).items.size());
    // --hud none: the module's defaults, for a HUD built by hand.
    const hudtest::RunResult none =
        hudtest::run_hud({"import", dir.file("flight.gpx"), "-o", dir.file("plain.json"), "--hud", "none"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out.find("starter"), std::string::npos) << none.out;
    EXPECT_FALSE(standin::Scene::load(dir.file("plain.json")).filters.at(0).settings.has_value());
}

// The example scenes (examples/flight), each naming a log of its kind:
// their starter HUDs draw, and move, the horizon, radar and read-out.
TEST(FlightExamples, EachExampleRendersAMovingHud) {
    const std::string folder = hudtest::source_dir() + "/examples/flight";
    const Region regions[] = {{"horizon", 160, 120, 480, 360}, {"radar", 0, 300, 200, 480}, {"read-out", 480, 0, 640, 100}};
    int scenes = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".json") continue;
        ++scenes;
        hudtest::TempDir out;
        // Climbing ahead at 4 s, in the right turn at 40 s.
        for (const char *frame : {"100", "1000"}) {
            const hudtest::RunResult r = hudtest::run_hud(
                {"render", entry.path().string(), "--frames", frame, "--hud-only", "-q", "-o", out.file("f.%04d.png")});
            ASSERT_EQ(r.status, 0) << entry.path() << "\n" << r.err;
        }
        const standin::Frame a = standin::read_image(out.file("f.0100.png")), b = standin::read_image(out.file("f.1000.png"));
        for (const Region &g : regions) {
            EXPECT_GT(lit(a, g), 20) << entry.path().filename() << " " << g.name;
            EXPECT_GT(changed(a, b, g), 10) << entry.path().filename() << " " << g.name;
        }
    }
    EXPECT_EQ(scenes, 6);
}

// A scene that names a log cut short: every render says so, once, even
// with workers; -q says nothing.
TEST(FlightExamples, ARenderSaysWhatTheLogItReadsHadToSay) {
    hudtest::TempDir dir;
    std::ifstream in(hudtest::source_dir() + "/examples/flight/drone.tlog", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir.file("cut.tlog"), std::ios::binary) << bytes.substr(0, bytes.size() - 7);
    const std::string scene = dir.write("cut.json", R"({"fps": 25, "frames": [0, 3], "items": {"import": "cut.tlog"}})");
    const hudtest::RunResult r =
        hudtest::run_hud({"render", scene, "--jobs", "2", "-o", dir.file("f.%04d.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string said = "hud: cut.tlog: the log is cut short at byte ";
    const std::size_t at = r.err.find(said);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << r.err;
    const hudtest::RunResult quiet = hudtest::run_hud({"render", scene, "-q", "-o", dir.file("f.%04d.png")});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST_F(FlightImportCommand, BadLogsAndOptionsWriteNothing) {
    dir.write("broken.gpx", "<gpx><trk>\n<trkseg></trk></gpx>");
    dir.write("untimed.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>");
    const std::string gpx = dir.file("flight.gpx");
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{dir.file("broken.gpx")}, "broken.gpx:2:"},
        {{dir.file("untimed.gpx")}, "untimed.gpx: no usable position fix"},
        {{gpx, "--origin", "46.5,east"}, "--origin \"46.5,east\": \"east\" is not a number"},
        {{gpx, "--origin", "95,6,0"}, "latitude within -90 to 90"},
        {{gpx, "--start", "yesterday"}, "--start \"yesterday\": not a UTC time"},
        {{gpx, "--start", "2024-05-01T12:00:00Z", "--sync-to", "clip.mp4"}, "give one of them"},
        {{gpx, "--sync-to", dir.file("none.mp4")}, "ffprobe cannot read the video"},
        {{gpx, "--range", "altitude=5"}, "--range \"altitude=5\": the range is not LO:HI"},
        {{gpx, "--range", "fuel=0:1"}, "a value the log does not have; its values are altitude, ground_speed"},
        {{gpx, "--radians"}, "a flight log gives its units"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", dir.file("out.json")});
        const hudtest::RunResult r = hudtest::run_hud(args);
        EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.json"))) << c.message;
    }
}

}  // namespace
