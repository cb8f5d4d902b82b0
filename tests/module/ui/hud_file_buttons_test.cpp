// "Save HUD" and "Load HUD" on the open main panel: what reaches the file
// and the record, the panel's eight values after a load, and the cancelled
// requester.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "module/ui/ui_fixture.h"

namespace hudtest {
namespace {

const char *const kMain = "Ovra Head-Up-Display (v2.5)";

std::string read_file(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class HudFileButtonTest : public UiTest {
protected:
    // A HUD file of a record unlike the defaults, in the eight fields and
    // elsewhere; the instance itself is left with the defaults.
    std::filesystem::path write_preset() {
        const std::string defaults = hud_.save();
        auto &h = inst();
        h.pixel = 4, h.digits = 2, h.hz_item = kJet, h.hz_type = 2;
        h.hz_height = 80, h.hz_width = 90, h.toalpha = 1, h.basesize = 3;
        h.box_on[1] = 1, h.box[1][2] = 44, h.meter_div[2] = 0.5;
        preset_ = hud_.save();
        std::string bytes = preset_;
        bytes.resize(4096, '\0');
        const auto path = dir_ / "preset.hud";
        std::ofstream(path, std::ios::binary) << bytes;
        hud_.load(defaults);
        return path;
    }
    std::string preset_;
};

TEST_F(HudFileButtonTest, LoadThenOkKeepsEverythingTheFileCarries) {
    write_preset();
    ASSERT_EQ(edit("set \"Horizon Height :\" 5\nfile \"Load HUD\" preset.hud\nok\n"), 0);
    EXPECT_EQ(hud_.save(), preset_);
    EXPECT_TRUE(error_messages().empty());

    // The panel showed the loaded eight, and was redrawn to show them.
    const auto &main = opened(kMain);
    EXPECT_EQ(std::get<int>(main.closed.find("Pixel Expand :")->value), 4);
    EXPECT_EQ(std::get<int>(main.closed.find("Horizon Control :")->value), kJet);
    EXPECT_EQ(std::get<int>(main.closed.find("Horizon Height :")->value), 80);
    EXPECT_EQ(std::get<int>(main.closed.find("Base Size :")->value), 3);
    EXPECT_EQ(main.redraws, 1);
}

TEST_F(HudFileButtonTest, LoadThenCancelKeepsTheLoadedRecord) {
    write_preset();
    ASSERT_EQ(edit("file \"Load HUD\" preset.hud\ncancel\n"), 0);
    EXPECT_EQ(hud_.save(), preset_);
}

TEST_F(HudFileButtonTest, SaveWritesThePanelsCurrentValuesAndLeavesTheRecordToOk) {
    const std::string before = record();
    ASSERT_EQ(edit("pick \"Pixel Expand :\" \" 9x9 \"\nset \"Horizon Width :\" 77\n"
                   "file \"Save HUD\" out.hud\ncancel\n"),
              0);
    EXPECT_EQ(record(), before);            // cancelled: the record keeps its values

    const std::string file = read_file(dir_ / "out.hud");
    ASSERT_EQ(file.size(), 4096u);
    inst().pixel = 4;
    inst().hz_width = 77;
    const std::string shown = hud_.save();
    EXPECT_EQ(file.substr(0, file.find('\0')), shown);
}

TEST_F(HudFileButtonTest, SavedAndLoadedBackGivesTheSameRecord) {
    inst().tbox[3][4] = 250;
    ASSERT_EQ(edit("set \"HUD to Alpha\" on\nfile \"Save HUD\" round.hud\nok\n"), 0);
    const std::string saved = hud_.save();
    hud_.load(std::string("100 0 0"));      // scramble a few fields
    inst().toalpha = 0;
    ASSERT_EQ(edit("file \"Load HUD\" round.hud\nok\n"), 0);
    EXPECT_EQ(hud_.save(), saved);
}

TEST_F(HudFileButtonTest, CancelledRequestersReportAndChangeNothing) {
    write_preset();
    const std::string before = record();
    ASSERT_EQ(edit("set \"Horizon Height :\" 12\nfile \"Save HUD\" --cancel\nfile \"Load HUD\" --cancel\n"
                   "file \"Load HUD\" missing.hud\nok\n"),
              0);
    EXPECT_EQ(error_messages(), (std::vector<std::string>{
                                    "Nope - Your save didn't work... / (Because you clicked CANCEL? Gulp!)",
                                    "Nope - Load didn't work... / (Because you clicked CANCEL? Hope so!)",
                                    "Nope - Load didn't work... / (Because you clicked CANCEL? Hope so!)",
                                }));
    // No load happened: OK writes what the panel showed, the edit included.
    inst().hz_height = 30;
    EXPECT_EQ(record(), before);
    EXPECT_EQ(opened(kMain).redraws, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.hud"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);   // the preset only
}

TEST_F(HudFileButtonTest, ItemPanelsAfterALoadShowTheLoadedValues) {
    write_preset();
    ASSERT_EQ(edit("file \"Load HUD\" preset.hud\npick \"Static Items :\" \"  Boxes  \"\ncancel\ncancel\n"), 0);
    EXPECT_EQ(std::get<int>(opened("H.U.D Boxes").opened.find("H :", 2)->value), 44);
}

}  // namespace
}  // namespace hudtest
