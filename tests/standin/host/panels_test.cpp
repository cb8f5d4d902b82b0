// The panel services on their own: text metrics and placement, value kinds,
// refused misuse, modal opens with nested panels, events and the log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "standin/host/panels.h"
#include "standin/host/services.h"

namespace {

using standin::ControlKind;
using standin::PanelInfo;
using standin::UserAction;

// Plays the user by handing each request to a function the test supplies. Set next before opening
// a panel, since calling an empty std::function throws. The tops count shows how often a panel
// came to the top, apart from how often an action was asked for.
class LambdaDriver : public standin::PanelDriver {
public:
    std::function<UserAction(const PanelInfo &)> next;
    int tops = 0;
    void on_top(const PanelInfo &) override { ++tops; }
    UserAction next_action(const PanelInfo &p) override { return next(p); }
};

// A small scene of objects 11 and 12 and light 21. The id 0 ends a walk: objects go 11, 12, 0, and
// the light list ends after 21.
class TwoObjects : public standin::ItemSource {
public:
    LWItemID first(int type) const override { return type == LWI_OBJECT ? 11 : type == LWI_LIGHT ? 21 : 0; }
    LWItemID next(LWItemID item) const override { return item == 11 ? 12 : 0; }
    LWItemID firstChild(LWItemID) const override { return 0; }
    LWItemID nextChild(LWItemID, LWItemID) const override { return 0; }
    LWItemID parent(LWItemID) const override { return 0; }
    bool known(LWItemID item) const override { return item == 11 || item == 12 || item == 21; }
    int type(LWItemID item) const override { return item == 21 ? LWI_LIGHT : LWI_OBJECT; }
    const char *name(LWItemID item) const override { return item == 11 ? "Jet" : item == 12 ? "Drone" : "Sun"; }
    void param(LWItemID, int, double, double v[3]) const override { v[0] = v[1] = v[2] = 0; }
};

// Each test gets its own Services, so faults, log and live panel counts start fresh. The order of
// the members matters: panels is bound from services and f is read from panels, so both must be
// declared after it.
class PanelsTest : public ::testing::Test {
protected:
    standin::Services services;
    standin::PanelServices &panels = services.panels();
    const LWPanelFuncs *f = panels.funcs();

