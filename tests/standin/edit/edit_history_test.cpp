// The edit so far as a script: each action in the script format, exactly;
// file presses that wrote their file replayed as cancelled, the others with
// a private copy of what was read, so that a replay touches no user file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "standin/edit/edit_history.h"
#include "standin/edit/script_driver.h"
#include "support/tempdir.h"

namespace {

using standin::ControlInfo;
using standin::ControlKind;
using standin::PanelInfo;
using standin::UserAction;

ControlInfo control(ControlKind kind, const std::string &label, int occurrence = 1) {
    ControlInfo c{};
    c.kind = kind;
    c.label = label;
    c.occurrence = occurrence;
    return c;
}

TEST(ScriptLine, EveryKindOfActionPlaysBackAsItself) {
    ControlInfo choice = control(ControlKind::Choice, "Base Size :");
    choice.entries = {" Low ", " Low  ", " 2 "};
    ControlInfo popup = control(ControlKind::Popup, "Back\\slash");
    popup.entries = {" Line ", " Cross "};
    ControlInfo items = control(ControlKind::ItemList, "Meter Control :");
    items.items = {{268435457u, "Jet"}};
    PanelInfo panel;
    panel.title = "P";
    panel.controls = {control(ControlKind::Num, "X :"), control(ControlKind::Num, "X :", 2),
                      control(ControlKind::Bool, "Box \"1\""), choice, items,
                      control(ControlKind::Float, "Divide by :"), control(ControlKind::MiniRGB, "RGB :"),
                      control(ControlKind::FileButton, "Load HUD"), popup};
    const UserAction actions[] = {
        UserAction::set(1, -2147483647 - 1), UserAction::set(2, 1), UserAction::set(2, 0), UserAction::set(3, 1),
        UserAction::set(3, 2), UserAction::set(4, static_cast<int>(4026531841u)), UserAction::set(4, 0),
        UserAction::set(5, 0.1), UserAction::set(5, -1e-300), UserAction::set(6, standin::Rgb{255, -1, 300}),
        UserAction::file(7, "/tmp/a \"b\".hud"), UserAction::file(7, ""), UserAction::set(8, 1),
    };
    std::string script;
    for (const auto &a : actions) script += standin::script_line(panel.controls[a.control], a) + "\n";
    EXPECT_EQ(standin::script_line(panel.controls[0], UserAction::ok()), "ok");
    EXPECT_EQ(standin::script_line(panel.controls[0], UserAction::set(0, 7)), "set \"X :\" 7");
    EXPECT_EQ(standin::script_line(panel.controls[1], UserAction::set(1, 7)), "set \"X :\"#2 7");

    // Played by the script driver against the same panel, each line gives
    // back the action it was made from.
    standin::ScriptDriver replay(script, "replay");
    for (const auto &a : actions) {
        const UserAction back = replay.next_action(panel);
        ASSERT_FALSE(replay.error()) << *replay.error();
        EXPECT_EQ(back.kind, a.kind);
        EXPECT_EQ(back.control, a.control);
        EXPECT_EQ(back.value, a.value) << standin::script_line(panel.controls[a.control], a);
    }
}

TEST(ScriptDriver, FinishingWithOkClosesEveryPanelLeftOpenWithOk) {
    PanelInfo panel;
    panel.title = "P";
    standin::ScriptDriver replay("", "replay");
    replay.finish_with_ok();
    EXPECT_EQ(replay.next_action(panel).kind, UserAction::Ok);
    EXPECT_EQ(replay.next_action(panel).kind, UserAction::Ok);
    EXPECT_TRUE(replay.reports().empty());
}

TEST(EditHistory, FilePressesReplayWithoutTouchingTheUsersFiles) {
    hudtest::TempDir dir;
    // The folder of an editor that was killed (no process has id 2^22 + 1
    // here: above the default limit of process ids), and of one that runs.
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp && std::string(tmp).size() < 64 ? tmp : "/tmp";
    const std::string stale = base + "/hud-edit-4194305-test", live = base + "/hud-edit-1-test";
    std::filesystem::create_directories(stale);
    std::filesystem::create_directories(live);
    PanelInfo panel;
    panel.title = "Main";
    panel.controls = {control(ControlKind::FileButton, "Save HUD"), control(ControlKind::FileButton, "Load HUD"),
                      control(ControlKind::Num, "N :")};
    const std::string kept = dir.write("kept.hud", "settings one");
    const std::string written = dir.file("written.hud");
    std::string copy_path;
    {
        standin::EditHistory history;
        // A save: the file appears during the press.
        history.played(panel, UserAction::file(0, written));
        dir.write("written.hud", "new");
        history.settled();
        // A load: the file stays as it is; then it changes after the press.
        history.played(panel, UserAction::file(1, kept));
        history.settled();
        dir.write("kept.hud", "settings two, later");
        // A save over an existing file replaces it (a new file in its place).
        history.played(panel, UserAction::file(0, kept));
        std::filesystem::rename(dir.write("tmp", "three"), kept);
        history.settled();
        // A load of nothing, a cancelled requester, and a number.
        history.played(panel, UserAction::file(1, dir.file("missing.hud")));
        history.played(panel, UserAction::file(1, ""));
        history.played(panel, UserAction::set(2, 5));
        history.settled();
        EXPECT_EQ(history.actions(), 6u);

        std::istringstream lines(history.script());
        std::vector<std::string> got;
        for (std::string l; std::getline(lines, l);) got.push_back(l);
        ASSERT_EQ(got.size(), 6u) << history.script();
        EXPECT_EQ(got[0], "file \"Save HUD\" --cancel");
        ASSERT_EQ(got[1].rfind("file \"Load HUD\" \"", 0), 0u) << got[1];
        copy_path = got[1].substr(17, got[1].size() - 18);
        EXPECT_EQ(hudtest::TempDir::read(copy_path), "settings one");    // as it was after the press
        EXPECT_EQ(copy_path.find(dir.path().string()), std::string::npos);
        EXPECT_LE(copy_path.size(), 126u);
        EXPECT_EQ(got[2], "file \"Save HUD\" --cancel");
        ASSERT_EQ(got[3].rfind("file \"Load HUD\" \"", 0), 0u) << got[3];
        const std::string nothing = got[3].substr(17, got[3].size() - 18);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(nothing).parent_path()));
        EXPECT_EQ(got[4], "file \"Load HUD\" --cancel");
        EXPECT_EQ(got[5], "set \"N :\" 5");
    }
    // The private copies go with the history; the user's files are as the
    // edit left them.
    EXPECT_EQ(std::filesystem::path(copy_path).parent_path().filename().string().rfind(
                  "hud-edit-" + std::to_string(::getpid()) + "-", 0),
              0u);
    EXPECT_FALSE(std::filesystem::exists(copy_path));
    EXPECT_EQ(hudtest::TempDir::read(kept), "three");
    EXPECT_EQ(hudtest::TempDir::read(written), "new");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    std::filesystem::remove(live);
}

