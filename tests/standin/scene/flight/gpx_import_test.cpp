// GPX tracks made by gpsbabel from a known track, imported into the host's
// terms: positions east, up and north of the origin, attitude derived from
// the track with the signs of a vehicle that climbs, turns right and rolls
// right, the instruments' values, several tracks and routes, breaks, clock
// options, and the errors of files that are not GPX.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "standin/scene/import/import_source.h"
#include "standin/scene/scene.h"
#include "support/flight_imports.h"
#include "support/flight_logs.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using hudtest::KnownFix;
using hudtest::named;
using standin::Item;
using standin::Vec3;

class GpxImport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hudtest::have_gpsbabel()) GTEST_SKIP() << "gpsbabel is not installed (apt-get install gpsbabel)";
    }
    // The known fixes through gpsbabel into GPX 1.1.
    std::string gpx(const std::vector<KnownFix> &fixes, const std::string &name = "flight.gpx") {
        return hudtest::known_gpx(fixes, dir.file(name));
    }
    hudtest::TempDir dir;
};

TEST_F(GpxImport, ClimbingRightTurnInTheHostsAxesAndAngles) {
    const auto known = hudtest::climbing_right_turn(40, 1);
    standin::FlightOptions flight;
    flight.origin = standin::GeoPoint{hudtest::kOriginLat, hudtest::kOriginLon, hudtest::kOriginAlt};
    const hudtest::ImportedLog log = hudtest::import_log(gpx(known), 10, flight);
    const std::vector<Item> &items = log.items;
    const std::vector<std::string> &notes = log.notes;
    // The vehicle, its camera, its three values and home.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1].name, "track 1.camera");
    EXPECT_EQ(items[1].type, LWI_CAMERA);
    EXPECT_EQ(items[1].parent, 0);
    EXPECT_EQ(items[5].name, "home");
    EXPECT_EQ(items[5].position.at(100), (Vec3{0, 0, 0}));
    const Item &jet = named(items, "track 1");
    for (const KnownFix &k : known) {
        const double frame = k.time * 10;
        const Vec3 p = jet.position.at(frame);
        EXPECT_NEAR(p[0], k.east, 0.05) << "east at " << k.time << " s";
        EXPECT_NEAR(p[1], k.up, 0.05) << "up at " << k.time << " s";
        EXPECT_NEAR(p[2], k.north, 0.05) << "north at " << k.time << " s";
        // Near the ends the windows are cut short by the track's ends.
        if (k.time < 2 || k.time > 38) continue;
        const Vec3 r = jet.rotation.at(frame);
        EXPECT_NEAR(r[0], k.heading, 0.05) << "heading at " << k.time << " s";
        EXPECT_NEAR(r[1], k.pitch, 0.05) << "pitch at " << k.time << " s";
        EXPECT_NEAR(r[2], k.bank, 0.05) << "bank at " << k.time << " s";
        EXPECT_NEAR(named(items, "track 1.ground_speed").scale.at(frame)[0], 20, 0.05);
        EXPECT_NEAR(named(items, "track 1.vertical_speed").scale.at(frame)[2], 2, 0.05);
        EXPECT_NEAR(named(items, "track 1.altitude").scale.at(frame)[1], hudtest::kOriginAlt + k.up, 0.05);
    }
    // Climbs: nose up is a negative pitch; turns right: the heading grows;
    // rolls right: a negative bank.
    const Vec3 mid = jet.rotation.at(200);
    EXPECT_LT(mid[1], -5);
    EXPECT_GT(jet.rotation.at(300)[0], mid[0]);
    EXPECT_LT(mid[2], -11);
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find("attitude derived from the track"), std::string::npos) << notes.back();
    EXPECT_NE(notes.back().find("smoothed over 2 s"), std::string::npos) << notes.back();
}

