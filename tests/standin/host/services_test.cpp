// The host's services: the lookup, withholding, messages and item queries,
// both directly and through the loaded module's activation.
#include <gtest/gtest.h>

#include "standin/host/services.h"
#include "support/hud.h"

namespace {

// Two items: object 11 at (1, 2, 3), camera 22.
class TwoItems : public standin::ItemSource {
public:
    // Object 11 and camera 22 are each the only item of their type, so next can answer 0 for both;
    // 0 also stands for a type without items.
    LWItemID first(int t) const override { return t == LWI_OBJECT ? 11 : t == LWI_CAMERA ? 22 : 0; }
    LWItemID next(LWItemID) const override { return 0; }
    LWItemID firstChild(LWItemID) const override { return 0; }
    LWItemID nextChild(LWItemID, LWItemID) const override { return 0; }
    LWItemID parent(LWItemID) const override { return 0; }
    bool known(LWItemID i) const override { return i == 11 || i == 22; }
    int type(LWItemID i) const override { return i == 11 ? LWI_OBJECT : i == 22 ? LWI_CAMERA : -1; }
    const char *name(LWItemID i) const override { return i == 11 ? "Jet" : i == 22 ? "Cam" : nullptr; }
    void param(LWItemID, int code, double time, double v[3]) const override {
        if (code == LWIP_W_POSITION) {
            v[0] = 1;
            v[1] = 2;
            // Adding the time to the third coordinate makes the requested time visible: a query at
            // 0.5 must give 3.5.
            v[2] = 3 + time;
        }
    }
};

TEST(Services, LookupAnswersEachServiceUnlessWithheld) {
    standin::Services s;
    GlobalFunc *g = s.global();
    EXPECT_EQ(g(LW_MESSAGE_SERVICE, 0), &s.message_funcs());
    EXPECT_EQ(g(LW_ITEMINFO_SERVICE, 0), &s.item_info());
    EXPECT_EQ(g(LW_PANEL_SERVICE, 0), s.panels().funcs());    // the panel services, from the start
    EXPECT_EQ(g("No Such Service", 0), nullptr);
    // Only the address of this variable matters: it is a pointer the test can recognise when the
    // lookup returns it.
    int panels = 0;
    s.provide(LW_PANEL_SERVICE, &panels);
    EXPECT_EQ(g(LW_PANEL_SERVICE, 0), &panels);
    // Withholding wins over the service just provided under the same name.
    s.withhold(LW_PANEL_SERVICE);
    s.withhold(LW_ITEMINFO_SERVICE);
    EXPECT_EQ(g(LW_PANEL_SERVICE, 0), nullptr);
    EXPECT_EQ(g(LW_ITEMINFO_SERVICE, 0), nullptr);
    // Passing false lifts the withholding, and the same built-in table is offered again.
    s.withhold(LW_ITEMINFO_SERVICE, false);
    EXPECT_EQ(g(LW_ITEMINFO_SERVICE, 0), &s.item_info());
    // Every call of g above is recorded, including the unknown name and the two withheld services.
    EXPECT_EQ(s.lookups().size(), 8u);
}

TEST(Services, OneHostPerProcess) {
    standin::Services s;
    EXPECT_EQ(standin::Services::current(), &s);
    // The constructor throws while the first host is alive. The check after it makes sure that the
    // failed attempt did not replace the current host.
    EXPECT_THROW(standin::Services second, std::logic_error);
    EXPECT_EQ(standin::Services::current(), &s);
}

TEST(Services, MessagesAreKeptAndPassedToTheListener) {
    standin::Services s;
    std::vector<std::string> heard;
    s.on_message([&](const standin::Message &m) { heard.push_back(m.line1 + "|" + m.line2); });
    s.message_funcs().error("one", "two");
    // A null second line is kept as an empty string, which the listener joins as "three|".
    s.message_funcs().warning("three", nullptr);
    ASSERT_EQ(s.messages().size(), 2u);
    EXPECT_EQ(s.messages()[0].kind, standin::Message::Error);
    EXPECT_EQ(s.messages()[1].line2, "");
    EXPECT_EQ(heard, (std::vector<std::string>{"one|two", "three|"}));
}

TEST(Services, ItemQueriesGoToTheSceneAndUnknownItemsAreCounted) {
    standin::Services s;
    const ItemInfo &ii = s.item_info();
    // Starts away from zero, so the zeros expected after the query without a scene must have been
    // written by param.
    double v[3] = {9, 9, 9};
    EXPECT_EQ(ii.first(LWI_CAMERA, 0), 0u);         // no scene: no items
    ii.param(11, LWIP_W_POSITION, 0.0, v);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0);

    TwoItems items;
    s.set_items(&items);
    EXPECT_EQ(ii.first(LWI_CAMERA, 0), 22u);
    EXPECT_EQ(ii.first(LWI_LIGHT, 0), 0u);
    EXPECT_STREQ(ii.name(11), "Jet");
    EXPECT_EQ(ii.type(99), -1);
    ii.param(11, LWIP_W_POSITION, 0.5, v);
    EXPECT_EQ(v[2], 3.5);
    // Again set to something other than zero, to show that a query for an unknown item clears the
    // vector and does not leave the old numbers.
    v[0] = v[1] = v[2] = 7;
    ii.param(99, LWIP_W_POSITION, 0.0, v);
    ii.param(99, LWIP_ROTATION, 0.0, v);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 0.0);
    ASSERT_EQ(s.unknown_items().size(), 2u);        // the 0 of the first query, and 99
    // Two, for the two param calls. The type query for 99 further up does not add to the count.
    EXPECT_EQ(s.unknown_items().at(99), 2);
}

// The module's activation failure table, reached through the real module.
TEST(Services, ActivationOfTheLoadedModuleFollowsWhatIsWithheld) {
    // One row gives the services to hide, the version asked for, the expected result and the exact
    // order of lookups.
    struct Case {
        std::vector<std::string> withhold;
        long version;
        int result;
        std::vector<std::string> looked_up;
    };
    // A withheld message service ends activation with 2 after a single lookup, and withheld item
    // info gives 2 after both. Version 3 gives 1, also with both lookups made. Hiding the panel
    // service changes nothing, as activation does not ask for it.
    const Case cases[] = {
        {{}, 2, 0, {LW_MESSAGE_SERVICE, LW_ITEMINFO_SERVICE}},
        {{LW_MESSAGE_SERVICE}, 2, 2, {LW_MESSAGE_SERVICE}},
        {{LW_ITEMINFO_SERVICE}, 2, 2, {LW_MESSAGE_SERVICE, LW_ITEMINFO_SERVICE}},
        {{}, 3, 1, {LW_MESSAGE_SERVICE, LW_ITEMINFO_SERVICE}},
        {{LW_PANEL_SERVICE}, 2, 0, {LW_MESSAGE_SERVICE, LW_ITEMINFO_SERVICE}},
    };
    for (const auto &c : cases) {
        hudtest::HudOptions o;
        o.withhold = c.withhold;
        o.version = c.version;
        // Created inside the loop so that it is gone before the next case. Only one host may exist
        // at a time, and each case needs its own list of lookups.
        hudtest::Hud hud(o);
        EXPECT_EQ(hud.activation(), c.result) << testing::PrintToString(c.withhold) << " v" << c.version;
        EXPECT_EQ(hud.services().lookups(), c.looked_up);
        EXPECT_EQ(hud.ok(), c.result == 0);
        if (c.result != 0) {
            EXPECT_EQ(hud.table().create, nullptr);   // table untouched
        }
    }
}

}  // namespace
