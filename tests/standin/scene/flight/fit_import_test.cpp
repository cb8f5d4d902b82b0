// FIT activity files made by Garmin's FIT SDK encoder from the known track:
// the records' fixes and speed in the host's terms, attitude derived with
// the signs of a climbing right turn, and files cut short, damaged or not
// FIT at all.
#include <gtest/gtest.h>

#include <fstream>

#include "standin/scene/import/import_source.h"
#include "support/flight_imports.h"
#include "support/flight_logs.h"
#include "support/tempdir.h"

namespace {

using standin::Item;
using standin::Vec3;

class FitImport : public ::testing::Test {
protected:
    void SetUp() override {
        HUDTEST_NEED_NPM_PRODUCERS();
        known = hudtest::climbing_right_turn(30, 1);
        std::string err;
        ASSERT_EQ(hudtest::make_log("fit", hudtest::write_producer_track(dir.file("track.json"), known), path, "", &err), 0)
            << err;
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::unique_ptr<standin::ImportedSource> read(const std::string &file) {
        standin::ImportOptions options;
        options.flight = hudtest::at_known_origin();
        return standin::read_import(file, options);
    }
    hudtest::TempDir dir;
    std::string path = dir.file("ride.fit");
    std::vector<hudtest::KnownFix> known;
    std::string bytes;
};

TEST_F(FitImport, TheEncodersRecordsInTheHostsTerms) {
    const auto source = read(path);
    EXPECT_EQ(source->frames(1), (std::pair{0, 30}));
    EXPECT_TRUE(source->notes().size() == 1) << source->notes().size();     // the derived attitude
    const auto items = source->items(1, 0, 30);
    ASSERT_EQ(items[0].name, "ride");
    for (const hudtest::KnownFix &k : known) {
        const Vec3 p = items[0].position.at(k.time);
        EXPECT_NEAR(p[0], k.east, 0.05) << k.time;
        // FIT keeps altitudes in fifths of a metre.
        EXPECT_NEAR(p[1], k.up, 0.1) << k.time;
        EXPECT_NEAR(p[2], k.north, 0.05) << k.time;
        if (k.time < 2 || k.time > 28) continue;
        const Vec3 a = items[0].rotation.at(k.time);
        EXPECT_NEAR(a[0], k.heading, 0.05) << k.time;
        EXPECT_LT(a[1], -4) << "climbing";
        EXPECT_NEAR(a[2], k.bank, 0.1) << "rolling right";
    }
    // The speed the file gives, not one derived from the fixes.
    bool speed = false;
    for (const Item &i : items) {
        if (i.name != "ride.ground_speed") continue;
        speed = true;
        EXPECT_NEAR(i.scale.at(10)[0], 20, 1e-3);
    }
    EXPECT_TRUE(speed);
}

TEST_F(FitImport, CutDamagedAndForeignFiles) {
    // Cut in the middle of its records: those before the cut are kept.
    const std::string cut = dir.file("cut.fit");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const auto source = read(cut);
    ASSERT_EQ(source->notes().size(), 2u);
    EXPECT_NE(source->notes()[0].find("the file is cut short at byte "), std::string::npos) << source->notes()[0];
    EXPECT_NE(source->notes()[0].find(", after the message of 2024-05-01T12:00:"), std::string::npos) << source->notes()[0];
    const auto frames = source->frames(1);
    ASSERT_TRUE(frames);
    EXPECT_GT(frames->second, 5);
    EXPECT_LT(frames->second, 25);

    // A byte of the data changed: the CRC says so.
    std::string damaged = bytes;
    damaged[damaged.size() - 40] ^= 0x01;
    std::ofstream(dir.file("damaged.fit"), std::ios::binary) << damaged;
    EXPECT_EQ(read(dir.file("damaged.fit"))->notes()[0],
              "the file's CRC does not match its bytes: it is damaged somewhere; the records are kept");

    const std::string foreign = dir.write("track.fit", "lat,lon\n1,2\n");
    try {
        read(foreign);
        FAIL() << "read";
    } catch (const standin::ImportError &e) {
        EXPECT_NE(std::string(e.what()).find("track.fit:0: not a FIT file"), std::string::npos) << e.what();
    }
}

}  // namespace
