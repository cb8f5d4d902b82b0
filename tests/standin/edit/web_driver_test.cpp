// The web driver between a browser's threads and the host's calling thread:
// actions queued from another thread are played by the panel services on the
// host's thread, nested panels get their own serials, stale and unfit actions
// are refused, every action played is kept as the edit's script and counts
// for the preview, and an abandoned browser cancels every open panel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "standin/edit/web_driver.h"
#include "standin/host/services.h"

namespace {

using namespace std::chrono_literals;
using standin::UserAction;
using standin::WebDriver;
using standin::WebSnapshot;
using Verdict = WebDriver::Verdict;

// A module's part played by hand: a main panel with a number field and a
// menu whose event opens a nested panel with a colour and a number field.
class WebDriverTest : public ::testing::Test {
protected:
    standin::Services services;
    standin::PanelServices &panels = services.panels();
    const LWPanelFuncs *f = panels.funcs();
    WebDriver driver{"/base"};

    LWPanelID main_panel = nullptr;
    LWControl *number = nullptr;
    LWControl *menu = nullptr;
    LWControl *file = nullptr;
    int nested_ok = -1;
    int nested_value = 0;
    std::thread::id event_thread;

    static const char *entries[];

    LWControl *add(LWPanelID p, const char *type, int code, const char *label) {
        LWControlDesc d{};
        d.type = code;
        if (code == LWCTL_CHOICE) d.choice.items = entries;
        if (code == LWCTL_FILEBUTTON) d.fileButton.widthChars = 10;
        return f->addControl(p, type, &d, label);
    }
    static int value(LWControl *c) {
        LWValue v{};
        v.type = LWT_INTEGER;
        c->get(c, CTL_VALUE, &v);
        return static_cast<int>(v.intv.value);
    }
    static void on_menu(LWControl *, void *data) {
        auto *self = static_cast<WebDriverTest *>(data);
        self->event_thread = std::this_thread::get_id();
        LWPanelID sub = self->f->create("Sub", nullptr);
        self->add(sub, "MiniRGBControl", LWCTL_MINIRGB, "RGB :");
        LWControl *n = self->add(sub, "NumControl", LWCTL_NUM, "S :");
        self->nested_ok = self->f->open(sub, 3);
        self->nested_value = value(n);
        self->f->destroy(sub);
    }

    void SetUp() override {
        panels.set_driver(&driver);
        main_panel = f->create("Main", nullptr);
        number = add(main_panel, "NumControl", LWCTL_NUM, "N :");
        menu = add(main_panel, "ChoiceControl", LWCTL_CHOICE, "Menu :");
        file = add(main_panel, "FileButtonControl", LWCTL_FILEBUTTON, "Save");
        LWValue v{};
        v.intv.type = LWT_INTEGER;
        v.intv.value = reinterpret_cast<intptr_t>(&WebDriverTest::on_menu);
        menu->set(menu, CTL_EVENT, &v);
        v.intv.value = reinterpret_cast<intptr_t>(this);
        menu->set(menu, CTL_USERDATA, &v);
    }
    void TearDown() override { f->destroy(main_panel); }

    // Waits (on the browser's side) until the top panel has this title and
    // the driver waits for an action.
    // Submits an action and waits until it has been played.
    WebSnapshot play(std::uint64_t serial, const UserAction &a) {
        const Verdict v = driver.submit(serial, a);
        EXPECT_EQ(v.kind, Verdict::Accepted) << v.message;
        return driver.wait_played(v.version, 10s);
    }

    WebSnapshot wait_top(const std::string &title) {
        WebSnapshot s = driver.snapshot();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(!s.panels.empty() && s.panels.back().info.title == title && !s.busy) &&
               std::chrono::steady_clock::now() < deadline)
            s = driver.wait_for_change(s.version, 200ms);
        EXPECT_FALSE(s.panels.empty());
        if (!s.panels.empty()) {
            EXPECT_EQ(s.panels.back().info.title, title);
        }
        return s;
    }
};