    // Fills in only the type code and leaves the rest of the description zero. That suits controls
    // that need nothing more; choices, popups, file buttons and item lists need their own
    // description and call addControl directly.
    LWControl *add(LWPanelID p, const char *type, int code, const char *label) {
        LWControlDesc d{};
        d.type = code;
        return f->addControl(p, type, &d, label);
    }
    // The record's type has to be set before the call, because a control refuses a record of the
    // wrong kind and leaves it alone. As the record starts zeroed, a refused read comes back as 0.
    int get(LWControl *c, int attribute) {
        LWValue v{};
        v.type = LWT_INTEGER;
        c->get(c, attribute, &v);
        return static_cast<int>(v.intv.value);
    }
    // Takes an intptr_t so that the same integer record can carry plain numbers as well as the
    // function and data pointers stored under CTL_EVENT and CTL_USERDATA.
    void set(LWControl *c, int attribute, intptr_t value) {
        LWValue v{};
        v.intv.type = LWT_INTEGER;
        v.intv.value = value;
        c->set(c, attribute, &v);
    }
};

TEST_F(PanelsTest, ControlsArePlacedOneBelowTheOtherWithFixedMetrics) {
    LWPanelID p = f->create("Metrics", nullptr);
    // The null pointer ends the list. The blanks count towards the width: the entries are 3 and 4
    // characters long, or 24 and 32 units at 8 units a character.
    const char *entries[] = {" A ", " BB ", nullptr};
    LWControlDesc choice{};
    choice.choice = {LWCTL_CHOICE, entries, 0};
    LWControlDesc popup{};
    popup.popup = {LWCTL_CHOICE, entries};
    LWControlDesc file{};
    file.fileButton = {LWCTL_FILEBUTTON, 30};
    LWControlDesc list{};
    list.itemList = {LWCTL_LWLIST, services.global(), LWI_OBJECT, nullptr, 0, 0};

    // The widths are written as sums to show their parts. A label takes 8 per character, so "Div
    // :" gives 40. A choice adds 8 to each entry, giving 16 + 32 + 40 = 88, while the popup counts
    // only the four-character entry plus 24. The button "On" reports no label width, as its text
    // is part of the button. The file button's 33 is the 30 of its description plus 3.
    struct Case {
        LWControl *c;
        int label_width, width;
    } cases[] = {
        {add(p, "NumControl", LWCTL_NUM, "X :"), 24, 24 + 64},
        {add(p, "FloatControl", LWCTL_FLOAT, "Div :"), 40, 40 + 80},
        {add(p, "MiniRGBControl", LWCTL_MINIRGB, "RGB :"), 40, 40 + 96},
        {add(p, "BoolButtonControl", LWCTL_BOOL, "On"), 0, 16 + 16},
        {f->addControl(p, "ChoiceControl", &choice, "C:"), 16, 16 + (24 + 8) + (32 + 8)},
        {f->addControl(p, "PopupControl", &popup, "P:"), 16, 16 + 32 + 24},
        {f->addControl(p, "FileButtonControl", &file, "Save"), 32, 32 + 33 * 8},
        {f->addControl(p, "LWListControl", &list, "Item"), 32, 32 + 192},
    };
    // The bound is written by hand and has to follow the number of cases above.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(cases[i].c, nullptr);
        EXPECT_EQ(get(cases[i].c, CTL_X), 8);
        // Rows are 24 apart from a margin of 8, so the last of the eight sits at 8 + 24 * 7 = 176.
        // With a height of 20, that leaves 4 between neighbours.
        EXPECT_EQ(get(cases[i].c, CTL_Y), 8 + 24 * i);
        EXPECT_EQ(get(cases[i].c, CTL_H), 20);
        EXPECT_EQ(get(cases[i].c, CTL_LABELWIDTH), cases[i].label_width);
        EXPECT_EQ(get(cases[i].c, CTL_W), cases[i].width);
    }
    // Moved controls stay put, and the next one goes below the last one added.
    set(cases[7].c, CTL_X, 300);
    set(cases[7].c, CTL_Y, 5);
    EXPECT_EQ(get(cases[7].c, CTL_X), 300);
    // Expected at 29, measured from the moved control, and not at 200, where a ninth row would
    // fall by counting.
    EXPECT_EQ(get(add(p, "NumControl", LWCTL_NUM, "Y :"), CTL_Y), 5 + 24);
    EXPECT_TRUE(panels.faults().empty()) << testing::PrintToString(panels.faults());
    f->destroy(p);
    EXPECT_EQ(panels.live_panels(), 0);
}

