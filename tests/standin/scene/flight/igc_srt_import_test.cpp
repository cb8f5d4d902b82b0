// IGC flight recorder files (gpsbabel's, from the known track, and written
// out for the cases gpsbabel does not make) and DJI subtitle telemetry: the
// fixes in the host's axes at their times, their altitudes, the attitude
// the subtitles give, and the errors of files that are not what their
// names say.
#include <gtest/gtest.h>

#include <cmath>

#include "standin/scene/import/import_source.h"
#include "support/flight_imports.h"
#include "support/flight_logs.h"
#include "support/tempdir.h"

namespace {

using standin::Item;
using standin::Vec3;

using hudtest::named;
using Imported = hudtest::ImportedLog;

TEST(IgcImport, GpsbabelsRecordsInTheHostsAxes) {
    if (!hudtest::have_gpsbabel()) GTEST_SKIP() << "gpsbabel is not installed (apt-get install gpsbabel)";
    hudtest::TempDir dir;
    const auto known = hudtest::climbing_right_turn(30, 1);
    std::string err;
    ASSERT_EQ(hudtest::gpsbabel(hudtest::write_unicsv(dir.file("t.csv"), known), "igc", dir.file("glider.igc"), &err), 0)
        << err;
    standin::FlightOptions flight;
    flight.origin = standin::GeoPoint{hudtest::kOriginLat, hudtest::kOriginLon, hudtest::kOriginAlt};
    const Imported r = hudtest::import_log(dir.file("glider.igc"), 1, flight);
    EXPECT_EQ(r.frames, (std::pair{0, 30}));
    const Item &glider = named(r.items, "glider");
    // IGC keeps thousandths of a minute (1.85 m north, 1.28 m east here)
    // and whole metres: each position within half of that.
    for (const hudtest::KnownFix &k : known) {
        const Vec3 p = glider.position.at(k.time);
        EXPECT_NEAR(p[0], k.east, 0.64) << k.time;
        EXPECT_NEAR(p[1], k.up, 0.5) << k.time;
        EXPECT_NEAR(p[2], k.north, 0.93) << k.time;
    }
    // Climbs, turns right, rolls right.
    const Vec3 mid = glider.rotation.at(15);
    EXPECT_NEAR(mid[0], known[15].heading, 1.5);
    EXPECT_LT(mid[1], -2);
    EXPECT_LT(mid[2], -5);
    EXPECT_NEAR(named(r.items, "glider.altitude").scale.at(15)[0], hudtest::kOriginAlt + 30, 0.5);
}

TEST(IgcImport, HemispheresMidnightAndPressureAltitude) {
    hudtest::TempDir dir;
    const std::string path = dir.write("night.igc",
                                       "AXXX001 recorder\r\n"
                                       "HFDTEDATE:311224,01\r\n"
                                       "I013638FXA\r\n"
                                       "B2359583330000S07030000WA0120001250000\r\n"
                                       "B2359593330060S07030060WA0121001260000\r\n"
                                       "B0000003330120S07030120WV0122000000000\r\n"
                                       "LXXX comment\r\n");
    standin::FlightOptions flight;
    flight.origin = standin::GeoPoint{-33.5, -70.5, 0};
    const Imported r = hudtest::import_log(path, 1, flight);
    // Across midnight into 2025: three seconds in a row.
    EXPECT_EQ(r.frames, (std::pair{0, 2}));
    const Item &fix = named(r.items, "night");
    // South and west: 0.001 minute more is further south and west.
    EXPECT_LT(fix.position.at(2)[2], fix.position.at(0)[2] - 3);
    EXPECT_LT(fix.position.at(2)[0], fix.position.at(0)[0] - 2);
    // GNSS altitude while the fix is 3D, the pressure altitude without it.
    EXPECT_NEAR(fix.position.at(0)[1], 1250, 0.01);
    EXPECT_NEAR(fix.position.at(2)[1], 1220, 0.01);
    EXPECT_NEAR(named(r.items, "night.pressure_altitude").scale.at(1)[0], 1210, 1e-9);
    flight.start = 1735689599;      // 2024-12-31T23:59:59Z
    EXPECT_EQ(hudtest::import_log(path, 1, flight).frames, (std::pair{-1, 1}));
}

TEST(IgcImport, FilesThatAreNotIgcNameTheirLine) {
    hudtest::TempDir dir;
    struct Case {
        const char *text, *message;
    };
    const Case cases[] = {
        {"<gpx/>\n", "night.igc:1:1: an IGC file starts with an A record"},
        {"", "night.igc: the file is empty"},
        {"AXXX\nB235958333000\n", "night.igc:2:14: the B record is cut short before its latitude"},
        {"AXXX\nB2359583330000X07030000WA0120001250\n", "night.igc:2:15: the latitude's hemisphere is 'X'"},
        {"AXXX\nB23x9583330000S07030000WA0120001250\n", "night.igc:2:4: the time holds 'x'"},
        {"AXXX\nB2599583330000S07030000WA0120001250\n", "night.igc:2:2: the time is not a time of day"},
        {"AXXX\nHFDTE991324\n", "night.igc:2:6: the date is not a day"},
        {"AXXX\nHFDTE010124\nLXXX\n", "night.igc: no usable position fix"},
    };
    for (const Case &c : cases) {
        const std::string e = hudtest::import_error(dir.write("night.igc", c.text));
        EXPECT_NE(e.find(c.message), std::string::npos) << e;
    }
}

// Text logs are read a line at a time: a day of B records, megabytes long,
// comes whole through the pieces it is read in, and a line or a cue too
// long for any log is refused where it starts rather than held.
TEST(IgcImport, LongFilesAreReadByLinesAndOverlongLinesRefused) {
    hudtest::TempDir dir;
    std::string day = "AXXX\r\nHFDTE010524\r\n";
    for (int s = 0; s < 86400; s += 1) {
        char b[64];
        // North a thousandth of a minute (1.85 m) a second from 46 N.
        std::snprintf(b, sizeof b, "B%02d%02d%02d%02d%05dN00636000EA0040000450\r\n", s / 3600, s / 60 % 60, s % 60,
                      46 + s / 60000, s % 60000);
        day += b;
    }
    const Imported r = hudtest::import_log(dir.write("day.igc", day), 1);
    EXPECT_EQ(r.frames, (std::pair{0, 86399}));
    const Item &glider = named(r.items, "day");
    EXPECT_EQ(glider.position.keys.size(), 86400u);
    EXPECT_NEAR(glider.position.at(50000)[2] - glider.position.at(49999)[2], 1.85, 0.01);

    const std::string long_line(3 << 20, 'L');
    struct Case {
        const char *name;
        std::string text;
        const char *message;
    };
    const Case cases[] = {
        {"long.igc", "AXXX\n" + long_line + "\nB000000\n", "long.igc:2: a line longer than 1048576 bytes"},
        {"long.srt", "1\n00:00:00,000 --> 00:00:01,000\n" + long_line + "\n", "long.srt:3: a line longer than 1048576 bytes"},
        {"cue.srt", "1\n00:00:00,000 --> 00:00:01,000\n" + [] {
             std::string lines;
             for (int i = 0; i < 40000; ++i) lines += "[latitude: 46.5] [longitude: 6.6]\n";
             return lines;
         }(), "the cue holds more than 1048576 bytes"},
    };
    for (const Case &c : cases) {
        const std::string e = hudtest::import_error(dir.write(c.name, c.text));
        EXPECT_NE(e.find(c.message), std::string::npos) << e.substr(0, 300);
    }
}

TEST(DjiSrtImport, CueTimesPositionsAndTheDronesAttitude) {
    hudtest::TempDir dir;
    // The cue form of recent drones, one cue per frame at 25 fps, with the
    // drone's attitude; and a cue with no satellites.
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < 6; ++i) {
        char cue[600];
        std::snprintf(cue, sizeof cue,
                      "%d\r\n00:00:00,%03d --> 00:00:00,%03d\r\n<font size=\"28\">FrameCnt: %d, DiffTime: 40ms\r\n"
                      "2024-05-01 14:00:00.%03d\r\n[iso : 100] [shutter : 1/1000.0] [fnum : 2.8] [latitude: %.7f] "
                      "[longitude: %.7f] [rel_alt: %.3f abs_alt: %.3f] [drone_yaw: %.1f drone_pitch: 5.0 drone_roll: "
                      "-10.0] </font>\r\n\r\n",
                      i + 1, i * 40, i * 40 + 40, i + 1, i * 40, i == 3 ? 0.0 : 46.5 + i * 1e-5, i == 3 ? 0.0 : 6.6,
                      10.0 + i, 410.0 + i, 170.0 + i * 4);
        text += cue;
    }
    const Imported r = hudtest::import_log(dir.write("DJI_0042.SRT", text), 25);
    EXPECT_EQ(r.frames, (std::pair{0, 5}));
    const Item &drone = named(r.items, "DJI_0042");
    // The cue without a position is left out: frame 3 lies between 2 and 4.
    EXPECT_NEAR(drone.position.at(3)[2], (drone.position.at(2)[2] + drone.position.at(4)[2]) / 2, 1e-6);
    EXPECT_NEAR(drone.position.at(5)[2], 5 * 1.112, 0.01);   // 5e-5 degrees of latitude
    EXPECT_NEAR(drone.position.at(5)[1], 5, 1e-3);
    // Yaw passes 180 without a spin; nose up and left wing down are the
    // host's negative pitch and positive bank.
    EXPECT_NEAR(drone.rotation.at(5)[0], 190, 1e-6);
    EXPECT_NEAR(drone.rotation.at(0)[1], -5, 1e-9);
    EXPECT_NEAR(drone.rotation.at(0)[2], 10, 1e-9);
    EXPECT_NEAR(named(r.items, "DJI_0042.height").scale.at(4)[0], 14, 1e-9);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_EQ(r.notes[0], "1 of 6 cues without a position (no satellites, or no latitude and longitude) left out");
}

