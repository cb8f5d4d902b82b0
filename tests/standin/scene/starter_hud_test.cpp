// The starter HUD of a flight scene: a settings line the module reads
// (every value a number of its field's kind), bound to the flight's items
// by their identifiers, with the module's defaults everywhere else; and no
// line for items that hold no flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "standin/scene/settings_fields.h"
#include "standin/scene/starter_hud.h"
#include "support/scene_items.h"

namespace {

using standin::Item;

std::vector<std::string> values(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> v;
    for (std::string t; in >> t;) v.push_back(t);
    return v;
}

std::string field(const std::vector<std::string> &v, const std::string &name) {
    const auto &names = standin::settings_field_names();
    return v.at(static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin()));
}

using hudtest::item;

TEST(StarterHud, BindsTheFlightsItemsAndKeepsTheDefaultsElsewhere) {
    std::vector<Item> items = {item("drone", LWI_OBJECT, 400000001), item("drone.camera", LWI_CAMERA, 1000000002, 0),
                               item("drone.ground_speed", LWI_OBJECT, 400000003), item("drone.height", LWI_OBJECT, 400000004),
                               item("chase", LWI_OBJECT, 400000005), item("home", LWI_OBJECT, 400000006)};
    items[2].scale.keys = {{0, {3, 3, 3}}, {10, {14.5, 14.5, 14.5}}, {20, {99, 99, 99}}};
    items[4].position.keys = {{0, {0, 0, 0}}, {10, {300, 10, 400}}};
    const std::string line = standin::starter_hud_settings(items, 0, 10);
    EXPECT_FALSE(standin::find_settings_fault(line)) << line;
    const auto v = values(line);
    ASSERT_EQ(v.size(), 231u);
    EXPECT_EQ(field(v, "hz_item"), "400000001");
    EXPECT_EQ(field(v, "coord_item"), "400000001");
    EXPECT_EQ(field(v, "radar_on"), "1");
    // Home and the other track on the radar, not the values nor the camera;
    // the chase's 500 m from home fit the radius (36, range 15).
    EXPECT_EQ(field(v, "radar_item[0]"), "400000005");
    EXPECT_EQ(field(v, "radar_item[1]"), "400000006");
    EXPECT_EQ(field(v, "radar_item[2]"), "0");
    EXPECT_EQ(field(v, "radar_range"), "15");
    // Speed, then height; no third value, no third meter. Full at the
    // largest value within the frames (frame 20 lies outside).
    EXPECT_EQ(field(v, "meter_ctl[0][0]"), "400000003");
    EXPECT_EQ(field(v, "meter_div[0]"), "14.5");
    EXPECT_EQ(field(v, "meter_ctl[1][0]"), "400000004");
    EXPECT_EQ(field(v, "meter_div[1]"), "1");
    EXPECT_EQ(field(v, "meter_on[2]"), "0");
    // Untouched: the module's defaults.
    const auto defaults = values(standin::kDefaultHudSettings);
    for (const char *name : {"rgbmix", "basesize", "toalpha", "line_on[0]", "circle[0][2]", "blink_rgb[3][2]"})
        EXPECT_EQ(field(v, name), field(defaults, name)) << name;
}

TEST(StarterHud, NoFlightNoLine) {
    const std::vector<Item> items = {item("Jet", LWI_OBJECT, 268435457), item("Cockpit", LWI_CAMERA, 805306369, 0)};
    EXPECT_EQ(standin::starter_hud_settings(items, 0, 10), "");
}

}  // namespace