const char *WebDriverTest::entries[] = {" A ", " B ", nullptr};

TEST_F(WebDriverTest, BrowserThreadPlaysNestedPanelsOnTheHostThread) {
    const auto host = std::this_thread::get_id();
    std::atomic<bool> browser_done{false};
    std::uint64_t main_serial = 0, sub_serial = 0;
    std::uint64_t generation_before = 0, generation_after = 0;
    Verdict stale;

    std::thread browser([&] {
        WebSnapshot s = wait_top("Main");
        main_serial = s.panels.back().serial;
        s = play(main_serial, UserAction::set(0, 42));
        ASSERT_EQ(s.panels.size(), 1u);
        EXPECT_EQ(std::get<int>(s.panels.back().info.controls[0].value), 42);
        generation_before = s.preview_generation;

        s = play(main_serial, UserAction::set(1, 1));
        ASSERT_EQ(s.panels.size(), 2u);
        EXPECT_EQ(s.panels[0].serial, main_serial);
        sub_serial = s.panels[1].serial;
        EXPECT_NE(sub_serial, main_serial);
        EXPECT_EQ(s.panels[1].info.depth, 2);
        // The main panel is under the nested one: an action for it is stale.
        stale = driver.submit(main_serial, UserAction::ok());

        EXPECT_EQ(driver.submit(sub_serial, UserAction::set(1, 7)).kind, Verdict::Accepted);
        EXPECT_FALSE(driver.edit_so_far().at_rest);     // a nested panel is open
        s = play(sub_serial, UserAction::ok());
        EXPECT_EQ(s.panels.size(), 1u);
        EXPECT_TRUE(driver.edit_so_far().at_rest);      // the main panel alone waits
        EXPECT_EQ(driver.edit_so_far().actions, 4u);
        generation_after = s.preview_generation;
        // A file button (Load HUD replaces the record) refreshes the preview too.
        s = play(main_serial, UserAction::file(2, "x.hud"));
        EXPECT_GT(s.preview_generation, generation_after);
        EXPECT_EQ(std::get<std::string>(s.panels.back().info.controls[2].value), "/base/x.hud");
        EXPECT_EQ(driver.submit(main_serial, UserAction::ok()).kind, Verdict::Accepted);
        browser_done = true;
    });

    const int result = f->open(main_panel, 3);
    browser.join();
    driver.finish("done");

    // The edit so far, as a script a fresh instance plays again; each action
    // played made a new preview. The file named did not exist: its press
    // plays again with a name that opens nothing.
    std::uint64_t generation = 0;
    const std::string script = driver.script(&generation);
    EXPECT_EQ(generation, 6u);
    const std::string head = "set \"N :\" 42\nset \"Menu :\" \" B \"\nset \"S :\" 7\nok\nfile \"Save\" \"";
    EXPECT_EQ(script.substr(0, head.size()), head) << script;
    EXPECT_NE(script.find("/none/1.hud\"\nok\n"), std::string::npos) << script;
    // The settings a preview worked out at rest after four actions become the
    // base: a replay starts from them and plays the rest.
    driver.rest(4, "settings after four");
    const WebDriver::EditSoFar rested = driver.edit_so_far();
    EXPECT_EQ(rested.base, "settings after four");
    EXPECT_EQ(rested.script.rfind("file \"Save\" \"", 0), 0u) << rested.script;
    EXPECT_EQ(rested.actions, 6u);

    EXPECT_TRUE(browser_done);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value(number), 42);
    EXPECT_EQ(event_thread, host);      // the module's callback ran on the host's thread
    EXPECT_EQ(nested_ok, 1);
    EXPECT_EQ(nested_value, 7);
    EXPECT_EQ(stale.kind, Verdict::Stale);
    EXPECT_NE(stale.message.find("\"Sub\""), std::string::npos) << stale.message;
    EXPECT_GT(generation_after, generation_before);     // OK of a nested panel refreshes the preview
    ASSERT_EQ(panels.log().size(), 2u);
    EXPECT_TRUE(panels.log()[0].ok);
}

