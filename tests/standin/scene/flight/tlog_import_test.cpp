// MAVLink telemetry logs made by node-mavlink from the known track: MAVLink
// 1, 2 and both in one log, the fixes, attitude and instruments in the
// host's terms, and damaged logs: a frame that fails its CRC, bytes that are
// no record, a log cut short, a file that is no log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "standin/scene/import/import_source.h"
#include "support/flight_imports.h"
#include "support/flight_logs.h"
#include "support/tempdir.h"

namespace {

using hudtest::named;
using Imported = hudtest::ImportedLog;

using standin::Item;
using standin::Vec3;

class TlogImport : public ::testing::Test {
protected:
    void SetUp() override {
        HUDTEST_NEED_NPM_PRODUCERS();
        known = hudtest::climbing_right_turn(20, 0.1);
        track = hudtest::write_producer_track(dir.file("track.json"), known);
    }
    std::string tlog(const std::string &variant) {
        const std::string out = dir.file("flight-" + variant + ".tlog");
        std::string err;
        EXPECT_EQ(hudtest::make_log("tlog", track, out, variant, &err), 0) << err;
        return out;
    }
    hudtest::TempDir dir;
    std::vector<hudtest::KnownFix> known;
    std::string track;
};

TEST_F(TlogImport, EveryFrameVersionGivesTheKnownTrack) {
    for (const std::string variant : {"v1", "v2", "mixed"}) {
        const std::string path = tlog(variant);
        const Imported r = hudtest::import_log(path, 10, hudtest::at_known_origin());
        EXPECT_EQ(r.frames, (std::pair{0, 200})) << variant;
        EXPECT_TRUE(r.notes.empty()) << variant << ": " << (r.notes.empty() ? "" : r.notes[0]);
        const std::string name = "flight-" + variant;
        const Item &vehicle = named(r.items, name);
        for (std::size_t i = 0; i < known.size(); i += 7) {
            const hudtest::KnownFix &k = known[i];
            const double frame = k.time * 10;
            const Vec3 p = vehicle.position.at(frame), a = vehicle.rotation.at(frame);
            EXPECT_NEAR(p[0], k.east, 0.05) << variant << " " << k.time;
            EXPECT_NEAR(p[1], k.up, 0.05) << variant << " " << k.time;
            EXPECT_NEAR(p[2], k.north, 0.05) << variant << " " << k.time;
            EXPECT_NEAR(a[0], k.heading, 0.05) << variant << " " << k.time;
            EXPECT_NEAR(a[1], k.pitch, 0.05) << variant << " " << k.time;
            EXPECT_NEAR(a[2], k.bank, 0.05) << variant << " " << k.time;
        }
        // Climbs (nose up: negative pitch), turns right, rolls right (negative bank).
        EXPECT_LT(vehicle.rotation.at(100)[1], 0);
        EXPECT_GT(vehicle.rotation.at(150)[0], vehicle.rotation.at(100)[0]);
        EXPECT_LT(vehicle.rotation.at(100)[2], 0);
        struct Value {
            const char *name;
            double at_frame_50;
        };
        for (const Value v : {Value{"airspeed", 22}, Value{"ground_speed", 20}, Value{"vertical_speed", 2},
                              Value{"throttle", 40 + 50 % 30}, Value{"battery", 85}, Value{"battery_voltage", 12.6},
                              Value{"height", 10}, Value{"altitude", 410}})
            EXPECT_NEAR(named(r.items, name + "." + v.name).scale.at(50)[0], v.at_frame_50, 1e-3) << variant << " " << v.name;
    }
}

TEST_F(TlogImport, DamagedRecordsAreSkippedAndCountedAndACutEndIsSaid) {
    const std::string path = tlog("v2");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One byte of the 101st ATTITUDE frame's roll changed: that frame
    // fails its CRC. node-mavlink's v2 records here: 8 time bytes and
    // frames of 10 + payload + 2 bytes; find the 101st record's start by
    // walking the lengths.
    std::size_t at = 0;
    for (int r = 0; r < 400; ++r) at += 8 + 10 + static_cast<unsigned char>(bytes[at + 9]) + 2;
    ASSERT_EQ(static_cast<unsigned char>(bytes[at + 8]), 0xFD);
    ASSERT_EQ(static_cast<unsigned char>(bytes[at + 8 + 7]), 30);     // ATTITUDE
    bytes[at + 8 + 10 + 5] ^= 0x55;
    // Bytes that are no record, between two records further on.
    std::size_t later = at;
    for (int r = 0; r < 400; ++r) later += 8 + 10 + static_cast<unsigned char>(bytes[later + 9]) + 2;
    bytes.insert(later, "garbage from a serial line");
    // And the log cut in the middle of its last record.
    bytes.resize(bytes.size() - 5);
    const std::string damaged = dir.file("damaged.tlog");
    std::ofstream(damaged, std::ios::binary) << bytes;

    const Imported r = hudtest::import_log(damaged, 10, hudtest::at_known_origin());
    EXPECT_EQ(r.frames, (std::pair{0, 200}));
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "802 records read; 1 that failed their CRC and 1 stretches of bytes that were no record skipped");
    EXPECT_EQ(r.notes[1], "the log is cut short at byte " + std::to_string(bytes.size() - (8 + 10 + 31 + 2 - 5)) +
                              ", after the record of 2024-05-01T12:00:20Z; the records before it are kept");
    // The attitude without its damaged sample: the neighbours interpolated.
    const Item &vehicle = named(r.items, "damaged");
    EXPECT_NEAR(vehicle.rotation.at(100)[0], known[100].heading, 0.05);
    EXPECT_NEAR(vehicle.position.at(200)[2], known[200].north, 0.05);
}

TEST_F(TlogImport, AFileThatIsNoTelemetryLog) {
    const std::string path = dir.write("renamed.tlog", "<?xml version=\"1.0\"?>\n<gpx></gpx>\n");
    try {
        standin::read_import(path, {});
        FAIL() << "read";
    } catch (const standin::ImportError &e) {
        EXPECT_NE(std::string(e.what()).find("renamed.tlog:0: no MAVLink record"), std::string::npos) << e.what();
    }
    // Records, but none with a position: the first ATTITUDE alone.
    std::ifstream in(tlog("v2"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(8 + 10 + static_cast<unsigned char>(bytes[9]) + 2);
    const std::string attitude = dir.file("attitude.tlog");
    std::ofstream(attitude, std::ios::binary) << bytes;
    try {
        standin::read_import(attitude, {});
        FAIL() << "read";
    } catch (const standin::ImportError &e) {
        EXPECT_NE(std::string(e.what()).find("attitude.tlog: no usable position fix"), std::string::npos) << e.what();
    }
}

}  // namespace
