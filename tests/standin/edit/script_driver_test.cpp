// The script driver: parsing, addressing controls by label and occurrence,
// turning texts into values of each control's kind, and its errors.
#include <gtest/gtest.h>

#include "standin/edit/script_driver.h"

namespace {

using standin::ControlInfo;
using standin::ControlKind;
using standin::PanelInfo;
using standin::ScriptDriver;
using standin::ScriptError;
using standin::UserAction;

// The value must have the type that goes with the kind: three integers for a colour, a double for
// a float, text for a file button and an int for the rest.
ControlInfo control(ControlKind kind, const std::string &label, int occurrence = 1) {
    ControlInfo c;
    c.kind = kind;
    c.label = label;
    c.occurrence = occurrence;
    switch (kind) {
    case ControlKind::MiniRGB: c.value = standin::Rgb{}; break;
    case ControlKind::Float: c.value = 0.0; break;
    case ControlKind::FileButton: c.value = std::string(); break;
    default: c.value = 0;
    }
    return c;
}

// The tests refer to these controls by position, 0 to 8, so a new one belongs at the end. The two
// "X :" fields differ only in their occurrence.
PanelInfo panel() {
    PanelInfo p;
    p.title = "Test Panel";
    p.controls = {
        control(ControlKind::Num, "X :"),
        control(ControlKind::Num, "X :", 2),
        control(ControlKind::Bool, "On"),
        control(ControlKind::Float, "Div :"),
        control(ControlKind::MiniRGB, "RGB :"),
        control(ControlKind::Choice, "Menu :"),
        control(ControlKind::Popup, "Type:"),
        control(ControlKind::ItemList, "Item :"),
        control(ControlKind::FileButton, "Save HUD"),
    };
    // The entries are padded with spaces to show that a script may leave the padding out. The
    // entry " 7 " sits at index 2, so that its text and its index disagree.
    p.controls[5].entries = {"  Lines  ", "  Boxes  ", " 7 "};
    p.controls[6].entries = {" Line ", " Cross "};
    p.controls[7].items = {{0x10000001, "Jet"}, {0x10000002, "Target A"}};
    return p;
}

// Plays every action of a script against one panel.
std::vector<UserAction> play(ScriptDriver &d) {
    // Each call to next_action uses up one action, and the same unchanged panel is passed every
    // time, so earlier values have no effect on later ones.
    std::vector<UserAction> out;
    const PanelInfo p = panel();
    while (d.remaining() > 0) out.push_back(d.next_action(p));
    return out;
}

// Plays a script of a single line. The count is an EXPECT because an ASSERT cannot be used in a
// function that returns a value; the cancel stands in when there is no action to return.
UserAction one(const std::string &line, const std::string &base = {}) {
    ScriptDriver d(line + "\n", "t.hudscript", base);
    auto actions = play(d);
    EXPECT_EQ(actions.size(), 1u);
    return actions.empty() ? UserAction::cancel() : actions[0];
}

TEST(ScriptDriver, ValuesOfEveryKind) {
    struct Case {
        const char *line;
        int control;
        standin::ControlValue value;
    } cases[] = {
        {"set \"X :\" -45", 0, -45},
        {"set \"X :\"#2 +7", 1, 7},
        {"set On on", 2, 1},
        {"set On OFF", 2, 0},
        {"set On 1", 2, 1},
        {"set \"Div :\" 0.125", 3, 0.125},
        {"set \"Div :\" -2e3", 3, -2000.0},
        {"set \"RGB :\" 255 0 -1", 4, standin::Rgb{255, 0, -1}},
        {"pick \"Menu :\" \"  Boxes  \"", 5, 1},
        {"pick \"Menu :\" Boxes", 5, 1},
        {"pick \"Menu :\" 7", 5, 2},    // an entry's text before an index
        {"pick \"Menu :\" 0", 5, 0},
        {"set \"Menu :\" Lines", 5, 0},
        {"set Type: Cross", 6, 1},
        {"set \"Item :\" \"Target A\"", 7, 0x10000002},
        {"set \"Item :\" 805306369", 7, 805306369},
        {"set \"Item :\" none", 7, 0},
        {"file \"Save HUD\" --cancel", 8, std::string()},
    };
    // The comparison covers the type as well as the number, so "0.125" must arrive as a double and
    // "-45" as an int. The item number 805306369 is in no list entry and is still passed through
    // as given.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const UserAction a = one(c.line);
        // Stops before the comparisons when the driver gave up, and prints its reason.
        ASSERT_NE(a.kind, UserAction::Abort) << a.reason;
        EXPECT_EQ(a.control, c.control);
        EXPECT_EQ(a.value, c.value);
        EXPECT_EQ(a.kind, c.control == 8 ? UserAction::PressFile : UserAction::SetValue);
    }
}

TEST(ScriptDriver, CommentsBlankLinesOkCancelAndBareOccurrences) {
    ScriptDriver d("# a comment\n\n  set Div: 1 # trailing\nok\nCANCEL\n", "t", {});
    ASSERT_EQ(d.actions().size(), 3u);
    EXPECT_EQ(d.actions()[0].label, "Div:");
    EXPECT_EQ(d.actions()[0].line, 3);
    EXPECT_EQ(d.actions()[1].verb, standin::ScriptAction::Ok);
    EXPECT_EQ(d.actions()[2].verb, standin::ScriptAction::Cancel);

    // A # joined to a bare label gives the occurrence, whereas the one after a space above began a
    // comment. Inside quotes a backslash escapes a quote or another backslash.
    ScriptDriver bare("set Label#3 1\nset \"say \\\"hi\\\" \\\\\" 2\n", "t", {});
    EXPECT_EQ(bare.actions()[0].label, "Label");
    EXPECT_EQ(bare.actions()[0].occurrence, 3);
    EXPECT_EQ(bare.actions()[1].label, "say \"hi\" \\");
}