TEST_F(PanelsTest, ValuesTravelInRecordsOfTheirControlsKindOnly) {
    LWPanelID p = f->create("Values", nullptr);
    LWControl *num = add(p, "NumControl", LWCTL_NUM, "N");
    LWControl *rgb = add(p, "MiniRGBControl", LWCTL_MINIRGB, "C");
    LWControl *flt = add(p, "FloatControl", LWCTL_FLOAT, "F");
    LWControlDesc fd{};
    fd.fileButton = {LWCTL_FILEBUTTON, 30};
    LWControl *file = f->addControl(p, "FileButtonControl", &fd, "File");

    set(num, CTL_VALUE, -42);
    EXPECT_EQ(get(num, CTL_VALUE), -42);

    LWValue v{};
    // 300 does not fit in a byte, so a control that kept its channels as bytes would give back 44
    // here.
    v.ivec = {LWT_VINT, {1, 2, 300}};
    rgb->set(rgb, CTL_VALUE, &v);
    LWValue back{};
    back.type = LWT_VINT;
    rgb->get(rgb, CTL_VALUE, &back);
    EXPECT_EQ(back.ivec.value[2], 300);

    v = {};
    v.flt = {LWT_FLOAT, 0.1234567};
    flt->set(flt, CTL_VALUE, &v);
    back = {};
    back.type = LWT_FLOAT;
    flt->get(flt, CTL_VALUE, &back);
    // Compared exactly on purpose: a detour through single precision would change this value.
    EXPECT_EQ(back.flt.value, 0.1234567);

    char name[] = "out.hud";
    v = {};
    v.str = {LWT_STRING, name, sizeof name};
    file->set(file, CTL_VALUE, &v);
    char buf[128];
    // With no zero byte in the buffer beforehand, the terminator that the comparison relies on
    // must come from the control.
    std::memset(buf, 'x', sizeof buf);
    back = {};
    back.str = {LWT_STRING, buf, 128};
    file->get(file, CTL_VALUE, &back);
    EXPECT_STREQ(buf, "out.hud");
    EXPECT_TRUE(panels.faults().empty());

    // A record of the wrong kind is refused and left as it was.
    LWValue wrong{};
    wrong.intv = {LWT_INTEGER, 77};
    // An integer record offered to a colour control, which works in LWT_VINT. The 77 must survive
    // the refusal.
    rgb->get(rgb, CTL_VALUE, &wrong);
    EXPECT_EQ(wrong.intv.value, 77);
    // The same mismatch when writing; the read below shows that the earlier value is kept.
    flt->set(flt, CTL_VALUE, &wrong);
    back = {};
    back.type = LWT_FLOAT;
    flt->get(flt, CTL_VALUE, &back);
    EXPECT_EQ(back.flt.value, 0.1234567);
    // A name that does not fit the buffer is cut, terminated, and noted.
    char small[4];
    back = {};
    // The size counts the terminator, so 4 bytes hold "out" and a zero.
    back.str = {LWT_STRING, small, 4};
    file->get(file, CTL_VALUE, &back);
    EXPECT_STREQ(small, "out");
    // One fault each for the refused read, the refused write and the shortened name. The matching
    // transfers before them added none.
    EXPECT_EQ(panels.faults().size(), 3u) << testing::PrintToString(panels.faults());
    f->destroy(p);
}

TEST_F(PanelsTest, MisuseIsRefusedAndNoted) {
    LWPanelID p = f->create("Misuse", nullptr);
    EXPECT_EQ(add(p, "SliderControl", 7, "S"), nullptr);
    EXPECT_EQ(add(p, "NumControl", LWCTL_FLOAT, "N"), nullptr);     // code of another type
    EXPECT_EQ(f->addControl(p, "NumControl", nullptr, "N"), nullptr);
    LWControl *n = add(p, "NumControl", LWCTL_NUM, "N");
    LWValue v{};
    v.type = LWT_INTEGER;
    // The record itself is well formed, so the attribute number is the only thing to refuse.
    n->get(n, 42, &v);
    // The address of a local variable, which create never returned, stands in for a panel handle.
    int bogus = 0;
    f->draw(&bogus, DR_REFRESH);
    // The five are the unknown control type, the mismatched code, the null description, the
    // unknown attribute and the draw on a foreign handle.
    EXPECT_EQ(panels.faults().size(), 5u) << testing::PrintToString(panels.faults());
    f->destroy(p);
}

TEST_F(PanelsTest, NextControlWalksInCreationOrder) {
    LWPanelID p = f->create("Walk", nullptr);
    // A null control asks for the first one, so an empty panel answers null straight away.
    EXPECT_EQ(f->nextControl(p, nullptr), nullptr);
    LWControl *a = add(p, "NumControl", LWCTL_NUM, "A");
    LWControl *b = add(p, "NumControl", LWCTL_NUM, "B");
    EXPECT_EQ(f->nextControl(p, nullptr), a);
    EXPECT_EQ(f->nextControl(p, a), b);
    EXPECT_EQ(f->nextControl(p, b), nullptr);
    f->destroy(p);
}