TEST_F(GpxImport, FrameZeroIsTheFirstFixOrTheStartAndTheOffsetMovesTheLog) {
    const std::string file = gpx(hudtest::climbing_right_turn(10, 1));
    struct Case {
        std::optional<double> start;
        double offset;
        std::pair<int, int> frames;
    };
    const Case cases[] = {
        {{}, 0, {0, 250}},                                  // the first fix at frame 0
        {{}, 2, {50, 300}},                                 // the log two seconds later
        {hudtest::kStartUtc - 4, 0, {100, 350}},            // the video started 4 s before the log
        {hudtest::kStartUtc + 1, -0.5, {-37, 212}},         // ... after it, and the log half a second early
    };
    for (const Case &c : cases) {
        standin::FlightOptions flight;
        flight.start = c.start;
        flight.offset = c.offset;
        standin::ImportOptions options;
        options.flight = flight;
        const auto source = standin::read_import(file, options);
        EXPECT_EQ(source->frames(25), c.frames) << "offset " << c.offset;
        // The origin stays the first fix: it is at the track's first frame.
        const auto items = source->items(25, c.frames.first, c.frames.second);
        const Vec3 p = items[0].position.at(c.frames.first);
        EXPECT_NEAR(std::abs(p[0]) + std::abs(p[1]) + std::abs(p[2]), 0, 0.5);
    }
}

TEST_F(GpxImport, SeveralTracksBreaksRepeatedTimesAndRoutesWithoutTimes) {
    dir.write("two.gpx", R"(<?xml version="1.0"?>
<gpx version="1.1" creator="hand" xmlns="http://www.topografix.com/GPX/1/1">
  <rte><name>plan</name><rtept lat="46.5" lon="6.6"/><rtept lat="46.6" lon="6.6"/></rte>
  <trk><name>lead</name>
    <trkseg>
      <trkpt lat="46.5" lon="6.6"><ele>400</ele><time>2024-05-01T12:00:00Z</time></trkpt>
      <trkpt lat="46.5001" lon="6.6"><ele>400</ele><time>2024-05-01T12:00:01Z</time></trkpt>
      <trkpt lat="46.5002" lon="6.6"><ele>400</ele><time>2024-05-01T12:00:01Z</time></trkpt>
      <trkpt lat="46.5003" lon="6.6"><ele>400</ele><time>2024-05-01T12:00:02Z</time></trkpt>
    </trkseg>
    <trkseg>
      <trkpt lat="46.6" lon="6.6"><ele>500</ele><time>2024-05-01T12:00:03Z</time></trkpt>
      <trkpt lat="46.6001" lon="6.6"><ele>500</ele><time>2024-05-01T12:00:04Z</time></trkpt>
    </trkseg>
  </trk>
  <trk><name>wing</name>
    <trkseg>
      <trkpt lat="46.5" lon="6.6001"><time>2024-05-01T12:00:00+02:00</time></trkpt>
      <trkpt lat="46.5001" lon="6.6001"><time>2024-05-01T12:00:01+02:00</time></trkpt>
    </trkseg>
  </trk>
</gpx>)");
    std::vector<std::string> notes;
    standin::ImportOptions options;
    const auto source = standin::read_import(dir.file("two.gpx"), options);
    notes = source->notes();
    // "wing" is two hours earlier in UTC: frame 0 is its first fix.
    const auto frames = source->frames(1);
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, (std::pair{0, 7204}));
    const auto items = source->items(1, frames->first, frames->second);
    const Item &lead = named(items, "lead");
    named(items, "wing");
    // The second segment: the pose holds across the break, then jumps.
    const double seg1 = 7200 + 2, seg2 = 7200 + 3;
    EXPECT_NEAR(lead.position.at(seg1 + 0.99)[2], lead.position.at(seg1)[2], 1e-6);
    EXPECT_GT(lead.position.at(seg2)[2] - lead.position.at(seg1)[2], 10000);
    std::string all;
    for (const std::string &n : notes) all += n + "\n";
    EXPECT_NE(all.find("route \"plan\": 2 points without a <time> left out"), std::string::npos) << all;
    EXPECT_NE(all.find("track \"lead\": 1 fixes at the time of the one before dropped"), std::string::npos) << all;
    EXPECT_NE(all.find("track \"lead\": broken in 2 pieces"), std::string::npos) << all;
}

