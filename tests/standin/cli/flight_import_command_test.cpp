// `hud import` of flight logs end to end: a gpsbabel GPX put on a video's
// clock by its creation time and frame rate, the summary's notes, and bad
// logs and options stopping with status 2 and nothing written.
#include <gtest/gtest.h>

#include <filesystem>

#include "standin/scene/scene.h"
#include "support/flight_logs.h"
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
    // A video that started 2 s before the log, at 25 fps.
    const hudtest::RunResult video = hudtest::run_program(
        {"timeout", "60", "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=d=1:s=64x48:r=25", "-metadata",
         "creation_time=2024-05-01T11:59:58.000000Z", dir.file("clip.mp4")});
    ASSERT_EQ(video.status, 0) << video.err;
    const hudtest::RunResult r = hudtest::run_hud(
        {"import", dir.file("flight.gpx"), "-o", dir.file("flight.json"), "--sync-to", dir.file("clip.mp4"), "--offset", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frames 63-562 at 25 fps"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("flight.gpx: attitude derived from the track"), std::string::npos) << r.out;
    const standin::Scene scene = standin::Scene::load(dir.file("flight.json"));
    EXPECT_EQ(scene.fps, 25);
    ASSERT_GE(scene.index_of("track 1.ground_speed"), 0);
    const standin::Vec3 speed = scene.items[scene.index_of("track 1.ground_speed")].scale.at(300);
    EXPECT_NEAR(speed[0], 20, 0.05);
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