TEST_F(PanelsTest, ItemListsOfferTheItemsOfTheDescriptionsType) {
    TwoObjects items;
    services.set_items(&items);
    LWPanelID p = f->create("Items", nullptr);
    LWControlDesc d{};
    d.itemList = {LWCTL_LWLIST, services.global(), LWI_OBJECT, nullptr, 0, 0};
    f->addControl(p, "LWListControl", &d, "Objects");
    // The description is changed and used again after the first control was made from it. The
    // first list still shows objects below, so each control keeps the item type it was added with.
    d.itemList.itemType = LWI_LIGHT;
    f->addControl(p, "LWListControl", &d, "Lights");
    LambdaDriver driver;
    PanelInfo seen;
    driver.next = [&](const PanelInfo &info) {
        // Copied, because the checks run after open has returned.
        seen = info;
        return UserAction::cancel();
    };
    panels.set_driver(&driver);
    EXPECT_EQ(f->open(p, 3), 0);
    // The size checks are fatal because the lines after them index into the lists.
    ASSERT_EQ(seen.controls.size(), 2u);
    ASSERT_EQ(seen.controls[0].items.size(), 2u);
    EXPECT_EQ(seen.controls[0].items[1].name, "Drone");
    EXPECT_EQ(seen.controls[0].items[1].id, 12u);
    ASSERT_EQ(seen.controls[1].items.size(), 1u);
    EXPECT_EQ(seen.controls[1].items[0].name, "Sun");
    f->destroy(p);
}

// A panel with a choice whose event opens a nested panel.
struct Nesting {
    const LWPanelFuncs *f;
    int events = 0;
    int nested_result = -1;
};

// Runs as the event of a control while the outer panel is still open. The nested open is modal and
// returns only when the driver has ended the inner panel, so destroying that panel afterwards is
// allowed. Each call overwrites nested_result, leaving the last outcome.
void open_nested(LWControl *, void *data) {
    auto *n = static_cast<Nesting *>(data);
    ++n->events;
    LWPanelID inner = n->f->create("Inner", nullptr);
    LWControlDesc d{};
    d.type = LWCTL_NUM;
    n->f->addControl(inner, "NumControl", &d, "Depth");
    n->nested_result = n->f->open(inner, 3);
    n->f->destroy(inner);
}