// A fix lost and regained 400 m away with no pause in the recording: the
// jump is a break, so the derived heading and speed on either side come
// from their own side only.
TEST_F(GpxImport, AJumpWithoutAPauseBreaksTheTrack) {
    std::vector<KnownFix> fixes;
    for (int t = 0; t <= 20; ++t) fixes.push_back({double(t), t > 10 ? 400.0 : 0.0, 20.0 * t, 0});
    const auto items = hudtest::import_log(gpx(fixes), 1).items;
    const Item &jet = items[0];
    // Heading north on both sides, never towards the east where it jumped.
    for (int frame : {9, 10, 11, 12}) EXPECT_NEAR(jet.rotation.at(frame)[0], 0, 0.05) << frame;
    EXPECT_NEAR(named(items, "track 1.ground_speed").scale.at(10)[0], 20, 0.05);
    EXPECT_NEAR(named(items, "track 1.ground_speed").scale.at(11)[0], 20, 0.05);
    // The pose holds until the fix after the jump.
    EXPECT_NEAR(jet.position.at(10.99)[0], 0, 1e-6);
    EXPECT_NEAR(jet.position.at(11)[0], 400, 0.05);
}

// A drone that goes straight up, then flies east: level and facing east
// while it hovers up, not nose up at 90 degrees nor facing north.
TEST_F(GpxImport, HoveringIsLevelAndTakesTheHeadingItLeavesWith) {
    std::vector<KnownFix> fixes;
    for (int t = 0; t <= 20; ++t) fixes.push_back({double(t), t <= 10 ? 0.0 : 10.0 * (t - 10), 0, t <= 10 ? 3.0 * t : 30});
    const auto items = hudtest::import_log(gpx(fixes), 1).items;
    const Item &drone = items[0];
    for (int frame : {2, 5, 8}) {
        EXPECT_NEAR(drone.rotation.at(frame)[0], 90, 0.05) << frame;
        EXPECT_NEAR(drone.rotation.at(frame)[1], 0, 1e-9) << frame;
        EXPECT_NEAR(drone.rotation.at(frame)[2], 0, 1e-9) << frame;
    }
    EXPECT_NEAR(drone.rotation.at(15)[0], 90, 0.05);
    EXPECT_NEAR(drone.rotation.at(15)[1], 0, 0.05);
    EXPECT_NEAR(named(items, "track 1.vertical_speed").scale.at(5)[0], 3, 0.05);
}

TEST_F(GpxImport, ARangeMapsAValueOntoTheMeter) {
    standin::FlightOptions flight;
    flight.ranges["vertical_speed"] = {0, 4};
    flight.ranges["altitude"] = {400, 500};
    const auto items = hudtest::import_log(gpx(hudtest::climbing_right_turn(20, 1)), 1, flight).items;
    EXPECT_NEAR(named(items, "track 1.vertical_speed").scale.at(10)[0], 0.5, 0.01);
    EXPECT_NEAR(named(items, "track 1.altitude").scale.at(10)[0], 0.2, 0.01);
    flight.ranges = {{"airspeed", {0, 50}}};
    EXPECT_THROW(hudtest::import_log(dir.file("flight.gpx"), 1, flight), standin::ImportError);
}

