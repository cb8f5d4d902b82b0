// `hud edit`: the settings of a scene's first filter edited through the
// loaded module's panels by a script, written back when they changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "standin/cli/edit_command.h"
#include "standin/cli/render_command.h"
#include "support/paths.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for the comparisons. A file that cannot be opened gives an
// empty string and no error, so a caller comparing two files has to rule out empty results itself.
std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// function returns.
void write_file(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// Each test gets a folder of its own for scenes, scripts and rendered frames. Tests call edit,
// which runs the command in this process, and then look at its status, at out and err, and at the
// scene file.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hud-edit-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed removal cannot break the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The filter text goes between the brackets as it is, so an empty string gives a scene without
    // filters. The moving object named Jet gives the item controls something to point at, and the
    // frame range 0 to 2 is what the last test renders.
    std::string scene_text(const std::string &filter) const {
        return "{\n  \"fps\": 30,\n  \"frames\": [0, 2],\n  \"size\": [96, 64],\n"
               "  \"background\": {\"color\": [10, 20, 30, 255]},\n"
               "  \"items\": [\n    {\"name\": \"Jet\", \"type\": \"object\", \"position\": [[0, [0, 0, 5]], [2, [3, 1, 9]]],\n"
               "     \"rotation\": [[0, [0, 0, 0]], [2, [0, 0, 30]]], \"scale\": [[0, [1, 1, 1]], [2, [2, 1, 1]]]},\n"
               "    {\"name\": \"Cockpit\", \"type\": \"camera\"}\n  ],\n"
               "  \"filters\": [" + filter + "]\n}\n";
    }
    // The default filter has no settings, so an edit starts from the module's defaults.
    fs::path scene(const std::string &name, const std::string &filter = "{\"server\": \"Ovra_HUDBETA\"}") {
        write_file(dir / name, scene_text(filter));
        return dir / name;
    }
    // The fixed file name appears in the expected error messages. A second call overwrites the
    // first script.
    fs::path script(const std::string &text) {
        write_file(dir / "edit.hudscript", text);
        return dir / "edit.hudscript";
    }
    // Returns the command's status. An empty script path together with terminal set to true makes
    // the command read its actions from typed.
    int edit(const fs::path &scene_path, const fs::path &script_path, bool terminal = false,
             const std::string &typed = "") {
        // Cleared on each call, so the streams hold only the output of the latest run.
        out.str("");
        err.str("");
        standin::EditOptions o;
        o.scene = scene_path.string();
        o.script = script_path.string();
        o.module = hudtest::module_path();
        std::istringstream in(typed);
        return standin::run_edit(o, in, out, err, terminal);
    }

    fs::path dir;
    std::ostringstream out, err;
};

TEST(SettingsFields, NamesFollowTheLinesOrder) {
    const auto &names = standin::settings_field_names();
    ASSERT_EQ(names.size(), 231u);
    // The names must be unique because the last test looks up positions by name.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 231u);
    // The five doubles sit at positions 173, 185, 197, 208 and 229.
    EXPECT_EQ(names[172], "meter_div[0]");
    EXPECT_EQ(names[184], "meter_div[1]");
    EXPECT_EQ(names[196], "meter_div[2]");
    EXPECT_EQ(names[207], "radar_range");
    EXPECT_EQ(names[228], "coord_div");
    EXPECT_EQ(names[7], "line_on[0]");
    EXPECT_EQ(names[13], "line[0][0]");
    EXPECT_EQ(names[130], "tbox[3][4]");
    EXPECT_EQ(names[131], "line_rgb[0]");
    EXPECT_EQ(names[149], "blink_rgb[0][0]");
    EXPECT_EQ(names[230], "basesize");

    // Values are compared by position and reported under that position's name: the second is
    // pixel, the third digits. A value missing from the old line is shown as (none).
    EXPECT_EQ(standin::settings_changes("1 2 3", "1 5 3"), (std::vector<std::string>{"pixel: 2 -> 5"}));
    EXPECT_EQ(standin::settings_changes("1 2", "1 2 7"), (std::vector<std::string>{"digits: (none) -> 7"}));
}

TEST_F(EditTest, WithoutScriptOrTerminalItSaysHowToUseIt) {
    const auto s = scene("a.json");
    const std::string before = read_file(s);
    EXPECT_EQ(edit(s, ""), 2);
    EXPECT_NE(err.str().find("hud edit SCENE --script FILE"), std::string::npos) << err.str();
    EXPECT_EQ(read_file(s), before);
}