TEST_F(PanelsTest, EventsRunNestedModalPanelsAndEverythingIsLogged) {
    LWPanelID outer = f->create("Outer", nullptr);
    const char *entries[] = {"a", "b", nullptr};
    LWControlDesc d{};
    d.choice = {LWCTL_CHOICE, entries, 0};
    LWControl *menu = f->addControl(outer, "ChoiceControl", &d, "Menu");
    Nesting nesting{f};
    set(menu, CTL_EVENT, reinterpret_cast<intptr_t>(&open_nested));
    set(menu, CTL_USERDATA, reinterpret_cast<intptr_t>(&nesting));

    LambdaDriver driver;
    // Counts requests across both panels. Step 0 picks an entry in the outer panel, whose event
    // opens the inner one; steps 1 and 2 fill and accept that. Step 3 picks the entry again and
    // opens a second inner panel, step 4 cancels it, and step 5 accepts the outer panel.
    int step = 0;
    driver.next = [&](const PanelInfo &info) {
        switch (step++) {
        case 0: EXPECT_EQ(info.title, "Outer"); return UserAction::set(0, 1);
        case 1: EXPECT_EQ(info.title, "Inner"); EXPECT_EQ(info.depth, 2); return UserAction::set(0, 9);
        case 2: return UserAction::ok();
        case 3: EXPECT_EQ(info.title, "Outer"); return UserAction::set(0, 1);   // the same entry again
        case 4: return UserAction::cancel();
        default: return UserAction::ok();
        }
    };
    panels.set_driver(&driver);
    EXPECT_EQ(f->open(outer, 3), 1);
    EXPECT_EQ(nesting.events, 2);
    // The first inner panel was accepted, but the second, cancelled one came later and replaced
    // its result.
    EXPECT_EQ(nesting.nested_result, 0);
    // One fewer than the six requests: the first inner panel was asked twice while staying on top,
    // and on_top came only once for it.
    EXPECT_EQ(driver.tops, 5);      // outer, inner, outer, inner, outer

    const auto &log = panels.log();
    // Entries stand in the order of opening, so the outer panel comes first although it closes
    // last. Each keeps the state at opening and at closing.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].opened.title, "Outer");
    EXPECT_TRUE(log[0].ok);
    EXPECT_EQ(std::get<int>(log[0].closed.controls[0].value), 1);
    EXPECT_EQ(log[1].opened.depth, 2);
    EXPECT_TRUE(log[1].ok);
    EXPECT_EQ(std::get<int>(log[1].closed.controls[0].value), 9);
    EXPECT_FALSE(log[2].ok);
    // The event function destroyed both inner panels itself, which leaves the outer one.
    EXPECT_EQ(panels.live_panels(), 1);
    f->destroy(outer);
    EXPECT_EQ(panels.live_panels(), 0);
    EXPECT_TRUE(panels.faults().empty()) << testing::PrintToString(panels.faults());
}

TEST_F(PanelsTest, AGivenUpDriverCancelsEveryOpenPanel) {
    LWPanelID outer = f->create("Outer", nullptr);
    const char *entries[] = {"a", nullptr};
    LWControlDesc d{};
    d.choice = {LWCTL_CHOICE, entries, 0};
    LWControl *menu = f->addControl(outer, "ChoiceControl", &d, "Menu");
    Nesting nesting{f};
    set(menu, CTL_EVENT, reinterpret_cast<intptr_t>(&open_nested));
    set(menu, CTL_USERDATA, reinterpret_cast<intptr_t>(&nesting));
    LambdaDriver driver;
    int step = 0;
    driver.next = [&](const PanelInfo &) {
        // The first request comes from the outer panel and triggers the event; the second comes
        // from the inner panel and gets the abort.
        return step++ == 0 ? UserAction::set(0, 0) : UserAction::abort("no more");
    };
    panels.set_driver(&driver);
    EXPECT_EQ(f->open(outer, 3), 0);
    EXPECT_EQ(nesting.nested_result, 0);
    EXPECT_EQ(step, 2);         // the outer panel was not asked again
    EXPECT_TRUE(panels.aborted());
    EXPECT_EQ(panels.abort_reason(), "no more");
    // A later open is cancelled at once.
    EXPECT_EQ(f->open(outer, 3), 0);
    // The abort outlasts the open in which it happened, so the driver is not consulted at all.
    EXPECT_EQ(step, 2);
    f->destroy(outer);
}

TEST_F(PanelsTest, OpenPanelsCannotBeDestroyedAndLeftoversAreFreed) {
    LWPanelID p = f->create("Stays", nullptr);
    LambdaDriver driver;
    driver.next = [&](const PanelInfo &) {
        // Called from inside open, while the panel is in use. The request is refused and noted,
        // and the panel carries on to a normal accept.
        f->destroy(p);
        return UserAction::ok();
    };
    panels.set_driver(&driver);
    EXPECT_EQ(f->open(p, 3), 1);
    // Still counted as live after closing, since the refused destroy is not carried out later.
    EXPECT_EQ(panels.live_panels(), 1);
    ASSERT_EQ(panels.faults().size(), 1u);
    EXPECT_NE(panels.faults()[0].find("is open"), std::string::npos);
    // Not destroyed by the module: freed with the services (the sanitizer
    // build shows no leak).
}

}  // namespace
