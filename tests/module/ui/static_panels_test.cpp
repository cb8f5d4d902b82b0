// The five static item panels through the loaded module: controls, layout,
// loaded values, OK and Cancel, and the main panel's redraw.
#include <gtest/gtest.h>

#include <cmath>

#include "module/ui/ui_fixture.h"

namespace hudtest {
namespace {

using standin::ControlKind;
using standin::kLineHeight;
using standin::kMargin;
using standin::UserAction;

// One row describes one panel, so a single test body can run against each kind. The strings are
// what the script and the checks name. The three function pointers lead into the record's own
// arrays, so a test can write through them before an edit and read the result after it. Lambdas
// without captures convert to these plain pointers.
struct StaticKind {
    const char *entry;
    const char *title;
    const char *colour;
    std::vector<std::string> toggles;
    // The size of this list sets how many ints of a row the tests touch, in the order the fields
    // stand on the panel.
    std::vector<std::string> fields;
    int *(*rgb)(ovra::hudinst &);
    int *(*on)(ovra::hudinst &);
    int *(*row)(ovra::hudinst &, int);
};

// Each title must begin with "H.U.D ", because the naming function at the end of the suite cuts
// those six characters off.
const StaticKind kKinds[] = {
    {"  Lines  ", "H.U.D Lines", "Lines RGB :", {"Line 1", "Line 2", "Line 3", "Line 4"},
     {"SX :", "SY :", "EX :", "EY :"},
     [](ovra::hudinst &h) { return h.line_rgb; }, [](ovra::hudinst &h) { return h.line_on; },
     [](ovra::hudinst &h, int k) { return h.line[k]; }},
    {"  Boxes  ", "H.U.D Boxes", "Boxes RGB :", {"Box 1", "Box 2", "Box 3", "Box 4"},
     {"X :", "Y :", "H :", "W :"},
     [](ovra::hudinst &h) { return h.box_rgb; }, [](ovra::hudinst &h) { return h.box_on; },
     [](ovra::hudinst &h, int k) { return h.box[k]; }},
    {" Circles ", "H.U.D Circles", "Circles RGB :", {"Circle 1", "Circle 2", "Circle 3", "Circle 4"},
     {"X :", "Y :", "R :"},
     [](ovra::hudinst &h) { return h.circle_rgb; }, [](ovra::hudinst &h) { return h.circle_on; },
     [](ovra::hudinst &h, int k) { return h.circle[k]; }},
    {" Crosses ", "H.U.D Crosses", "Cross RGB :", {"Cross 1", "Cross 2", "Cross 3", "Cross 4"},
     {"X :", "Y :", "H :", "W :"},
     [](ovra::hudinst &h) { return h.cross_rgb; }, [](ovra::hudinst &h) { return h.cross_on; },
     [](ovra::hudinst &h, int k) { return h.cross[k]; }},
    {" TBox ", "H.U.D Transparent Boxes", "T/box RGB :", {"TBox 1", "TBox 2", "TBox 3", "TBox 4"},
     {"X :", "Y :", "H :", "W :", "T% :"},
     [](ovra::hudinst &h) { return h.tbox_rgb; }, [](ovra::hudinst &h) { return h.tbox_on; },
     [](ovra::hudinst &h, int k) { return h.tbox[k]; }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StaticKind. A failure then names the panel's title instead of dumping bytes.
void PrintTo(const StaticKind &kind, std::ostream *os) { *os << kind.title; }

class StaticPanelTest : public UiTest, public ::testing::WithParamInterface<StaticKind> {
protected:
    const StaticKind &kind() const { return GetParam(); }
    // Leaves the item panel on top, so the script lines that follow act on it until an ok or
    // cancel closes it.
    std::string open_it() const { return std::string("pick \"Static Items :\" \"") + kind().entry + "\"\n"; }

    // A script line for every control, with values unlike the record's.
    std::string set_everything() const {
        std::string s = std::string("set \"") + kind().colour + "\" 11 22 33\n";
        // Field labels repeat in each row, so the row is chosen by occurrence, counted from 1. The
        // values are negative and differ by row and field: row index 2, field index 1 gets -(200 +
        // 1 + 1) = -202, so a control wired to the wrong word shows up.
        for (int k = 0; k < 4; ++k) {
            s += "set \"" + kind().toggles[k] + "\" " + (k % 2 ? "off" : "on") + "\n";
            for (std::size_t i = 0; i < kind().fields.size(); ++i)
                s += "set \"" + kind().fields[i] + "\"#" + std::to_string(k + 1) + " " +
                     std::to_string(-(100 * k + static_cast<int>(i) + 1)) + "\n";
        }
        return s;
    }
    // Repeats the formulas of set_everything, so the two must be changed together.
    void expect_everything_set() {
        auto &h = inst();
        EXPECT_EQ(kind().rgb(h)[0], 11);
        EXPECT_EQ(kind().rgb(h)[1], 22);
        EXPECT_EQ(kind().rgb(h)[2], 33);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(kind().on(h)[k], k % 2 ? 0 : 1) << k;
            for (std::size_t i = 0; i < kind().fields.size(); ++i)
                EXPECT_EQ(kind().row(h, k)[i], -(100 * k + static_cast<int>(i) + 1)) << k << " " << i;
        }
    }
};

TEST_P(StaticPanelTest, ControlsLayoutAndLoadedValues) {
    auto &h = inst();
    int *rgb = kind().rgb(h);
    // 300 lies above the range of a colour byte; the panel is expected to show it as loaded,
    // unclamped.
    rgb[0] = 1, rgb[1] = 2, rgb[2] = 300;
    for (int k = 0; k < 4; ++k) {
        kind().on(h)[k] = k == 2;
        for (std::size_t i = 0; i < kind().fields.size(); ++i) kind().row(h, k)[i] = 10 * k + static_cast<int>(i);
    }
    // The first cancel closes the item panel, the second the main panel beneath it, which is why
    // the depth is 2.
    ASSERT_EQ(edit(open_it() + "cancel\ncancel\n"), 0);

    const auto &panel = opened(kind().title).opened;
    EXPECT_EQ(panel.depth, 2);
    const std::size_t n = kind().fields.size();
    // One colour control, then four rows of a toggle and n fields: 1 + 4 * 5 = 21 controls for
    // four fields, 17 for Circles and 25 for TBox.
    ASSERT_EQ(panel.controls.size(), 1 + 4 * (1 + n));

    const int line = kLineHeight;
    EXPECT_EQ(panel.height, static_cast<int>(std::trunc(7.5 * line)));

    const auto &colour = panel.controls[0];
    EXPECT_EQ(colour.kind, ControlKind::MiniRGB);
    EXPECT_EQ(colour.label, kind().colour);
    EXPECT_EQ(colour.x, kMargin);           // not moved
    EXPECT_EQ(colour.y, kMargin);
    EXPECT_EQ(std::get<standin::Rgb>(colour.value), (standin::Rgb{1, 2, 300}));

    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("row " + std::to_string(k + 1));
        // Skips the colour and k whole rows: with n = 4 and k = 2 the toggle is control 11, and
        // its fields are 12 to 15.
        const auto &toggle = panel.controls[1 + k * (1 + n)];
        EXPECT_EQ(toggle.kind, ControlKind::Bool);
        EXPECT_EQ(toggle.label, kind().toggles[k]);
        EXPECT_EQ(toggle.x, kMargin);       // the x the services gave it
        EXPECT_EQ(toggle.y, colour.y + (k + 1) * line);
        EXPECT_EQ(std::get<int>(toggle.value), k == 2 ? 1 : 0);
        // Fields are packed without gaps, each starting where the one before it ends, so x adds up
        // the widths.
        int x = toggle.x + toggle.w;
        for (std::size_t i = 0; i < n; ++i) {
            const auto &field = panel.controls[2 + k * (1 + n) + i];
            EXPECT_EQ(field.kind, ControlKind::Num);
            EXPECT_EQ(field.label, kind().fields[i]);
            EXPECT_EQ(field.x, x) << field.label;
            EXPECT_EQ(field.y, toggle.y) << field.label;
            EXPECT_EQ(std::get<int>(field.value), 10 * k + static_cast<int>(i));
            x += field.w;
        }
    }
}

TEST_P(StaticPanelTest, OkWritesEveryControlAndCancelNone) {
    const std::string before = record();
    // Cancel in the item panel has to discard the values even though the main panel is accepted.
    ASSERT_EQ(edit(open_it() + set_everything() + "cancel\nok\n"), 0);
    EXPECT_EQ(record(), before);

    ASSERT_EQ(edit(open_it() + set_everything() + "ok\ncancel\n"), 0);
    // Accepted in the item panel: kept although the main panel was cancelled.
    expect_everything_set();

    // The next opening shows what was accepted.
    ASSERT_EQ(edit(open_it() + "cancel\ncancel\n"), 0);
    // The log keeps growing over the edits of one test, so this is the third opening of the panel.
    const auto &again = opened(kind().title, 3).opened;
    EXPECT_EQ(std::get<standin::Rgb>(again.controls[0].value), (standin::Rgb{11, 22, 33}));
    // The last control is the last field of row 4, where i is n - 1: with four fields -(300 + 3 +
    // 1) = -304.
    EXPECT_EQ(std::get<int>(again.controls.back().value), -(300 + static_cast<int>(kind().fields.size())));
}

TEST_P(StaticPanelTest, MainPanelIsRedrawnAfterTheItemPanelIsGone) {
    // One opening ends in ok and one in cancel, and both must lead to a redraw.
    ASSERT_EQ(edit(open_it() + "ok\n" + open_it() + "cancel\nok\n"), 0);
    EXPECT_EQ(opened("Ovra Head-Up-Display (v2.5)").redraws, 2);
    const auto &trace = panels().trace();
    const std::string destroyed = std::string("destroy \"") + kind().title + "\"";
    int seen = 0;
    // The bound keeps trace[i + 1] in range. A destroy at the very end is not counted, and the
    // check on seen then fails.
    for (std::size_t i = 0; i + 1 < trace.size(); ++i)
        if (trace[i] == destroyed) {
            ++seen;
            EXPECT_EQ(trace[i + 1], "redraw \"Ovra Head-Up-Display (v2.5)\"");
        }
    // Without this count the test would pass when no trace line matched.
    EXPECT_EQ(seen, 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StaticPanelTest, ::testing::ValuesIn(kKinds),
                         [](const auto &info) {
                             std::string name = info.param.title + 6;   // after "H.U.D "
                             // Test names may not hold spaces: "Transparent Boxes" becomes
                             // "TransparentBoxes".
                             std::erase(name, ' ');
                             return name;
                         });

// A circle's row has four ints but its panel only three fields, so an OK that wrote four words per
// row would destroy the last one.
TEST_F(UiTest, CirclesKeepTheirFourthWord) {
    for (int k = 0; k < 4; ++k) inst().circle[k][3] = 70 + k;
    ASSERT_EQ(edit("pick \"Static Items :\" \" Circles \"\nset \"R :\"#4 9\nok\nok\n"), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(inst().circle[k][3], 70 + k);
    EXPECT_EQ(inst().circle[3][2], 9);
}

TEST_F(UiTest, StaticMenuValueOutsideItsEntriesOpensNothingButRedraws) {
    for (int value : {5, -1, 99}) {
        SCOPED_TRACE(value);
        // The log carries over from one value to the next, so the check counts from here.
        const std::size_t before = panels().log().size();
        int step = 0;
        FunctionDriver driver([&](const standin::PanelInfo &panel) {
            // The first action puts the raw value into the menu, which a script's pick by entry
            // name could not do; the next one cancels the main panel.
            if (step++ == 0) return UserAction::set(control_index(panel, "Static Items :"), value);
            return UserAction::cancel();
        });
        ASSERT_EQ(edit_with(driver), 0);
        ASSERT_EQ(panels().log().size(), before + 1);   // only the main panel
        EXPECT_EQ(panels().log().back().redraws, 1);
    }
}

}  // namespace
}  // namespace hudtest
