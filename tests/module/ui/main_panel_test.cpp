// The main panel through the loaded module: its controls and layout, its
// eight values on OK and Cancel, and the missing-service paths.
#include <gtest/gtest.h>

#include <algorithm>

#include "module/ui/ui_fixture.h"

namespace hudtest {
namespace {

using standin::ControlKind;
using standin::kCharWidth;
using standin::kMargin;

const char *const kMain = "Ovra Head-Up-Display (v2.5)";

// The event flag tells whether the control is expected to have a handler that acts while the panel
// is open, as the two item menus and the file buttons do.
struct ExpectedControl {
    ControlKind kind;
    const char *label;
    std::vector<std::string> entries;
    bool event;
};

// Kept in panel order, because the tests compare by index and use fixed positions such as 4 for
// the horizon item and 8 for the save button.
const std::vector<ExpectedControl> kMainControls = {
    {ControlKind::Choice, "Pixel Expand :", {" 1x1 ", " 3x3 ", " 5x5 ", " 7x7 ", " 9x9 "}, false},
    {ControlKind::Choice, "Digit Size :", {" 8x8 ", " 16x16", " 24x24 "}, false},
    {ControlKind::Choice, "Static Items :", {"  Lines  ", "  Boxes  ", " Circles ", " Crosses ", " TBox "}, true},
    {ControlKind::Choice, "Animated Items :", {" Blinkers ", " Meters ", " Radar ", " Co-ord "}, true},
    {ControlKind::ItemList, "Horizon Control :", {}, false},
    {ControlKind::Popup, "Horizon Type:", {" Line ", " Cross ", " Hairs ", " Diamond ", " HalfBox "}, false},
    {ControlKind::Num, "Horizon Height :", {}, false},
    {ControlKind::Num, "Horizon Width :", {}, false},
    {ControlKind::FileButton, "Save HUD", {}, true},
    {ControlKind::FileButton, "Load HUD", {}, true},
    {ControlKind::Bool, "HUD to Alpha", {}, false},
    {ControlKind::Choice, "Base Size :", {" Superlow ", " Low ", " Medium ", " High ", " Print "}, false},
};

TEST_F(UiTest, MainPanelShowsTwelveControlsWithTheEightValuesAndAlignedLabels) {
    // Each value differs from its default, so a control that was never filled from the record
    // cannot pass by chance.
    auto &h = inst();
    h.pixel = 2, h.digits = 1, h.hz_item = kTargetA, h.hz_type = 3;
    h.hz_height = 45, h.hz_width = -7, h.toalpha = 1, h.basesize = 4;
    ASSERT_EQ(edit("cancel\n"), 0);

    ASSERT_EQ(panels().log().size(), 1u);
    const auto &main = panels().log()[0].opened;
    EXPECT_EQ(main.title, kMain);
    EXPECT_EQ(main.depth, 1);
    ASSERT_EQ(main.controls.size(), kMainControls.size());

    int widest = 0;
    for (const auto &c : main.controls) widest = std::max(widest, c.label_width);
    // The longest label has 17 characters. The maximum is taken over all twelve controls, but this
    // label belongs to the first eight, which are aligned to it.
    EXPECT_EQ(widest, 17 * kCharWidth);     // "Horizon Control :"

    for (std::size_t i = 0; i < kMainControls.size(); ++i) {
        SCOPED_TRACE(kMainControls[i].label);
        const auto &c = main.controls[i];
        EXPECT_EQ(c.kind, kMainControls[i].kind);
        EXPECT_EQ(c.label, kMainControls[i].label);
        EXPECT_EQ(c.entries, kMainControls[i].entries);
        EXPECT_EQ(c.has_event, kMainControls[i].event);
        EXPECT_EQ(c.y, placed_y(static_cast<int>(i)));  // y set again to what it was
        // The first eight end their labels in one column; the rest stay put.
        if (i < 8) {
            // Shorter labels move right by the difference. "Pixel Expand :" has 14 characters, so
            // it starts three character widths in, while the widest label starts at 0.
            EXPECT_EQ(c.x, widest - c.label_width);
            EXPECT_EQ(c.x + c.label_width, widest);
        } else {
            EXPECT_EQ(c.x, kMargin);
        }
    }
    // File buttons: a name field of 30 characters beside the label.
    EXPECT_EQ(main.controls[8].w, 8 * kCharWidth + (30 + 3) * kCharWidth);

    // The values, each in its control's own kind.
    const std::vector<std::pair<int, int>> shown = {{0, 2}, {1, 1}, {4, kTargetA}, {5, 3},
                                                    {6, 45}, {7, -7}, {10, 1}, {11, 4}};
    // The indices skip the two item menus at 2 and 3 and the file buttons at 8 and 9, which do not
    // show a record value. std::get<int> throws if a control holds another type.
    for (auto [index, value] : shown) EXPECT_EQ(std::get<int>(main.controls[index].value), value) << index;
    EXPECT_EQ(std::get<int>(main.controls[2].value), 0);    // the menus get no value
    EXPECT_EQ(std::get<std::string>(main.controls[8].value), "");
}

TEST_F(UiTest, HorizonControlListsTheScenesObjectsOnly) {
    ASSERT_EQ(edit("cancel\n"), 0);
    const auto &list = panels().log()[0].opened.controls[4];
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[0].name, "Jet");
    EXPECT_EQ(list.items[1].name, "Target A");
    EXPECT_EQ(list.items[2].name, "Target B");
    EXPECT_EQ(static_cast<int>(list.items[2].id), kTargetB);
}

TEST_F(UiTest, OkWithoutEditsKeepsTheRecord) {
    // Values unlike the defaults, so an OK that wrote back defaults instead of the loaded values
    // would change the record.
    inst().pixel = 3, inst().hz_item = kJet, inst().basesize = 2;
    const std::string before = record();
    ASSERT_EQ(edit("ok\n"), 0);
    EXPECT_EQ(record(), before);
    EXPECT_TRUE(panels().log()[0].ok);
}

// Each of the eight values, edited the way a user would.
struct EightCase {
    const char *action;
    // A pointer to member lets one loop read, compare and restore a different field of the record
    // for each case.
    int ovra::hudinst::*field;
    int expected;
};

// For choices the expected number is the index of the entry: " 7x7 " is the fourth, so 3. Each
// expected value differs from the field's default, otherwise a write that never happened would
// pass.
const EightCase kEight[] = {
    {"pick \"Pixel Expand :\" \" 7x7 \"", &ovra::hudinst::pixel, 3},
    {"pick \"Digit Size :\" \" 16x16\"", &ovra::hudinst::digits, 1},
    {"set \"Horizon Control :\" \"Target B\"", &ovra::hudinst::hz_item, kTargetB},
    {"set \"Horizon Type:\" Diamond", &ovra::hudinst::hz_type, 3},
    {"set \"Horizon Height :\" 45", &ovra::hudinst::hz_height, 45},
    {"set \"Horizon Width :\" -12", &ovra::hudinst::hz_width, -12},
    {"set \"HUD to Alpha\" on", &ovra::hudinst::toalpha, 1},
    {"pick \"Base Size :\" \" Print \"", &ovra::hudinst::basesize, 4},
};

TEST_F(UiTest, EachOfTheEightValuesIsWrittenOnOkOnly) {
    for (const auto &c : kEight) {
        SCOPED_TRACE(c.action);
        const int old = inst().*c.field;
        // Cancel is tried before OK, while the field still holds its old value; after the OK a
        // stray write by Cancel could no longer be told apart.
        ASSERT_EQ(edit(std::string(c.action) + "\ncancel\n"), 0);
        EXPECT_EQ(inst().*c.field, old) << "Cancel wrote the value";
        ASSERT_EQ(edit(std::string(c.action) + "\nok\n"), 0);
        EXPECT_EQ(inst().*c.field, c.expected);
        // Puts the field back so that the next case starts from the same record.
        inst().*c.field = old;
    }
}

TEST_F(UiTest, CancelWritesNoneOfTheEight) {
    const std::string before = record();
    std::string script;
    // All eight edits go into a single panel session, unlike the test above, which makes them one
    // at a time.
    for (const auto &c : kEight) script += std::string(c.action) + "\n";
    ASSERT_EQ(edit(script + "cancel\n"), 0);
    EXPECT_EQ(record(), before);
    EXPECT_FALSE(panels().log()[0].ok);
}

TEST_F(UiTest, AnActionThatDoesNotFitCancelsEveryOpenPanel) {
    const std::string before = record();
    // The fourth line names a control the panel lacks. By then both panels hold an edit, the
    // height on the main panel and "SX :" on the Lines panel, and neither may reach the record.
    ASSERT_EQ(edit("set \"Horizon Height :\" 50\npick \"Static Items :\" \"  Lines  \"\n"
                   "set \"SX :\" 5\nset \"Nope :\" 1\nok\nok\n"),
              0);
    EXPECT_EQ(record(), before);
    ASSERT_TRUE(driver_->error());
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(driver_->error()->rfind("test.hudscript:4: no control labelled \"Nope :\" on the panel \"H.U.D Lines\"", 0), 0u)
        << *driver_->error();
    EXPECT_TRUE(panels().aborted());
    ASSERT_EQ(panels().log().size(), 2u);
    EXPECT_FALSE(panels().log()[0].ok);
    EXPECT_FALSE(panels().log()[1].ok);
    // The two ok lines after the failing one are left unused; had they been carried out, the edits
    // would have been written.
    EXPECT_EQ(driver_->remaining(), 2u);
}

TEST_F(UiTest, AScriptEndingInsideAnItemPanelCancelsItAndTheMainPanel) {
    const std::string before = record();
    ASSERT_EQ(edit("set \"Horizon Height :\" 50\npick \"Static Items :\" \"  Boxes  \"\nset \"X :\" 3\n"), 0);
    EXPECT_EQ(record(), before);
    // Running out of actions is reported but is not an error, unlike the unknown label in the test
    // above.
    EXPECT_FALSE(driver_->error());
    ASSERT_EQ(driver_->reports().size(), 2u);
    // There is one report for each panel left open, the inner one first, since it must close
    // before control returns to the main panel.
    EXPECT_NE(driver_->reports()[0].find("\"H.U.D Boxes\""), std::string::npos);
    EXPECT_NE(driver_->reports()[1].find("\"Ovra Head-Up-Display (v2.5)\""), std::string::npos);
}

TEST_F(UiTest, NestedOpensAllCloseAndAreFreed) {
    // Every item panel in turn, confirmed and cancelled, within one main panel.
    std::string script;
    for (const char *e : {"  Lines  ", "  Boxes  ", " Circles ", " Crosses ", " TBox "})
        script += std::string("pick \"Static Items :\" \"") + e + "\"\nok\n";
    for (const char *e : {" Blinkers ", " Meters ", " Radar ", " Co-ord "})
        script += std::string("pick \"Animated Items :\" \"") + e + "\"\ncancel\n";
    ASSERT_EQ(edit(script + "ok\n"), 0);
    // Five static panels, four animated ones and the main panel make ten.
    EXPECT_EQ(panels().log().size(), 10u);
    EXPECT_EQ(panels().panels_created(), 10);
    // Entry 0 is the main panel. A depth of 2 for all the others shows that each item panel was
    // closed before the next was opened; otherwise the depth would grow.
    for (std::size_t i = 1; i < panels().log().size(); ++i) EXPECT_EQ(panels().log()[i].opened.depth, 2);
    EXPECT_EQ(driver_->remaining(), 0u);
}

TEST(MainPanelServices, MissingPanelServicesIsReportedAndReturnsTwo) {
    HudOptions options;
    options.withhold = {LW_PANEL_SERVICE};
    Hud hud(options);
    ASSERT_TRUE(hud.ok());
    // Calls the interface directly, so that the activation's return code can be checked.
    const int r = hud.module().activate(LW_IMAGEFILTER_INTERFACE_CLASS, "Ovra_HUDBETA", 2,
                                        hud.services().global(), hud.handle());
    EXPECT_EQ(r, 2);
    // Exactly one message is expected, and the size is asserted first because the lines below read
    // element 0.
    ASSERT_EQ(hud.services().messages().size(), 1u);
    const auto &m = hud.services().messages()[0];
    EXPECT_EQ(m.kind, standin::Message::Error);
    EXPECT_EQ(m.line1, "Unable to activate globalLWPanelServices");
    EXPECT_EQ(m.line2, "   Please add plugin lwpanels.p");
    EXPECT_EQ(hud.services().panels().panels_created(), 0);
}

TEST(MainPanelServices, MissingMessagesReturnsTwoSilently) {
    // The filter itself needs messages too, so activate the interface on a
    // record of its own.
    HudOptions options;
    options.withhold = {LW_MESSAGE_SERVICE};
    Hud hud(options);
    ovra::hudinst record{};
    const int r = hud.module().activate(LW_IMAGEFILTER_INTERFACE_CLASS, "Ovra_HUDBETA", 2,
                                        hud.services().global(), &record);
    // The same code as for missing panel services; the two cases differ only in whether a message
    // could be shown.
    EXPECT_EQ(r, 2);
    EXPECT_TRUE(hud.services().messages().empty());
    const auto &asked = hud.services().lookups();
    // The panel service must not even be asked for. This fixes the order of the lookups: messages
    // come first, and the activation gives up there.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), LW_PANEL_SERVICE), 0);
    EXPECT_EQ(hud.services().panels().panels_created(), 0);
}

}  // namespace
}  // namespace hudtest