TEST(ScriptDriver, SyntaxErrorsNameTheScriptAndLine) {
    // Each of these is refused by the constructor alone, before any panel is involved.
    const char *bad[] = {
        "jump \"X :\" 1",          // unknown action
        "set",                     // no label
        "set \"X :\"",             // no value
        "set \"X :\" \"open",      // unclosed quote
        "set \"X :\"#0 1",         // occurrence from 1
        "set \"X :\"#a 1",
        "set \"X :\"x 1",          // text glued to a quote
        "ok now",
        "pick \"Menu :\" a b",
        "file \"Save HUD\" a b",
    };
    for (const char *line : bad) {
        SCOPED_TRACE(line);
        try {
            ScriptDriver d(std::string("ok\n") + line + "\n", "edits.hudscript", {});
            ADD_FAILURE() << "parsed";
        } catch (const ScriptError &e) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(std::string(e.what()).rfind("edits.hudscript:2: ", 0), 0u) << e.what();
        }
    }
}

TEST(ScriptDriver, ActionsThatDoNotFitThePanelGiveUpWithFileLineAndLabel) {
    // These lines all parse; they fail only when matched against the panel, by a missing label or
    // occurrence, a value of the wrong form or a verb that does not suit the control.
    struct Case {
        const char *line;
        const char *says;
    } cases[] = {
        {"set \"Y :\" 1", "no control labelled \"Y :\" on the panel \"Test Panel\"; its labels are \"X :\", \"On\""},
        {"set \"X :\"#3 1", "has 2 control(s) labelled \"X :\", not \"X :\"#3"},
        {"set \"X :\" 1.5", "takes one integer"},
        {"set \"X :\" 99999999999", "takes one integer"},
        {"set On maybe", "takes on or off"},
        {"set \"Div :\" nan", "takes one number"},
        {"set \"RGB :\" 1 2", "takes three integers"},
        {"pick \"Menu :\" Circles", "is not an entry of \"Menu :\" (ChoiceControl); its entries are \"  Lines  \""},
        {"pick \"X :\" 1", "is not one: use set"},
        {"set \"Item :\" Ghost", "no item \"Ghost\" for \"Item :\" (LWListControl); the items are \"Jet\", \"Target A\""},
        {"set \"Save HUD\" x", "is a file button: use file"},
        {"file \"X :\" out.hud", "is not one: use set or pick"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // The bad action stands between two good ones: the first must still be played, and the
        // last must not be reached once the driver has given up.
        ScriptDriver d(std::string("ok\n") + c.line + "\nok\n", "edits.hudscript", {});
        const PanelInfo p = panel();
        EXPECT_EQ(d.next_action(p).kind, UserAction::Ok);
        const UserAction a = d.next_action(p);
        ASSERT_EQ(a.kind, UserAction::Abort);
        ASSERT_TRUE(d.error());
        // The same message is kept in the driver and handed over with the abort, so either can be
        // reported.
        EXPECT_EQ(*d.error(), a.reason);
        EXPECT_EQ(a.reason.rfind("edits.hudscript:2: ", 0), 0u) << a.reason;
        EXPECT_NE(a.reason.find(c.says), std::string::npos) << a.reason;
        // Given up: it stays given up.
        EXPECT_EQ(d.next_action(p).kind, UserAction::Abort);
    }
}

TEST(ScriptDriver, FileNamesAreTakenRelativeToTheScriptsFolder) {
    // A relative name is joined to the base folder, an absolute one is left alone, and with an
    // empty base the name stays as written.
    EXPECT_EQ(std::get<std::string>(one("file \"Save HUD\" out.hud", "/work/s").value), "/work/s/out.hud");
    EXPECT_EQ(std::get<std::string>(one("file \"Save HUD\" /tmp/a.hud", "/work/s").value), "/tmp/a.hud");
    EXPECT_EQ(std::get<std::string>(one("file \"Save HUD\" out.hud").value), "out.hud");
    // The 120 characters would fit by themselves, but "/work/s/" adds 8 and makes 128, so the
    // limit of 126 applies to the joined path.
    const UserAction a = one("file \"Save HUD\" " + std::string(120, 'n'), "/work/s");
    ASSERT_EQ(a.kind, UserAction::Abort);
    EXPECT_NE(a.reason.find("at most 126"), std::string::npos) << a.reason;
}

TEST(ScriptDriver, EndingWhilePanelsAreOpenCancelsEachAndReportsIt) {
    // The one action is used up by the first call, and each later call finds the script at its
    // end.
    ScriptDriver d("set On on\n", "short.hudscript", {});
    PanelInfo p = panel();
    EXPECT_EQ(d.next_action(p).kind, UserAction::SetValue);
    EXPECT_EQ(d.next_action(p).kind, UserAction::Cancel);
    // The new title plays the part of the panel underneath, showing that each report names the
    // panel open at the time of the call.
    p.title = "Main";
    EXPECT_EQ(d.next_action(p).kind, UserAction::Cancel);
    EXPECT_EQ(d.reports(), (std::vector<std::string>{
                               "short.hudscript: the script ended while the panel \"Test Panel\" was open; it was cancelled",
                               "short.hudscript: the script ended while the panel \"Main\" was open; it was cancelled",
                           }));
    // Running out of actions is reported but does not count as an error, unlike an action that
    // does not fit.
    EXPECT_FALSE(d.error());
}

// A file that cannot be found is reported with the same exception type as a syntax error, so a
// caller can catch both together.
TEST(ScriptDriver, AMissingScriptFileIsAnError) {
    EXPECT_THROW(ScriptDriver::from_file("/nonexistent/edit.hudscript"), ScriptError);
}

}  // namespace