// Loads of what is not a regular HUD file: a named pipe is replayed as a
// file that is not there, without waiting for a writer; a file longer than
// the module reads is copied as far as it reads.
TEST(EditHistory, LoadsOfPipesAndLongFilesReplayAsTheModuleSawThem) {
    hudtest::TempDir dir;
    const std::string fifo = dir.file("pipe.hud");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string long_file = dir.write("long.hud", std::string(4096, 's') + "beyond what is read");
    PanelInfo panel;
    panel.title = "Main";
    panel.controls = {control(ControlKind::FileButton, "Load HUD")};
    standin::EditHistory history;
    history.played(panel, UserAction::file(0, fifo));
    history.played(panel, UserAction::file(0, long_file));
    history.settled();
    std::istringstream lines(history.script());
    std::vector<std::string> copies;
    for (std::string l; std::getline(lines, l);) {
        ASSERT_EQ(l.rfind("file \"Load HUD\" \"", 0), 0u) << l;
        copies.push_back(l.substr(17, l.size() - 18));
    }
    ASSERT_EQ(copies.size(), 2u) << history.script();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(copies[0]).parent_path())) << copies[0];
    EXPECT_EQ(hudtest::TempDir::read(copies[1]), std::string(4096, 's'));
}

TEST(EditHistory, SettingsTakenAtRestReplaceTheActionsBeforeThemAndTheirCopies) {
    hudtest::TempDir dir;
    PanelInfo panel;
    panel.title = "Main";
    panel.controls = {control(ControlKind::FileButton, "Load HUD"), control(ControlKind::Num, "N :")};
    const std::string hud = dir.write("a.hud", "settings");
    standin::EditHistory history;
    auto play = [&](const UserAction &a) {
        history.played(panel, a);
        history.settled();
        history.at_main_panel();
    };
    play(UserAction::file(0, hud));
    play(UserAction::set(1, 1));
    EXPECT_TRUE(history.at_rest());
    const std::string copy = history.script().substr(17, history.script().find('\n') - 18);
    ASSERT_TRUE(std::filesystem::exists(copy)) << history.script();
    play(UserAction::set(1, 2));
    play(UserAction::file(0, hud));
    history.played(panel, UserAction::set(1, 3));      // played, not settled: not in the script
    EXPECT_EQ(history.actions(), 4u);

    history.rest(2, "after two");
    EXPECT_EQ(history.base(), "after two");
    EXPECT_FALSE(std::filesystem::exists(copy));        // its action is gone
    const std::string rest = history.script();
    EXPECT_EQ(rest.substr(0, 12), "set \"N :\" 2\n") << rest;
    const std::string later_copy = rest.substr(12 + 17, rest.size() - 12 - 19);
    EXPECT_TRUE(std::filesystem::exists(later_copy)) << rest;

    // A point the base has passed, or one not reached yet, changes nothing.
    history.rest(1, "older");
    history.rest(9, "later");
    EXPECT_EQ(history.base(), "after two");
    EXPECT_EQ(history.script(), rest);

    history.rest(4, "after four");
    EXPECT_EQ(history.script(), "");
    EXPECT_FALSE(std::filesystem::exists(later_copy));
    history.settled();
    EXPECT_EQ(history.script(), "set \"N :\" 3\n");
    EXPECT_FALSE(history.at_rest());    // settled, but not yet back on the main panel
}

}  // namespace