TEST_F(WebDriverTest, UnfitActionsAreRefusedAndNothingIsPlayed) {
    std::thread browser([&] {
        const WebSnapshot s = wait_top("Main");
        const auto serial = s.panels.back().serial;
        struct Case {
            UserAction action;
            const char *says;
        } cases[] = {
            {UserAction::set(9, 1), "no control 9"},
            {UserAction::set(0, standin::Rgb{1, 2, 3}), "takes an integer"},
            {UserAction::set(1, 2), "no entry 2"},
            {UserAction::set(1, -1), "no entry -1"},
            {UserAction::set(2, 0), "is a file button"},
            {UserAction::file(0, "x.hud"), "not a file button"},
            {UserAction::file(2, std::string(130, 'a')), "at most 126"},
            {UserAction::file(2, "bad\nname"), "control character"},
            {UserAction::abort("no"), "cannot abort"},
        };
        for (const auto &c : cases) {
            const Verdict v = driver.submit(serial, c.action);
            EXPECT_EQ(v.kind, Verdict::Invalid) << c.says;
            EXPECT_NE(v.message.find(c.says), std::string::npos) << v.message;
        }
        EXPECT_EQ(driver.submit(serial + 100, UserAction::ok()).kind, Verdict::Stale);
        EXPECT_EQ(driver.submit(serial, UserAction::cancel()).kind, Verdict::Accepted);
    });
    const int result = f->open(main_panel, 3);
    browser.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(value(number), 0);
    EXPECT_TRUE(panels.faults().empty());
}

TEST_F(WebDriverTest, FileNamesAreTakenInTheBaseFolder) {
    standin::PanelInfo info;
    info.title = "Main";
    standin::ControlInfo c;
    c.kind = standin::ControlKind::FileButton;
    c.label = "Save";
    c.value = std::string();
    info.controls.push_back(c);

    UserAction relative = UserAction::file(0, "my.hud");
    EXPECT_EQ(driver.check(info, relative), "");
    EXPECT_EQ(std::get<std::string>(relative.value), "/base/my.hud");
    UserAction absolute = UserAction::file(0, "/tmp/x.hud");
    EXPECT_EQ(driver.check(info, absolute), "");
    EXPECT_EQ(std::get<std::string>(absolute.value), "/tmp/x.hud");
    UserAction cancelled = UserAction::file(0, "");
    EXPECT_EQ(driver.check(info, cancelled), "");
    EXPECT_EQ(std::get<std::string>(cancelled.value), "");
    // The length limit holds for the name as resolved.
    UserAction near = UserAction::file(0, std::string(121, 'n'));
    EXPECT_NE(driver.check(info, near), "");
}

TEST_F(WebDriverTest, AfterTheFinishNothingMoreIsPlayed) {
    std::thread browser([&] {
        const WebSnapshot s = wait_top("Main");
        driver.submit(s.panels.back().serial, UserAction::ok());
    });
    f->open(main_panel, 3);
    browser.join();
    driver.finish("done");
    EXPECT_EQ(driver.submit(1, UserAction::ok()).kind, Verdict::Finished);
    const WebSnapshot end = driver.snapshot();
    EXPECT_TRUE(end.finished);
    EXPECT_EQ(end.outcome, "done");
    EXPECT_TRUE(end.panels.empty());
    EXPECT_EQ(driver.script(), "ok\n");
}

TEST_F(WebDriverTest, AnAbandonedBrowserCancelsEveryOpenPanel) {
    std::thread browser([&] {
        const WebSnapshot s = wait_top("Main");
        play(s.panels.back().serial, UserAction::set(1, 0));
        wait_top("Sub");
        driver.abandon("the page closed");
    });
    const int result = f->open(main_panel, 3);
    browser.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(nested_ok, 0);
    EXPECT_TRUE(driver.abandoned());
    EXPECT_FALSE(panels.aborted());     // cancelled as a user would, not a driver failure
    const auto notes = driver.snapshot().notes;
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), "the page closed");
}

}  // namespace
