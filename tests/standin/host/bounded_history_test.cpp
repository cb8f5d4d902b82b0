// What the services record, bounded for a long session: the panel log and
// trace keep the recent part and the records of the panels still open; the
// lookups and messages keep the recent ones.
#include <gtest/gtest.h>

#include <string>

#include "standin/host/panels.h"
#include "standin/host/services.h"

namespace {

using standin::PanelInfo;
using standin::UserAction;

// A panel whose choice opens an item panel, which the user closes with OK,
// `rounds` times; then OK on the main panel.
class Rounds : public standin::PanelDriver {
public:
    explicit Rounds(int rounds) : left_(rounds) {}
    int tops = 0;
    void on_top(const PanelInfo &) override { ++tops; }
    UserAction next_action(const PanelInfo &p) override {
        if (p.title == "Item") return UserAction::ok();
        if (left_-- > 0) return UserAction::set(0, 0);
        return UserAction::ok();
    }

private:
    int left_;
};

const LWPanelFuncs *funcs = nullptr;

void open_item(LWControl *, void *) {
    LWPanelID item = funcs->create("Item", nullptr);
    LWControlDesc d{};
    d.type = LWCTL_NUM;
    funcs->addControl(item, "NumControl", &d, "Value");
    funcs->open(item, 3);
    funcs->destroy(item);
}

TEST(BoundedHistory, ALongSessionKeepsTheRecentRecordsAndThoseOfOpenPanels) {
    standin::Services services;
    standin::PanelServices &panels = services.panels();
    panels.keep_recent(3, 20);
    funcs = panels.funcs();
    LWPanelID main = funcs->create("Main", nullptr);
    const char *entries[] = {"Item", nullptr};
    LWControlDesc d{};
    d.choice = {LWCTL_CHOICE, entries, 0};
    LWControl *menu = funcs->addControl(main, "ChoiceControl", &d, "Menu");
    LWValue event{};
    event.intv.type = LWT_INTEGER;
    event.intv.value = reinterpret_cast<intptr_t>(&open_item);
    menu->set(menu, CTL_EVENT, &event);

    Rounds driver(1000);
    panels.set_driver(&driver);
    EXPECT_EQ(funcs->open(main, 3), 1);
    panels.set_driver(nullptr);
    funcs->destroy(main);

    // Each item panel came on top and the main panel after it.
    EXPECT_EQ(driver.tops, 1 + 2 * 1000);
    const auto &log = panels.log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_LE(log.size(), 7u);
    EXPECT_EQ(log.front().opened.title, "Main");
    EXPECT_TRUE(log.front().ok);
    EXPECT_EQ(log.front().closed.title, "Main");
    for (std::size_t i = 1; i < log.size(); ++i) EXPECT_EQ(log[i].opened.title, "Item");
    EXPECT_GE(panels.trace().size(), 20u);
    EXPECT_LT(panels.trace().size(), 40u);
    EXPECT_EQ(panels.trace().back(), "destroy \"Main\"");
    EXPECT_TRUE(panels.faults().empty());
}

TEST(BoundedHistory, LookupsAndMessagesKeepTheRecentOnes) {
    standin::Services services;
    services.keep_recent(5);
    for (int i = 0; i < 1000; ++i) {
        services.global()(i % 2 ? LW_MESSAGE_SERVICE : LW_ITEMINFO_SERVICE, 0);
        services.message_funcs().error(std::to_string(i).c_str(), nullptr);
    }
    EXPECT_GE(services.lookups().size(), 5u);
    EXPECT_LT(services.lookups().size(), 10u);
    EXPECT_EQ(services.lookups().back(), LW_MESSAGE_SERVICE);
    EXPECT_GE(services.messages().size(), 5u);
    EXPECT_LT(services.messages().size(), 10u);
    EXPECT_EQ(services.messages().back().line1, "999");
}

}  // namespace