TEST_F(EditTest, TheHudCommandEditsWithAScriptAndExplainsItselfWithout) {
    const auto s = scene("a.json");
    const std::string before = read_file(s);
    // Runs the command as a user would, while the other tests call run_edit directly.
    auto r = hudtest::run_hud({"edit", s.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("hud edit SCENE --script FILE"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(s), before);

    r = hudtest::run_hud({"edit", s.string(), "--script", script("set \"Horizon Height :\" 45\nok\n").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hud edit: 1 value(s) changed:\n  hz_height: 30 -> 45\nhud edit: wrote " + s.string() + "\n");
    // In the settings line the sixth value is the horizon's height and the seventh its width; both
    // start at 30.
    EXPECT_NE(read_file(s).find("\"settings\": \"100 0 0 0 0 45 30 "), std::string::npos);
}

TEST_F(EditTest, OnATerminalTheUserTypesTheActions) {
    const auto s = scene("a.json");
    // The unknown label is reported and the session goes on: the blank line does no harm and the
    // ok still accepts the width of 12.
    ASSERT_EQ(edit(s, "", true, "set \"Horizon Width :\" 12\nset Bogus 1\n\nok\n"), 0) << err.str();
    const std::string shown = out.str();
    EXPECT_NE(shown.find("== Ovra Head-Up-Display (v2.5) =="), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"Horizon Width :\"  (NumControl) = 30"), std::string::npos) << shown;
    EXPECT_NE(shown.find("input:1: no control labelled \"Bogus\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("hz_width: 30 -> 12"), std::string::npos) << shown;
    EXPECT_NE(read_file(s).find("\"settings\": \"100 0 0 0 0 30 12 "), std::string::npos);

    // The end of the input cancels: nothing is written.
    const std::string before = read_file(s);
    // Running out of input is a cancel and not a failure, so the status is 0 although the width of
    // 99 is dropped.
    ASSERT_EQ(edit(s, "", true, "set \"Horizon Width :\" 99\n"), 0);
    EXPECT_EQ(read_file(s), before);
}

TEST_F(EditTest, ChangedSettingsAreWrittenBackAndListedByName) {
    const auto s = scene("a.json");
    // Changes values on the main panel both before and after the item panel is open, so accepting
    // the item panel must not lose the height set earlier.
    const auto sc = script("set \"Horizon Height :\" 45\npick \"Static Items :\" Boxes\nset \"Box 1\" on\n"
                           "set \"X :\" 10\nok\nset \"Horizon Control :\" Jet\nok\n");
    ASSERT_EQ(edit(s, sc), 0) << err.str();
    // The list follows the order of the settings line and not that of the script: hz_item is set
    // last but listed first. 268435457 is 0x10000001, the identifier of Jet.
    EXPECT_EQ(out.str(),
              "hud edit: 4 value(s) changed:\n  hz_item: 0 -> 268435457\n  hz_height: 30 -> 45\n"
              "  box_on[0]: 0 -> 1\n  box[0][0]: 0 -> 10\nhud edit: wrote " + s.string() + "\n");
    const std::string text = read_file(s);
    // The line interleaves the kinds: line[0][0] is at index 13 and box[0][0] at index 14, so the
    // 10 comes right after a 0 for the line.
    EXPECT_NE(text.find("\"settings\": \"100 0 0 268435457 0 45 30 0 1 0 0 0 0 0 10 "), std::string::npos) << text;
    // Everything else of the file is as it was.
    EXPECT_EQ(text.substr(0, text.find("\"filters\"")), scene_text("").substr(0, text.find("\"filters\"")));

    // The same edit again changes nothing, and the file keeps its bytes.
    ASSERT_EQ(edit(s, sc), 0) << err.str();
    // The scene now holds the values the script sets, so there is no difference left to write.
    EXPECT_NE(out.str().find("no settings changed"), std::string::npos);
    EXPECT_EQ(read_file(s), text);
}

TEST_F(EditTest, AFailingScriptLeavesTheSceneUntouched) {
    const auto s = scene("a.json");
    const std::string before = read_file(s);
    struct Case {
        const char *script;
        const char *says;
    } cases[] = {
        {"set \"Horizon Height :\" 45\npick \"Static Items :\" Boxes\nset \"Nope\" 1\nok\nok\n",
         "edit.hudscript:3: no control labelled \"Nope\" on the panel \"H.U.D Boxes\""},
        {"set \"Horizon Height :\" 45\nok\nok\n", "edit.hudscript:3: 1 action(s) left after the main panel closed"},
        {"bogus\n", "edit.hudscript:1: unknown action \"bogus\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(edit(s, script(c.script)), 2);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(read_file(s), before);
    }
}

TEST_F(EditTest, AShortScriptCancelsAndReports) {
    const auto s = scene("a.json");
    // The script has no last ok, so the main panel is cancelled when it ends: the line switched on
    // in the accepted item panel stays, the width of 3 does not. The status is still 0, with a
    // note on the error stream.
    ASSERT_EQ(edit(s, script("pick \"Static Items :\" Lines\nset \"Line 1\" on\nok\nset \"Horizon Width :\" 3\n")), 0);
    // The item panel's OK took effect; the main panel was cancelled.
    EXPECT_NE(err.str().find("the script ended while the panel \"Ovra Head-Up-Display (v2.5)\" was open"),
              std::string::npos) << err.str();
    EXPECT_NE(out.str().find("line_on[0]: 0 -> 1"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("hz_width"), std::string::npos) << out.str();
}

TEST_F(EditTest, ModuleMessagesAreShown) {
    const auto s = scene("a.json");
    // Cancelling the file dialog brings up the module's own message but does not fail the command,
    // unlike the unreadable file in the next test.
    ASSERT_EQ(edit(s, script("file \"Load HUD\" --cancel\nok\n")), 0);
    EXPECT_NE(err.str().find("Nope - Load didn't work... / (Because you clicked CANCEL? Hope so!)"),
              std::string::npos) << err.str();
}

// A file the module could not load (or save) fails the edit naming the file;
// the settings changed before are written back all the same.
TEST_F(EditTest, AHudFileTheModuleCouldNotReadFailsTheEditNamingIt) {
    const auto s = scene("a.json");
    const std::string missing = (dir / "missing.hud").string();
    // The bare file name is resolved inside the test's folder, and the error gives the full path.
    // Status 1 sets this apart from script and scene errors, which give 2.
    EXPECT_EQ(edit(s, script("set \"Horizon Height :\" 45\nfile \"Load HUD\" missing.hud\nok\n")), 1);
    EXPECT_NE(err.str().find("Nope - Load didn't work..."), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("\"Load HUD\" failed on the file " + missing), std::string::npos) << err.str();
    EXPECT_NE(read_file(s).find("\"settings\": \"100 0 0 0 0 45 30 "), std::string::npos);
}

TEST_F(EditTest, SceneErrorsAreUsageErrors) {
    EXPECT_EQ(edit(dir / "missing.json", script("ok\n")), 2);
    // An empty filter text gives a valid scene whose filter list is empty.
    EXPECT_EQ(edit(scene("none.json", ""), script("ok\n")), 2);
    EXPECT_NE(err.str().find("no filter to edit"), std::string::npos) << err.str();
}

// Every field of the record, set through the panels, gives the same settings
// line, and the same frames, as the line written into a scene by hand.
TEST_F(EditTest, EveryFieldEditedThroughThePanelsRendersLikeTheSameSettingsByHand) {
    const auto &names = standin::settings_field_names();
    const int jet = 268435457;
    // Tests for a prefix. Callers include the bracket where it matters, so "meter[" does not match
    // meter_ctl or meter_div.
    auto is = [](const std::string &name, const char *prefix) { return name.rfind(prefix, 0) == 0; };
    // The value each field gets; rgbmix is on no panel and keeps its default.
    auto value = [&](std::size_t pos) -> std::string {
        const std::string &n = names[pos];
        if (n == "rgbmix") return "100";
        if (n.find("_on[") != std::string::npos || n == "radar_on" || n == "toalpha") return "1";
        // The first word of each coord row is the on switch, so it gets 1 and not a coordinate.
        if (is(n, "coord[") && n.back() == ']' && n[n.size() - 2] == '0') return "1";
        // Item fields alternate between Jet at odd positions and no item at even ones; hz_item, at
        // index 3, gets Jet.
        if (n == "hz_item" || is(n, "radar_item") || n == "coord_item" ||
            (is(n, "meter_ctl") && n.find("][0]") != std::string::npos))
            return pos % 2 ? std::to_string(jet) : "0";
        if (n == "pixel") return "1";
        if (n == "digits" || n == "coord_places" || n == "radar_axis") return "2";
        if (n == "hz_type") return "3";
        if (n == "basesize") return "0";
        if (is(n, "meter[") && n.find("][4]") != std::string::npos) return "1";
        if (is(n, "meter_ctl")) return "1";
        // The divisors and the range are doubles. Fractions, a negative and 0.1, which has no
        // exact binary form, check that the written text comes back unchanged.
        if (n == "meter_div[0]") return "0.5";
        if (n == "meter_div[1]") return "2.25";
        if (n == "meter_div[2]") return "-3";
        if (n == "radar_range") return "12.5";
        if (n == "coord_div") return "0.1";
        // Spreads the colours over 0 to 255: line_rgb[0] at index 131 gets 4847 % 256 = 239.
        if (n.find("_rgb") != std::string::npos) return std::to_string((pos * 37) % 256);
        if (is(n, "tbox[") && n.find("][4]") != std::string::npos) return "40";
        if (is(n, "blink[") && n.find("][3]") != std::string::npos) return "2";
        // Gives 2 to 41, below both sides of the 96 by 64 frame and never zero; hz_height at index
        // 5 gets 7.
        return std::to_string(pos % 40 + 2);
    };
    // Goes from a name to its position, so a step on a panel uses the same value as the line
    // written by hand.
    auto v = [&](const std::string &name) {
        const auto it = std::find(names.begin(), names.end(), name);
        EXPECT_NE(it, names.end()) << name;
        return value(static_cast<std::size_t>(it - names.begin()));
    };
    // Builds the names used in the settings line, so idx2("line", 2, 1) is "line[2][1]".
    auto idx = [](const char *base, int i) { return std::string(base) + "[" + std::to_string(i) + "]"; };
    auto idx2 = [&](const char *base, int i, int j) { return idx(base, i) + "[" + std::to_string(j) + "]"; };

    std::string s;
    // Adds one script line. The occurrence, counted from 1, tells apart controls that share a
    // label on the panel that is open at that point.
    auto set = [&](const std::string &label, int occurrence, const std::string &text) {
        s += "set \"" + label + "\"#" + std::to_string(occurrence) + " " + text + "\n";
    };
    // A colour is one control holding three values, so its three fields go on a single script
    // line.
    auto rgb = [&](const std::string &label, int occurrence, const std::string &field) {
        set(label, occurrence, v(field + "[0]") + " " + v(field + "[1]") + " " + v(field + "[2]"));
    };

    // The main panel's eight.
    set("Pixel Expand :", 1, v("pixel"));
    set("Digit Size :", 1, v("digits"));
    set("Horizon Control :", 1, v("hz_item"));
    set("Horizon Type:", 1, v("hz_type"));
    set("Horizon Height :", 1, v("hz_height"));
    set("Horizon Width :", 1, v("hz_width"));
    set("HUD to Alpha", 1, v("toalpha"));
    set("Base Size :", 1, v("basesize"));

    struct Static {
        const char *entry, *colour, *rgb_field, *toggle, *on_field, *row_field;
        std::vector<const char *> labels;
    };
    // Circles has three labels only, so circle[k][3] is never set here; the line built by hand
    // allows for that further down.
    const Static statics[] = {
        {"Lines", "Lines RGB :", "line_rgb", "Line ", "line_on", "line", {"SX :", "SY :", "EX :", "EY :"}},
        {"Boxes", "Boxes RGB :", "box_rgb", "Box ", "box_on", "box", {"X :", "Y :", "H :", "W :"}},
        {"Circles", "Circles RGB :", "circle_rgb", "Circle ", "circle_on", "circle", {"X :", "Y :", "R :"}},
        {"Crosses", "Cross RGB :", "cross_rgb", "Cross ", "cross_on", "cross", {"X :", "Y :", "H :", "W :"}},
        {"TBox", "T/box RGB :", "tbox_rgb", "TBox ", "tbox_on", "tbox", {"X :", "Y :", "H :", "W :", "T% :"}},
    };
    for (const auto &st : statics) {
        s += std::string("pick \"Static Items :\" ") + st.entry + "\n";
        rgb(st.colour, 1, st.rgb_field);
        for (int k = 0; k < 4; ++k) {
            set(st.toggle + std::to_string(k + 1), 1, v(idx(st.on_field, k)));
            for (std::size_t i = 0; i < st.labels.size(); ++i)
                set(st.labels[i], k + 1, v(idx2(st.row_field, k, static_cast<int>(i))));
        }
        // Closes the item panel, so that the next pick finds the main panel on top again.
        s += "ok\n";
    }

    s += "pick \"Animated Items :\" Blinkers\n";
    for (int k = 0; k < 4; ++k) {
        set("Blinker " + std::to_string(k + 1), 1, v(idx("blink_on", k)));
        const char *labels[] = {"X :", "Y :", "S :", "Blink Rate :"};
        // The label order is the word order of the row, so blink[k][3] is the blink rate.
        for (int i = 0; i < 4; ++i) set(labels[i], k + 1, v(idx2("blink", k, i)));
        rgb("RGB :", k + 1, idx("blink_rgb", k));
    }
    s += "ok\npick \"Animated Items :\" Meters\n";
    for (int j = 0; j < 3; ++j) {
        set("Meter " + std::to_string(j + 1), 1, v(idx("meter_on", j)));
        const char *labels[] = {"X :", "Y :", "M :", "T :", "D :"};
        // Five words belong to a meter's row; its item, axis and divisor live in other arrays and
        // follow after the colour.
        for (int i = 0; i < 5; ++i) set(labels[i], j + 1, v(idx2("meter", j, i)));
        rgb("RGB :", j + 1, idx("meter_rgb", j));
        set("Meter Control :", j + 1, v(idx2("meter_ctl", j, 0)));
        set("Axis :", j + 1, v(idx2("meter_ctl", j, 1)));
        set("Divide by :", j + 1, v(idx("meter_div", j)));
    }
    s += "ok\npick \"Animated Items :\" Radar\n";
    set("Activate Radar", 1, v("radar_on"));
    // The labels are the field suffixes in capitals: "cx" gives the label "CX :" and the field
    // radar_cx.
    for (const char *f : {"cx", "cy", "r", "sa", "tl"}) {
        std::string label = f;
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        for (char &ch : label) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        set(label + " :", 1, v(std::string("radar_") + f));
    }
    rgb("RGB :", 1, "radar_rgb");
    set("Scan Axis :", 1, v("radar_axis"));
    set("Scan Range (Unit Divide) :", 1, v("radar_range"));
    // These labels have no space before the colon, unlike most others, and must match exactly.
    for (int i = 0; i < 8; ++i) set("Scan " + std::to_string(i + 1) + ":", 1, v(idx("radar_item", i)));
    set("Scan Dot Size:", 1, v("radar_dot"));
    s += "ok\npick \"Animated Items :\" Co-ord\n";
    set("Control Obj :", 1, v("coord_item"));
    set("Divide by :", 1, v("coord_div"));
    set("Decimal Places :", 1, v("coord_places"));
    rgb("RGB :", 1, "coord_rgb");
    // Each axis has a switch with its own name, while X and Y repeat and are told apart by
    // occurrence.
    for (int a = 0; a < 3; ++a) {
        set(std::string(1, "XYZ"[a]) + " Coord", 1, v(idx2("coord", a, 0)));
        set("X :", a + 1, v(idx2("coord", a, 1)));
        set("Y :", a + 1, v(idx2("coord", a, 2)));
    }
    // The first ok closes the Co-ord panel, the second accepts the main panel.
    s += "ok\nok\n";

    // By hand: the same values, in the line's order (circle[k][3] keeps its
    // default of 0).
    std::string line;
    for (std::size_t pos = 0; pos < names.size(); ++pos) {
        const bool spare = names[pos].rfind("circle[", 0) == 0 && names[pos].find("][3]") != std::string::npos;
        // Values are joined by single spaces without one at the end, because the text is searched
        // for exactly as it stands, up to the closing quote.
        line += (pos ? " " : "") + (spare ? std::string("0") : value(pos));
    }

    const auto edited = scene("edited.json");
    ASSERT_EQ(edit(edited, script(s)), 0) << err.str();
    scene("by_hand.json", "{\"server\": \"Ovra_HUDBETA\", \"settings\": \"" + line + "\"}");
    EXPECT_NE(read_file(edited).find("\"settings\": \"" + line + "\""), std::string::npos)
        << read_file(edited) << "\nexpected " << line;
    // 230 of the 231 values differ from the defaults, rgbmix being the one
    // left alone; the few that happen to equal their default are not listed.
    const std::string listed = out.str();
    // The count includes the heading and the closing line of the output, so the limit is
    // deliberately loose.
    EXPECT_GT(std::count(listed.begin(), listed.end(), '\n'), 150);

    scene("plain.json");
    // Each scene renders into a folder of its own name, so the frames can be compared by file
    // name. The plain scene shows the module's defaults.
    for (const char *which : {"edited", "by_hand", "plain"}) {
        standin::RenderOptions r;
        r.scene = (dir / (std::string(which) + ".json")).string();
        r.output = (dir / which / "f.%04d.png").string();
        r.module = hudtest::module_path();
        std::ostringstream render_err;
        ASSERT_EQ(standin::run_render(r, render_err), 0) << render_err.str();
    }
    for (int f = 0; f <= 2; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "f.%04d.png", f);
        const std::string a = read_file(dir / "edited" / name), b = read_file(dir / "by_hand" / name);
        // A missing file reads as an empty string, so two missing frames would otherwise count as
        // equal.
        ASSERT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
        // Equal frames alone would also result if the settings had no effect, so they must differ
        // from the plain ones too.
        EXPECT_NE(a, read_file(dir / "plain" / name)) << name << ": the HUD drew nothing";
    }
}

}  // namespace
