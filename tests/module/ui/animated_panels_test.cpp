// The four animated item panels through the loaded module: controls, the
// layout rules, value kinds (doubles stay doubles, items stay identifiers),
// OK and Cancel.
#include <gtest/gtest.h>

#include <cmath>

#include "module/ui/ui_fixture.h"

namespace hudtest {
namespace {

using standin::ControlKind;
using standin::kLineHeight;
using standin::kMargin;
using K = standin::ControlKind;

// Where a control goes: at the x the services gave it, at x 0, right after
// the control before it, or at the x of the control `ref` places earlier.
enum class Rule { Own, Zero, After, AtXOf };

// One expected control. Its position in the list matters: the layout test compares entry i with
// the panel's control i, and After and AtXOf count back from i.
struct Place {
    K kind;
    std::string label;
    Rule rule;
    int line;       // y = Y0 + line * H
    // How many controls back to look, read for Rule::AtXOf only. Left at 0 there, the control
    // would be compared with itself.
    int ref = 0;
};

// The entry keeps its surrounding spaces, because the script quotes it exactly as the menu spells
// it.
struct AnimatedPanel {
    const char *entry;
    const char *title;
    // In line heights, and a double because the Blinkers panel is 10.5 lines high. The test cuts
    // the product to whole pixels: a line height of 17 would give 178.5, expected as 178.
    double height_lines;
    std::vector<Place> places;
};

std::vector<Place> blinker_places() {
    std::vector<Place> out;
    for (int k = 0; k < 4; ++k) {
        out.push_back({K::Bool, "Blinker " + std::to_string(k + 1), Rule::Own, 2 * k});
        for (const char *l : {"X :", "Y :", "S :", "Blink Rate :"}) out.push_back({K::Num, l, Rule::After, 2 * k});
        // Four back from the RGB control is "X :": the blinker's controls run Bool, X, Y, S, Blink
        // Rate, RGB, so index 5 refers to index 1, and index 11 to index 7.
        out.push_back({K::MiniRGB, "RGB :", Rule::AtXOf, 2 * k + 1, 4});
    }
    return out;
}

std::vector<Place> meter_places() {
    std::vector<Place> out;
    for (int j = 0; j < 3; ++j) {
        const int y = 3 * j;
        out.push_back({K::Bool, "Meter " + std::to_string(j + 1), Rule::Own, y});
        for (const char *l : {"X :", "Y :", "M :", "T :"}) out.push_back({K::Num, l, Rule::After, y});
        out.push_back({K::Choice, "D :", Rule::After, y});
        out.push_back({K::MiniRGB, "RGB :", Rule::Zero, y + 1});
        out.push_back({K::ItemList, "Meter Control :", Rule::Zero, y + 2});
        out.push_back({K::Choice, "Axis :", Rule::After, y + 2});
        out.push_back({K::Float, "Divide by :", Rule::After, y + 2});
    }
    return out;
}

std::vector<Place> radar_places() {
    std::vector<Place> out = {{K::Bool, "Activate Radar", Rule::Own, 0}};
    for (const char *l : {"CX :", "CY :", "R :", "SA :", "TL :"}) out.push_back({K::Num, l, Rule::After, 0});
    out.push_back({K::MiniRGB, "RGB :", Rule::Zero, 1});
    out.push_back({K::Choice, "Scan Axis :", Rule::Zero, 2});
    out.push_back({K::Float, "Scan Range (Unit Divide) :", Rule::After, 2});
    for (int i = 0; i < 8; ++i)
        out.push_back({K::ItemList, "Scan " + std::to_string(i + 1) + ":", i % 2 ? Rule::After : Rule::Zero, 3 + i / 2});
    out.push_back({K::Num, "Scan Dot Size:", Rule::Zero, 7});
    return out;
}

std::vector<Place> coord_places() {
    std::vector<Place> out = {
        {K::ItemList, "Control Obj :", Rule::Own, 0},
        {K::Float, "Divide by :", Rule::After, 0},
        {K::Choice, "Decimal Places :", Rule::Zero, 1},
        {K::MiniRGB, "RGB :", Rule::Zero, 2},
    };
    for (int a = 0; a < 3; ++a) {
        out.push_back({K::Bool, std::string(1, "XYZ"[a]) + " Coord", Rule::Zero, 3 + a});
        out.push_back({K::Num, "X :", Rule::After, 3 + a});
        out.push_back({K::Num, "Y :", Rule::After, 3 + a});
    }
    return out;
}

const AnimatedPanel kPanels[] = {
    {" Blinkers ", "H.U.D Animated Blinkers", 10.5, blinker_places()},
    {" Meters ", "H.U.D Meters", 12, meter_places()},
    {" Radar ", "H.U.D Radar", 11, radar_places()},
    {" Co-ord ", "H.U.D Coordinate display", 9, coord_places()},
};

// GoogleTest finds this overload by the argument's namespace and prints the title when a case
// fails, instead of the raw bytes of the struct.
void PrintTo(const AnimatedPanel &p, std::ostream *os) { *os << p.title; }

class AnimatedLayoutTest : public UiTest, public ::testing::WithParamInterface<AnimatedPanel> {};

TEST_P(AnimatedLayoutTest, ControlsSitWhereTheRulesPutThem) {
    const auto &want = GetParam();
    // The first cancel closes the item panel and the second the main panel beneath it, which is
    // why the item panel is expected at depth 2.
    ASSERT_EQ(edit(std::string("pick \"Animated Items :\" \"") + want.entry + "\"\ncancel\ncancel\n"), 0);
    const auto &panel = opened(want.title).opened;
    EXPECT_EQ(panel.depth, 2);
    // Must stop the test on a mismatch, since the loop below indexes the panel's controls by the
    // expected list.
    ASSERT_EQ(panel.controls.size(), want.places.size());

    const int line = kLineHeight;
    const int top = kMargin;    // where the services put the first control
    EXPECT_EQ(panel.controls[0].y, top);
    EXPECT_EQ(panel.height, static_cast<int>(std::trunc(want.height_lines * line)));
    for (std::size_t i = 0; i < want.places.size(); ++i) {
        const auto &p = want.places[i];
        const auto &c = panel.controls[i];
        SCOPED_TRACE(std::to_string(i) + " " + p.label);
        EXPECT_EQ(c.kind, p.kind);
        EXPECT_EQ(c.label, p.label);
        EXPECT_EQ(c.y, top + p.line * line);
        switch (p.rule) {
        case Rule::Own: EXPECT_EQ(c.x, kMargin); break;
        case Rule::Zero: EXPECT_EQ(c.x, 0); break;
        // Reading control i - 1 needs i to be at least 1. Each table opens with a Rule::Own entry,
        // so this holds; a new table must not start with Rule::After.
        case Rule::After: EXPECT_EQ(c.x, panel.controls[i - 1].x + panel.controls[i - 1].w); break;
        case Rule::AtXOf: EXPECT_EQ(c.x, panel.controls[i - p.ref].x); break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Panels, AnimatedLayoutTest, ::testing::ValuesIn(kPanels),
                         [](const auto &info) {
                             // Skips the six characters of "H.U.D ". With the spaces then erased,
                             // "H.U.D Animated Blinkers" becomes "AnimatedBlinkers"; GoogleTest
                             // accepts only letters, digits and underscores in these names, so a
                             // new title must reduce to those.
                             std::string name = info.param.title + 6;
                             std::erase(name, ' ');
                             return name;
                         });

TEST_F(UiTest, ChoiceEntriesOfTheAnimatedPanels) {
    ASSERT_EQ(edit("pick \"Animated Items :\" \" Meters \"\ncancel\n"
                   "pick \"Animated Items :\" \" Radar \"\ncancel\n"
                   "pick \"Animated Items :\" \" Co-ord \"\ncancel\ncancel\n"), 0);
    const auto &meters = opened("H.U.D Meters").opened;
    // The second argument of find() is the occurrence of a repeated label, counted from 1, so this
    // is the third meter's choice.
    EXPECT_EQ(meters.find("D :", 3)->entries, (std::vector<std::string>{" H ", " V "}));
    EXPECT_EQ(meters.find("Axis :", 2)->entries, (std::vector<std::string>{" X ", " Y ", " Z "}));
    // The order of the entries matters, not just their text: the record stores the index, so " Y/Z
    // " is kept as 2.
    EXPECT_EQ(opened("H.U.D Radar").opened.find("Scan Axis :")->entries,
              (std::vector<std::string>{" X/Z ", " X/Y ", " Y/Z "}));
    EXPECT_EQ(opened("H.U.D Coordinate display").opened.find("Decimal Places :")->entries,
              (std::vector<std::string>{" 0000 ", " 000000 ", " 00000000 "}));
    // Item lists offer the scene's objects.
    EXPECT_EQ(meters.find("Meter Control :")->items.size(), 3u);
}

TEST_F(UiTest, BlinkersOkWritesEveryFieldAndLeavesThePhases) {
    // A value that differs from the default of -1, so a panel that reset the phases on OK would be
    // caught.
    inst().blink_phase[1] = 7;
    std::string script = "pick \"Animated Items :\" \" Blinkers \"\n";
    for (int k = 0; k < 4; ++k) {
        // Picks the occurrence of a label that all four blinkers share: "X :"#2 is the X field of
        // the second one.
        const std::string n = "#" + std::to_string(k + 1);
        // The second blinker stays off while its numbers are still set, which checks that a
        // switched-off blinker has its other fields written too.
        script += "set \"Blinker " + std::to_string(k + 1) + "\" " + (k == 1 ? "off" : "on") + "\n";
        script += "set \"X :\"" + n + " " + std::to_string(10 + k) + "\n";
        script += "set \"Y :\"" + n + " " + std::to_string(20 + k) + "\n";
        script += "set \"S :\"" + n + " " + std::to_string(30 + k) + "\n";
        script += "set \"Blink Rate :\"" + n + " " + std::to_string(k) + "\n";
        // The components differ, so a swapped channel shows, and the -1 must arrive in the record
        // without being clamped to a colour range.
        script += "set \"RGB :\"" + n + " " + std::to_string(k) + " 128 -1\n";
    }
    ASSERT_EQ(edit(script + "ok\nok\n"), 0);
    const auto &h = inst();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(h.blink_on[k], k == 1 ? 0 : 1);
        EXPECT_EQ(h.blink[k][0], 10 + k);
        EXPECT_EQ(h.blink[k][1], 20 + k);
        EXPECT_EQ(h.blink[k][2], 30 + k);
        EXPECT_EQ(h.blink[k][3], k);   // a rate of 0 reaches the record as typed
        EXPECT_EQ(h.blink_rgb[k][0], k);
        EXPECT_EQ(h.blink_rgb[k][1], 128);
        EXPECT_EQ(h.blink_rgb[k][2], -1);
    }
    EXPECT_EQ(h.blink_phase[0], -1);
    EXPECT_EQ(h.blink_phase[1], 7);
}

TEST_F(UiTest, MetersKeepFractionsItemsAndChoiceIndices) {
    std::string script = "pick \"Animated Items :\" \" Meters \"\n";
    // Names with a space need quotes inside the script. The word none stands for no item and is
    // stored as 0.
    const char *items[3] = {"Jet", "\"Target B\"", "none"};
    for (int j = 0; j < 3; ++j) {
        const std::string n = "#" + std::to_string(j + 1);
        script += "set \"Meter " + std::to_string(j + 1) + "\" on\n";
        // Each number encodes its meter and field: the first meter gets 1 to 4, the second 11 to
        // 14, the third 21 to 24. A value written to the wrong slot therefore cannot match.
        script += "set \"X :\"" + n + " " + std::to_string(j * 10 + 1) + "\n";
        script += "set \"Y :\"" + n + " " + std::to_string(j * 10 + 2) + "\n";
        script += "set \"M :\"" + n + " " + std::to_string(j * 10 + 3) + "\n";
        script += "set \"T :\"" + n + " " + std::to_string(j * 10 + 4) + "\n";
        script += "pick \"D :\"" + n + " \" V \"\n";
        script += "set \"RGB :\"" + n + " 1 2 " + std::to_string(j) + "\n";
        script += "set \"Meter Control :\"" + n + " " + items[j] + "\n";
        script += "pick \"Axis :\"" + n + " \" Z \"\n";
        // These fractions are exact in binary, so they can be compared for equality later. The 0
        // differs from the default divisor of 1.0 and must be stored as typed.
        script += "set \"Divide by :\"" + n + " " + (j == 0 ? "0.125" : j == 1 ? "-2.75" : "0") + "\n";
    }
    // Gives the third meter an item beforehand. Its default is already 0, so without this the test
    // could not tell that choosing none really writes 0.
    inst().meter_ctl[2][0] = kJet;
    ASSERT_EQ(edit(script + "ok\nok\n"), 0);
    const auto &h = inst();
    const int ids[3] = {kJet, kTargetB, 0};
    const double divs[3] = {0.125, -2.75, 0.0};
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(h.meter_on[j], 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(h.meter[j][i], j * 10 + i + 1);
        EXPECT_EQ(h.meter[j][4], 1);        // " V "
        EXPECT_EQ(h.meter_rgb[j][2], j);
        EXPECT_EQ(h.meter_ctl[j][0], ids[j]);
        EXPECT_EQ(h.meter_ctl[j][1], 2);    // " Z "
        EXPECT_EQ(h.meter_div[j], divs[j]);
    }

    // Reopened, the panel shows the same items and the fractions.
    ASSERT_EQ(edit("pick \"Animated Items :\" \" Meters \"\ncancel\ncancel\n"), 0);
    // The 2 asks for the second time a panel with this title was opened; the first was in the edit
    // above.
    const auto &again = opened("H.U.D Meters", 2).opened;
    // std::get throws if the control holds another type, so these two lines also check that items
    // are shown as integers and divisors as doubles.
    EXPECT_EQ(std::get<int>(again.find("Meter Control :", 2)->value), kTargetB);
    EXPECT_EQ(std::get<double>(again.find("Divide by :", 2)->value), -2.75);
}

TEST_F(UiTest, RadarOkWritesEveryField) {
    std::string script = "pick \"Animated Items :\" \" Radar \"\n"
                         "set \"Activate Radar\" on\nset \"CX :\" 320\nset \"CY :\" 240\nset \"R :\" 60\n"
                         "set \"SA :\" 12\nset \"TL :\" 5\nset \"RGB :\" 0 255 0\n"
                         "pick \"Scan Axis :\" \" Y/Z \"\nset \"Scan Range (Unit Divide) :\" 12.5\n";
    // Covers the ways to name an item: a bare name, a quoted name, none, and a number taken as the
    // identifier itself. Jet and Target A appear twice because several slots may hold the same
    // item.
    const char *targets[8] = {"Jet", "\"Target A\"", "\"Target B\"", "none", "268435457", "Jet", "none", "\"Target A\""};
    for (int i = 0; i < 8; ++i) script += "set \"Scan " + std::to_string(i + 1) + ":\" " + targets[i] + "\n";
    script += "set \"Scan Dot Size:\" 3\nok\nok\n";
    ASSERT_EQ(edit(script), 0);
    const auto &h = inst();
    EXPECT_EQ(h.radar_on, 1);
    EXPECT_EQ(h.radar_cx, 320);
    EXPECT_EQ(h.radar_cy, 240);
    EXPECT_EQ(h.radar_r, 60);
    EXPECT_EQ(h.radar_sa, 12);
    EXPECT_EQ(h.radar_tl, 5);
    EXPECT_EQ(h.radar_rgb[1], 255);
    EXPECT_EQ(h.radar_axis, 2);
    EXPECT_EQ(h.radar_range, 12.5);
    // Matches the targets above by position, with 0 wherever the script said none.
    const int ids[8] = {kJet, kTargetA, kTargetB, 0, 268435457, kJet, 0, kTargetA};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(h.radar_item[i], ids[i]) << i;
    EXPECT_EQ(h.radar_dot, 3);
}

TEST_F(UiTest, CoordinatesOkWritesEveryField) {
    // An "X :" without a number means its first occurrence, the X axis line; #2 and #3 reach the Y
    // and Z axis lines.
    ASSERT_EQ(edit("pick \"Animated Items :\" \" Co-ord \"\n"
                   "set \"Control Obj :\" \"Target A\"\nset \"Divide by :\" 0.1\n"
                   "pick \"Decimal Places :\" \" 00000000 \"\nset \"RGB :\" 9 8 7\n"
                   "set \"X Coord\" on\nset \"X :\" 1\nset \"Y :\" 2\n"
                   "set \"Y Coord\" off\nset \"X :\"#2 3\nset \"Y :\"#2 4\n"
                   "set \"Z Coord\" on\nset \"X :\"#3 5\nset \"Y :\"#3 6\nok\nok\n"),
              0);
    const auto &h = inst();
    EXPECT_EQ(h.coord_item, kTargetA);
    // 0.1 has no exact binary form, so equality holds only if the value stays a double all the
    // way. A detour through float would change it and fail here.
    EXPECT_EQ(h.coord_div, 0.1);
    EXPECT_EQ(h.coord_places, 2);
    EXPECT_EQ(h.coord_rgb[0], 9);
    EXPECT_EQ(h.coord_rgb[2], 7);
    // Each row holds the switch, then the two positions. The Y row is off yet keeps 3 and 4.
    const int want[3][3] = {{1, 1, 2}, {0, 3, 4}, {1, 5, 6}};
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(h.coord[a][i], want[a][i]) << a << " " << i;
}

TEST_F(UiTest, CancelInAnyAnimatedPanelLeavesTheRecord) {
    // Seeds values unlike the defaults before the snapshot is taken, so the checks at the end can
    // tell a panel filled from the record from one filled with defaults.
    inst().meter_div[0] = 3.5;
    inst().radar_item[7] = kJet;
    const std::string before = record();
    // The script ends with ok on the main panel, so the main panel does write its own values. The
    // record must still match, which shows that no cancelled item panel left an edit behind.
    ASSERT_EQ(edit("pick \"Animated Items :\" \" Blinkers \"\nset \"X :\" 5\ncancel\n"
                   "pick \"Animated Items :\" \" Meters \"\nset \"Divide by :\" 9\ncancel\n"
                   "pick \"Animated Items :\" \" Radar \"\nset \"Scan 8:\" none\ncancel\n"
                   "pick \"Animated Items :\" \" Co-ord \"\nset \"Divide by :\" 2\ncancel\nok\n"),
              0);
    EXPECT_EQ(record(), before);
    // Each one was loaded from the record, and the main panel redrawn after each.
    EXPECT_EQ(std::get<double>(opened("H.U.D Meters").opened.find("Divide by :")->value), 3.5);
    // "Scan 8:" shows radar_item[7], as the labels count from 1 and the array from 0.
    EXPECT_EQ(std::get<int>(opened("H.U.D Radar").opened.find("Scan 8:")->value), kJet);
    EXPECT_EQ(opened("Ovra Head-Up-Display (v2.5)").redraws, 4);
}

TEST_F(UiTest, AnimatedMenuValueOutsideItsEntriesOpensNothingButRedraws) {
    int step = 0;
    FunctionDriver driver([&](const standin::PanelInfo &panel) {
        // The menu has four entries, indices 0 to 3, so 4 is the first value past the end. The
        // next call answers ok to whichever panel is then open.
        if (step++ == 0) return standin::UserAction::set(control_index(panel, "Animated Items :"), 4);
        return standin::UserAction::ok();
    });
    ASSERT_EQ(edit_with(driver), 0);
    // A single log entry means that only the main panel was opened; an item panel would have added
    // a second.
    ASSERT_EQ(panels().log().size(), 1u);
    EXPECT_EQ(panels().log()[0].redraws, 1);
}

}  // namespace
}  // namespace hudtest