TEST_F(GpxImport, ASceneNamesTheLogWithItsOptions) {
    gpx(hudtest::climbing_right_turn(10, 1));
    const std::string scene = dir.write("shot.json", R"({"fps": 10, "items": [
        {"import": "flight.gpx", "offset": 1, "smoothing": 0, "origin": [46.5, 6.6, 0],
         "ranges": {"altitude": [400, 420]}}]})");
    const standin::Scene s = standin::Scene::load(scene);
    EXPECT_EQ(s.first_frame, 10);
    EXPECT_EQ(s.last_frame, 110);
    const int altitude = s.index_of("track 1.altitude");
    ASSERT_GE(altitude, 0);
    EXPECT_NEAR(s.items[altitude].scale.at(60)[0], 0.5, 0.01);
    // Up is above the origin's altitude, 0.
    EXPECT_NEAR(s.items[s.index_of("track 1")].position.at(60)[1], 410, 0.05);
    struct Case {
        const char *fields, *message;
    };
    const Case cases[] = {
        {R"("origin": [100, 0, 0])", "items[0].origin: origin [100,0,0]"},
        {R"("start": "noon")", "items[0].start: \"noon\" is not a UTC time"},
        {R"("smoothing": -1)", "items[0].smoothing: smoothing -1"},
        {R"("ranges": {"altitude": [1, 1]})", "items[0].ranges.altitude: lo and hi are the same"},
        {R"("ranges": {"fuel": [0, 1]})", "\"fuel\", a value the log does not have"},
        {R"("offset": "soon")", "items[0].offset: expected seconds"},
    };
    for (const Case &c : cases) {
        const std::string bad = dir.write("bad.json", std::string(R"({"items": [{"import": "flight.gpx", )") + c.fields + "}]}");
        try {
            standin::Scene::load(bad);
            ADD_FAILURE() << c.fields;
        } catch (const standin::SceneError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Formats read through gpsbabel's GPX: its KML reader gives the points
// without their times, which cannot be placed on the clock: the error says
// so rather than only that nothing was usable.
TEST_F(GpxImport, AConversionThatLostTheTimesIsSaid) {
    const std::string csv = hudtest::write_unicsv(dir.file("k.csv"), hudtest::climbing_right_turn(10, 1));
    std::string err;
    ASSERT_EQ(hudtest::gpsbabel(csv, "kml", dir.file("k.kml"), &err), 0) << err;
    const hudtest::RunResult r =
        hudtest::run_program({"timeout", "60", "gpsbabel", "-i", "kml", "-f", dir.file("k.kml"), "-o", "gpx", "-F", dir.file("kml.gpx")});
    ASSERT_EQ(r.status, 0) << r.err;
    try {
        standin::read_import(dir.file("kml.gpx"), {});
        ADD_FAILURE() << "kml.gpx was read";
    } catch (const standin::ImportError &e) {
        EXPECT_NE(std::string(e.what()).find("no usable position fix in the file; nothing to import (track "),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(": 11 points without a <time> left out)"), std::string::npos) << e.what();
    }
}

// A file of several MiB is read in pieces: a track gpsbabel wrote comes
// out as the known one all along.
TEST_F(GpxImport, AFileOfManyPiecesGivesTheWholeTrack) {
    const auto known = hudtest::climbing_right_turn(3000, 0.1);
    const std::string file = gpx(known);
    ASSERT_GT(std::filesystem::file_size(file), 3u << 20);
    standin::FlightOptions flight;
    flight.origin = standin::GeoPoint{hudtest::kOriginLat, hudtest::kOriginLon, hudtest::kOriginAlt};
    const auto items = hudtest::import_log(file, 10, flight).items;
    ASSERT_EQ(items[0].position.keys.size(), known.size());
    for (std::size_t i = 0; i < known.size(); i += 997) {
        const Vec3 p = items[0].position.at(known[i].time * 10);
        EXPECT_NEAR(p[0], known[i].east, 0.05) << known[i].time;
        EXPECT_NEAR(p[1], known[i].up, 0.05) << known[i].time;
        EXPECT_NEAR(p[2], known[i].north, 0.05) << known[i].time;
    }
}

// What is split across pieces keeps its meaning: a segment that starts a
// MiB into the file still breaks its track, a track's name and its points
// without times are its own, tags inside comments and character data are
// text, and an error deep in the file names its line.
TEST_F(GpxImport, SegmentsNamesAndErrorsAcrossPieces) {
    const auto point = [](int i, const char *lat = nullptr) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "      <trkpt lat=\"%s\" lon=\"6.6\"><ele>400</ele><time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>\n",
                      lat ? lat : std::to_string(46.5 + i * 1e-5).c_str(), 12 + i / 3600, i / 60 % 60, i % 60);
        return std::string(line);
    };
    constexpr int kSecond = 12000;      // the first point of the second segment, beyond the first MiB
    const auto text = [&](int bad_at) {
        std::string t = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"hand\">\n<trk><name>lead</name>\n"
                        "    <trkseg>\n"
                        "      <!-- </trkpt></trkseg></trk> <trk> -->\n"
                        "      <trkpt lat=\"46.5\" lon=\"6.6\"><desc><![CDATA[</trkseg><trk>]]></desc></trkpt>\n";
        for (int i = 0; i < 2 * kSecond; ++i) {
            if (i == kSecond) t += "    </trkseg>\n    <trkseg>\n";
            t += point(i, i == bad_at ? "north" : nullptr);
        }
        t += "    </trkseg>\n</trk>\n<trk><name>wing</name><trkseg>\n";
        for (int i = 0; i < 3; ++i) t += "      <trkpt lat=\"46.5\" lon=\"6.6\"/>\n";
        t += point(0) + point(1) + "</trkseg></trk>\n</gpx>\n";
        return t;
    };
    const std::string file = dir.write("big.gpx", text(-1));
    ASSERT_GT(std::filesystem::file_size(file), 2u << 20);
    standin::ImportOptions options;
    const auto source = standin::read_import(file, options);
    EXPECT_EQ(source->frames(1), (std::pair{0, 2 * kSecond - 1}));
    std::string notes;
    for (const std::string &n : source->notes()) notes += n + "\n";
    EXPECT_NE(notes.find("track \"lead\": broken in 2 pieces"), std::string::npos) << notes;
    EXPECT_NE(notes.find("track \"lead\": 1 points without a <time> left out"), std::string::npos) << notes;
    EXPECT_NE(notes.find("track \"wing\": 3 points without a <time> left out"), std::string::npos) << notes;
    const auto items = source->items(1, 0, 2 * kSecond - 1);
    const Item &lead = named(items, "lead");
    named(items, "wing");
    ASSERT_EQ(lead.position.keys.size(), 2u * kSecond + 1);     // a hold key at the break
    // The pose holds across the break, then goes on.
    EXPECT_NEAR(lead.position.at(kSecond - 0.5)[2], lead.position.at(kSecond - 1)[2], 1e-9);
    EXPECT_NEAR(lead.position.at(kSecond)[2] - lead.position.at(kSecond - 1)[2], 1.11, 0.01);

    const int bad = kSecond + 100;
    const std::string bad_file = dir.write("bad.gpx", text(bad));
    try {
        standin::read_import(bad_file, options);
        ADD_FAILURE() << "bad.gpx was read";
    } catch (const standin::ImportError &e) {
        // The header's 6 lines, the points before, and the segments' 2.
        const std::string where = bad_file + ":" + std::to_string(6 + bad + 2 + 1) + ":7: <trkpt> lat \"north\"";
        EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
    }
    const std::string whole = text(-1);
    const std::string cut_file = dir.write("cut.gpx", whole.substr(0, whole.size() / 2));
    const int lines = static_cast<int>(std::count(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2), '\n'));
    try {
        standin::read_import(cut_file, options);
        ADD_FAILURE() << "cut.gpx was read";
    } catch (const standin::ImportError &e) {
        EXPECT_EQ(std::string(e.what()).rfind(cut_file + ":" + std::to_string(lines + 1) + ":", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("not well-formed XML"), std::string::npos) << e.what();
    }
    // A point that never ends (here a description of 17 MiB) is refused at
    // the bound, where the text held since the last point's end starts.
    const std::string endless = dir.write("endless.gpx", "<gpx><trk><trkseg>\n" + point(0) + "<trkpt lat=\"1\" lon=\"2\"><desc>" +
                                                             std::string(17 << 20, 'x') + "</desc></trkpt></trkseg></trk></gpx>\n");
    try {
        standin::read_import(endless, options);
        ADD_FAILURE() << "endless.gpx was read";
    } catch (const standin::ImportError &e) {
        EXPECT_EQ(std::string(e.what()).rfind(endless + ":2:", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("more than 16777216 bytes without the end of a point"), std::string::npos)
            << e.what();
    }
}

// Read for frames at one rate, a log ten times denser than the frames is
// thinned as it is read; the frames are those of the whole log within the
// bend of the path over a frame, and frames at a faster rate read it again.
TEST_F(GpxImport, ThinnedForTheFramesAsItIsRead) {
    const std::string file = gpx(hudtest::climbing_right_turn(60, 0.1));
    standin::FlightOptions whole, thinned;
    thinned.fps = 2;
    const auto every = hudtest::import_log(file, 2, whole).items, few = hudtest::import_log(file, 2, thinned).items;
    ASSERT_EQ(every.size(), few.size());
    for (std::size_t i = 0; i < every.size(); ++i) {
        SCOPED_TRACE(every[i].name);
        ASSERT_EQ(every[i].position.keys.size(), few[i].position.keys.size());
        for (double frame = 0; frame <= 120; ++frame)
            for (int k = 0; k < 3; ++k) {
                // Samples 0.1 s apart at the most, 20 m/s on a 200 m circle:
                // a chord's sag of (2 m)^2 / (8 x 200 m).
                EXPECT_NEAR(every[i].position.at(frame)[k], few[i].position.at(frame)[k], 0.003) << frame;
                EXPECT_NEAR(every[i].rotation.at(frame)[k], few[i].rotation.at(frame)[k], 0.05) << frame;
                EXPECT_NEAR(every[i].scale.at(frame)[k], few[i].scale.at(frame)[k], 0.01) << frame;
            }
    }
    // Frames at 10 fps from a log read for 2: read again, as the whole log.
    standin::ImportOptions options;
    options.flight = thinned;
    const auto faster = standin::read_import(file, options)->items(10, 0, 600);
    const auto reference = hudtest::import_log(file, 10, whole).items;
    ASSERT_EQ(faster.size(), reference.size());
    for (std::size_t i = 0; i < faster.size(); ++i) {
        EXPECT_EQ(faster[i].position.keys, reference[i].position.keys) << faster[i].name;
        EXPECT_EQ(faster[i].rotation.keys, reference[i].rotation.keys) << faster[i].name;
        EXPECT_EQ(faster[i].scale.keys, reference[i].scale.keys) << faster[i].name;
    }
}

TEST_F(GpxImport, FilesThatAreNotUsableNameTheirPlace) {
    struct Case {
        const char *name, *text, *message;
    };
    const Case cases[] = {
        {"cut.gpx", "<?xml version=\"1.0\"?>\n<gpx>\n  <trk><trkseg>\n", "cut.gpx:3:16: not well-formed XML"},
        {"kml.gpx", "<?xml version=\"1.0\"?>\n<kml></kml>\n", "kml.gpx:2:1: the root element is <kml>, not <gpx>"},
        {"lat.gpx", "<gpx>\n<trk><trkseg>\n  <trkpt lat=\"north\" lon=\"6\"><time>2024-05-01T12:00:00Z</time></trkpt>\n</trkseg></trk></gpx>",
         "lat.gpx:3:3: <trkpt> lat \"north\" is not a number"},
        {"far.gpx", "<gpx><trk><trkseg><trkpt lat=\"91\" lon=\"6\"/></trkseg></trk></gpx>", "far.gpx:1:19: <trkpt> lat 91 is outside -90 to 90"},
        {"time.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"6\"><time>noon</time></trkpt></trkseg></trk></gpx>",
         "time.gpx:1:42: <time> \"noon\" is not a UTC time"},
        {"untimed.gpx", "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"6\"/></trkseg></trk></gpx>",
         "untimed.gpx: no usable position fix"},
        {"empty.gpx", "<gpx version=\"1.1\"/>", "empty.gpx:1:1: the GPX file has no track"},
        {"binary.gpx", "\x89PNG\r\n\x1a\n", "binary.gpx:3:1: not well-formed XML"},
    };
    for (const Case &c : cases) {
        const std::string path = dir.write(c.name, c.text);
        try {
            standin::read_import(path, {});
            ADD_FAILURE() << c.name << " was read";
        } catch (const standin::ImportError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << e.what();
        }
    }
}

}  // namespace