TEST(DjiSrtImport, OlderGpsFormGimbalAnglesAndFilesThatAreNotSubtitles) {
    hudtest::TempDir dir;
    const std::string old = dir.write("old.srt",
                                      "1\n00:00:01,000 --> 00:00:02,000\nHOME(6.6000,46.5000) 2024.05.01 12:00:00\n"
                                      "GPS(6.6000,46.5000,18) BAROMETER:20.5 [gb_yaw: 90 gb_pitch: -30 gb_roll: 0]\n\n"
                                      "2\n00:00:02,000 --> 00:00:03,000\nGPS(6.6001,46.5000,18) BAROMETER:21.5 "
                                      "[gb_yaw: 90 gb_pitch: -30 gb_roll: 0]\n");
    const Imported r = hudtest::import_log(old, 10);
    EXPECT_EQ(r.frames, (std::pair{10, 20}));
    const Item &drone = named(r.items, "old");
    EXPECT_NEAR(drone.position.at(20)[0], 7.67, 0.01);      // 1e-4 degrees east at 46.5 N
    EXPECT_NEAR(drone.position.at(20)[1], 1, 1e-3);
    // The gimbal's pitch down is the host's positive pitch.
    EXPECT_NEAR(drone.rotation.at(15)[1], 30, 1e-9);
    EXPECT_NE(r.notes.back().find("attitude from the gimbal's angles"), std::string::npos);
    EXPECT_NEAR(named(r.items, "old.gimbal_pitch").scale.at(15)[0], -30, 1e-9);

    EXPECT_NE(hudtest::import_error(dir.write("a.srt", "1\n00:00:xx,000 --> 00:00:01,000\n")).find("a.srt:2:1: the cue time"),
              std::string::npos);
    EXPECT_NE(hudtest::import_error(dir.write("b.srt", "just text\n")).find("b.srt: no subtitle cue"), std::string::npos);
    EXPECT_NE(hudtest::import_error(dir.write("c.srt", "1\n00:00:00,000 --> 00:00:01,000\nno telemetry\n"))
                  .find("c.srt: no usable position fix"),
              std::string::npos);
}

}  // namespace
