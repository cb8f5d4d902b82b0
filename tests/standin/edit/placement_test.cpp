// The drag handles of every item panel the module opens: one for each
// element (two for a line), each on the element's own X and Y number fields,
// switched by its own toggle; and the base size the main panel chooses.
#include <gtest/gtest.h>

#include <map>

#include "standin/edit/placement.h"
#include "standin/edit/script_driver.h"
#include "support/hud.h"

namespace {

using standin::PanelInfo;

// Opens every item panel from the main panel's two menus, keeping the
// panels as they come on top, then cancels everything.
class EveryPanel : public standin::PanelDriver {
public:
    // Keyed by panel title, so a panel that comes on top again, as the main panel does after each
    // item panel closes, overwrites its earlier entry and the last state shown is the one checked.
    std::map<std::string, PanelInfo> seen;
    void on_top(const PanelInfo &panel) override { seen[panel.title] = panel; }
    // Depth 1 is the main panel, and anything deeper is an item panel it opened. Item panels are
    // cancelled at once, since on_top has already kept a copy and no value needs to change.
    standin::UserAction next_action(const PanelInfo &panel) override {
        if (panel.depth > 1) return standin::UserAction::cancel();
        if (next_ < 9) {
            // Steps 0 to 4 pick entries 0 to 4 of control 2, and steps 5 to 8 pick entries 0 to 3
            // of control 3; step 6, for example, gives menu 3, entry 1. That makes nine openings,
            // one for each panel in the expected table.
            const int menu = next_ < 5 ? 2 : 3, entry = next_ < 5 ? next_ : next_ - 5;
            ++next_;
            return standin::UserAction::set(menu, entry);
        }
        // After the ninth item panel the main panel is cancelled too, which lets activate return.
        return standin::UserAction::cancel();
    }

private:
    int next_ = 0;
};

// Writes a control as its label and occurrence, such as "X :#2", so that two fields with the same
// label can be told apart in the comparison.
std::string label(const PanelInfo &p, int index) {
    const auto &c = p.controls[index];
    return c.label + "#" + std::to_string(c.occurrence);
}

TEST(Placement, EveryItemPanelHasAHandleForEachElementOnItsOwnFields) {
    hudtest::Hud hud;
    // Set before the module is activated, so that the panels open with the third box and the first
    // line already switched on.
    hud.inst().box_on[2] = 1;
    hud.inst().line_on[0] = 1;
    EveryPanel driver;
    hud.services().panels().set_driver(&driver);
    ASSERT_EQ(hud.module().activate(LW_IMAGEFILTER_INTERFACE_CLASS, "Ovra_HUDBETA", LW_IMAGEFILTER_VERSION,
                                    hud.services().global(), hud.handle()),
              0);
    // The driver is local to this test, so the panel service must let go of it before it goes out
    // of scope.
    hud.services().panels().set_driver(nullptr);

    struct Expected {
        const char *title;
        std::vector<std::string> handles;   // name: toggle, x field, y field
    };
    // Occurrences count equal labels through the whole panel. The second box's X field is
    // therefore "X :#2", while its toggle, whose label is unique, stays at #1.
    const Expected panels[] = {
        {"H.U.D Lines",
         {"Line 1 start: Line 1#1 SX :#1 SY :#1", "Line 1 end: Line 1#1 EX :#1 EY :#1",
          "Line 2 start: Line 2#1 SX :#2 SY :#2", "Line 2 end: Line 2#1 EX :#2 EY :#2",
          "Line 3 start: Line 3#1 SX :#3 SY :#3", "Line 3 end: Line 3#1 EX :#3 EY :#3",
          "Line 4 start: Line 4#1 SX :#4 SY :#4", "Line 4 end: Line 4#1 EX :#4 EY :#4"}},
        {"H.U.D Boxes",
         {"Box 1: Box 1#1 X :#1 Y :#1", "Box 2: Box 2#1 X :#2 Y :#2", "Box 3: Box 3#1 X :#3 Y :#3",
          "Box 4: Box 4#1 X :#4 Y :#4"}},
        {"H.U.D Circles",
         {"Circle 1: Circle 1#1 X :#1 Y :#1", "Circle 2: Circle 2#1 X :#2 Y :#2",
          "Circle 3: Circle 3#1 X :#3 Y :#3", "Circle 4: Circle 4#1 X :#4 Y :#4"}},
        {"H.U.D Crosses",
         {"Cross 1: Cross 1#1 X :#1 Y :#1", "Cross 2: Cross 2#1 X :#2 Y :#2", "Cross 3: Cross 3#1 X :#3 Y :#3",
          "Cross 4: Cross 4#1 X :#4 Y :#4"}},
        {"H.U.D Transparent Boxes",
         {"TBox 1: TBox 1#1 X :#1 Y :#1", "TBox 2: TBox 2#1 X :#2 Y :#2", "TBox 3: TBox 3#1 X :#3 Y :#3",
          "TBox 4: TBox 4#1 X :#4 Y :#4"}},
        {"H.U.D Animated Blinkers",
         {"Blinker 1: Blinker 1#1 X :#1 Y :#1", "Blinker 2: Blinker 2#1 X :#2 Y :#2",
          "Blinker 3: Blinker 3#1 X :#3 Y :#3", "Blinker 4: Blinker 4#1 X :#4 Y :#4"}},
        {"H.U.D Meters",
         {"Meter 1: Meter 1#1 X :#1 Y :#1", "Meter 2: Meter 2#1 X :#2 Y :#2", "Meter 3: Meter 3#1 X :#3 Y :#3"}},
        {"H.U.D Radar", {"Activate Radar: Activate Radar#1 CX :#1 CY :#1"}},
        {"H.U.D Coordinate display",
         {"X Coord: X Coord#1 X :#1 Y :#1", "Y Coord: Y Coord#1 X :#2 Y :#2", "Z Coord: Z Coord#1 X :#3 Y :#3"}},
    };
    for (const auto &e : panels) {
        // Checked before the lookup below, because operator[] would insert an empty panel for a
        // title that never came up.
        ASSERT_TRUE(driver.seen.count(e.title)) << e.title;
        const PanelInfo &p = driver.seen[e.title];
        std::vector<std::string> got;
        // A handle holds indices into the controls of its own panel, so label must be given the
        // same panel the handles were made from.
        for (const auto &h : standin::handles_of(p))
            got.push_back(h.name + ": " + label(p, h.toggle) + " " + label(p, h.x_control) + " " + label(p, h.y_control));
        EXPECT_EQ(got, e.handles) << e.title;
    }
    // A handle is on when its element's toggle is.
    const auto boxes = standin::handles_of(driver.seen["H.U.D Boxes"]);
    // Only box_on[2] was set, so just the third of the four handles is on.
    EXPECT_EQ(std::vector<bool>({boxes[0].on, boxes[1].on, boxes[2].on, boxes[3].on}),
              std::vector<bool>({false, false, true, false}));
    EXPECT_TRUE(standin::handles_of(driver.seen["H.U.D Lines"])[1].on);
    EXPECT_TRUE(standin::handles_of(driver.seen["Ovra Head-Up-Display (v2.5)"]).empty());
}

TEST(Placement, TheBaseSizeIsTheMainPanelsChoiceAndAnyOtherValueActsAsSuperlow) {
    // A panel holding nothing but the base size choice is enough here; no module is run.
    PanelInfo main;
    standin::ControlInfo base{};
    base.kind = standin::ControlKind::Choice;
    base.label = "Base Size :";
    main.controls = {base};
    // The index is the choice's value, and each size doubles the one before it.
    const std::pair<int, int> expected[] = {{160, 120}, {320, 240}, {640, 480}, {1280, 960}, {2560, 1920}};
    for (int v = 0; v < 5; ++v) {
        main.controls[0].value = v;
        EXPECT_EQ(standin::base_size(main), expected[v]) << v;
    }
    // One value below the range, the first one past its end and one far beyond give the same size
    // as choice 0.
    for (int v : {-1, 5, 99}) {
        main.controls[0].value = v;
        EXPECT_EQ(standin::base_size(main), std::make_pair(160, 120)) << v;
    }
}

}  // namespace
