// CSV tracks: columns by name, one track or several, keys at rows' times or
// frames with linear interpolation between, angles unwrapped row to row, the
// options for radians and distance scale, and the errors of bad tables,
// each naming its line and column.
#include <gtest/gtest.h>

#include <cmath>

#include "standin/scene/import/csv_track.h"

namespace {

using standin::Item;
using standin::Vec3;

std::vector<Item> tracks(const std::string &text, double fps = 30, const standin::ImportOptions &options = {}) {
    return standin::parse_csv_tracks(text, "logs/flight.csv", options)->items(fps, 0, 0);
}

TEST(CsvTrack, OneTrackNamedByTheFile) {
    const auto items = tracks(
        "time, x, y, z, heading, bank\n"
        "0, 0, 100, 0, 350, 5\n"
        "# a comment, skipped\n"
        "\n"
        "1.0, 30, 110, 60, 10, -5\r\n"
        "2, 30, 110, 120, 20, -5\n");
    ASSERT_EQ(items.size(), 1u);
    const Item &jet = items[0];
    EXPECT_EQ(jet.name, "flight");
    EXPECT_EQ(jet.type, LWI_OBJECT);
    ASSERT_EQ(jet.position.keys.size(), 3u);
    EXPECT_EQ(jet.position.at(15), (Vec3{15, 105, 30}));       // halfway between the first two rows
    EXPECT_EQ(jet.position.at(60), (Vec3{30, 110, 120}));
    // Heading from 350 to 10 passes 360, not 180; the missing pitch is 0.
    EXPECT_EQ(jet.rotation.at(15), (Vec3{360, 0, 0}));
    EXPECT_EQ(jet.rotation.at(30), (Vec3{370, 0, -5}));
    EXPECT_EQ(jet.rotation.at(60)[0], 380);
    // No scale columns: the default.
    EXPECT_TRUE(jet.scale.keys.empty());
    EXPECT_EQ(jet.scale.constant, (Vec3{1, 1, 1}));
    const auto source = standin::parse_csv_tracks("time,x\n0.5,1\n2.01,2\n", "f.csv", {});
    EXPECT_EQ(source->frames(30), (std::pair{15, 60}));
}

TEST(CsvTrack, SeveralItemsByFrameWithTypesAndOptions) {
    standin::ImportOptions options;
    options.radians = true;
    options.distance_scale = 0.5;
    const auto items = tracks(
        "item,type,frame,x,z,bank,scale_y\n"
        "Jet,object,0,10,0,0,1\n"
        "\"Cam, front\",camera,0,0,0,0.5,1\n"
        "Jet,object,10,20,40,3.14159265358979,3\n",
        24, options);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "Jet");
    EXPECT_EQ(items[1].name, "Cam, front");
    EXPECT_EQ(items[1].type, LWI_CAMERA);
    // Frames as they are (not scaled by fps), distances halved.
    EXPECT_EQ(items[0].position.at(5), (Vec3{7.5, 0, 10}));
    EXPECT_NEAR(items[0].rotation.at(10)[2], 180, 1e-9);
    EXPECT_EQ(items[0].scale.at(5), (Vec3{1, 2, 1}));
    // One row: a constant.
    EXPECT_TRUE(items[1].rotation.keys.empty());
    EXPECT_NEAR(items[1].rotation.constant[2], 0.5 * 180 / M_PI, 1e-12);
    EXPECT_NE(items[0].id, items[1].id);
}

TEST(CsvTrack, BadTablesNameLineAndColumn) {
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"time,x\n0,1\n1,2,3\n", "logs/flight.csv:3:5: the row has 3 values, the header names 2 columns"},
        {"time,x,y\n0,1,2\n1,2\n", "logs/flight.csv:3:3: the row has 2 values, the header names 3 columns"},
        {"time,x\n0,1\n1,\n", "logs/flight.csv:3:3: no value in column \"x\"; give a number"},
        {"time,x\n0,1\n1,abc\n", "logs/flight.csv:3:3: column \"x\": \"abc\" is not a number"},
        {"time,x\n0,1\n1,12abc\n", "logs/flight.csv:3:3: column \"x\": \"12abc\" is not a number"},
        {"time,x\n0,nan\n", "logs/flight.csv:2:3: column \"x\": \"nan\" is not a finite number"},
        {"time,x\n0,1e999\n", "logs/flight.csv:2:3: column \"x\": \"1e999\" is not a finite number"},
        {"time,x\n0,1\n2,1\n1,1\n", "logs/flight.csv:4:1: time 1 comes before the time 2 of line 3"},
        {"item,time,x\nA,0,1\nB,0,1\nA,0,2\n", "logs/flight.csv:4:3: time 0 repeats the time 0 of line 2 (item \"A\")"},
        {"time,x,headng\n0,1,2\n", "logs/flight.csv:1:8: unknown column \"headng\"; the columns are"},
        {"x,y\n0,1\n", "logs/flight.csv:1:1: no time or frame column"},
        {"time,frame\n0,1\n", "logs/flight.csv:1:6: both time and frame columns"},
        {"time,x,x\n0,1,2\n", "logs/flight.csv:1:8: column \"x\" is named twice"},
        {"item,type,time\nA,camera,0\nA,light,1\n", "logs/flight.csv:3:3: item \"A\" is a camera on line 2 and a light here"},
        {"time,x\n\"0,1\n", "logs/flight.csv:2:1: the quote opened here is not closed"},
        {"time,x\n", "logs/flight.csv: no rows after the header"},
        {"", "logs/flight.csv: the file is empty"},
    };
    for (const auto &c : cases) {
        try {
            tracks(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const standin::ImportError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Texts from the file are quoted escaped and cut, so that an error stays one
// short line: a column name of a megabyte, a name holding a line break.
TEST(CsvTrack, ErrorsQuoteShortEscapedExcerpts) {
    const std::string huge(1 << 20, 'q');
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"time," + huge + "\n0,1\n", "unknown column \"" + std::string(40, 'q') + "...\" (1048576 bytes)"},
        {"item,type,time\n\"A\nB\",ship,0\n", "unknown type \"ship\""},
        {"item,type,time\n\"A\nB\",camera,0\n\"A\nB\",light,1\n", "item \"A\\nB\" is a camera on line 2"},
    };
    for (const auto &c : cases) {
        try {
            tracks(c.text);
            ADD_FAILURE() << "no error for " << c.text.substr(0, 80);
        } catch (const standin::ImportError &e) {
            const std::string said = e.what();
            EXPECT_NE(said.find(c.message), std::string::npos) << said.substr(0, 300);
            EXPECT_LT(said.size(), 400u);
            EXPECT_EQ(said.find('\n'), std::string::npos) << said;
        }
    }
}

}  // namespace
