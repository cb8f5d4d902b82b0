// Runs the loaded module's settings interface with the stand-in host's panel
// services and a script driver, over a small set of scene items.
#ifndef HUD_TESTS_MODULE_UI_FIXTURE_H
#define HUD_TESTS_MODULE_UI_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin/edit/script_driver.h"
#include "standin/host/panels.h"
#include "support/hud.h"

namespace hudtest {

// Three objects and a camera, with fixed identifiers.
class FewItems : public standin::ItemSource {
public:
    struct Item {
        LWItemID id;
        int type;
        const char *name;
    };
    static constexpr Item items[] = {
        {0x10000001, LWI_OBJECT, "Jet"},
        {0x10000002, LWI_OBJECT, "Target A"},
        {0x30000001, LWI_CAMERA, "Cockpit"},
        {0x10000003, LWI_OBJECT, "Target B"},
    };
    const Item *find(LWItemID id) const {
        for (const auto &i : items)
            if (i.id == id) return &i;
        return nullptr;
    }
    LWItemID first(int type) const override {
        for (const auto &i : items)
            if (i.type == type) return i.id;
        return 0;
    }
    LWItemID next(LWItemID item) const override {
        const Item *at = find(item);
        if (!at) return 0;
        for (const Item *i = at + 1; i != std::end(items); ++i)
            if (i->type == at->type) return i->id;
        return 0;
    }
    LWItemID firstChild(LWItemID) const override { return 0; }
    LWItemID nextChild(LWItemID, LWItemID) const override { return 0; }
    LWItemID parent(LWItemID) const override { return 0; }
    bool known(LWItemID item) const override { return find(item) != nullptr; }
    int type(LWItemID item) const override { return find(item) ? find(item)->type : -1; }
    const char *name(LWItemID item) const override { return find(item) ? find(item)->name : nullptr; }
    void param(LWItemID, int, double, double vec[3]) const override { vec[0] = vec[1] = vec[2] = 0; }
};

inline constexpr int kJet = 0x10000001;
inline constexpr int kTargetA = 0x10000002;
inline constexpr int kTargetB = 0x10000003;

// A fresh temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hud-ui-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A driver whose actions a test writes as a function of the panel on top.
class FunctionDriver : public standin::PanelDriver {
public:
    explicit FunctionDriver(std::function<standin::UserAction(const standin::PanelInfo &)> next)
        : next_(std::move(next)) {}
    void on_top(const standin::PanelInfo &) override {}
    standin::UserAction next_action(const standin::PanelInfo &panel) override { return next_(panel); }

private:
    std::function<standin::UserAction(const standin::PanelInfo &)> next_;
};

// The index of a control on a panel, by label and occurrence.
inline int control_index(const standin::PanelInfo &panel, const std::string &label, int occurrence = 1) {
    for (std::size_t i = 0; i < panel.controls.size(); ++i)
        if (panel.controls[i].label == label && panel.controls[i].occurrence == occurrence)
            return static_cast<int>(i);
    return -1;
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hud_.ok());
        hud_.set_items(&items_);
    }

    void TearDown() override {
        // Every control got values of its own kind and nothing else misused
        // the services; every panel the module made is gone again.
        EXPECT_TRUE(panels().faults().empty()) << testing::PrintToString(panels().faults());
        EXPECT_EQ(panels().live_panels(), 0);
        EXPECT_EQ(panels().open_depth(), 0);
    }

    standin::PanelServices &panels() { return hud_.services().panels(); }
    ovra::hudinst &inst() { return hud_.inst(); }

    // Opens the settings interface for the instance and plays the script;
    // returns the interface's result.
    int edit(const std::string &script) {
        driver_ = std::make_unique<standin::ScriptDriver>(script, "test.hudscript", dir_.path());
        return edit_with(*driver_);
    }
    int edit_with(standin::PanelDriver &driver) {
        panels().set_driver(&driver);
        const int r = hud_.module().activate(LW_IMAGEFILTER_INTERFACE_CLASS, "Ovra_HUDBETA",
                                             LW_IMAGEFILTER_VERSION, hud_.services().global(),
                                             hud_.handle());
        panels().set_driver(nullptr);
        return r;
    }

    // The n-th modal open of a panel with this title.
    const standin::PanelRecord &opened(const std::string &title, int n = 1) {
        for (const auto &r : panels().log())
            if (r.opened.title == title && --n == 0) return r;
        throw std::runtime_error("no panel " + title + " was opened");
    }

    // The whole record as text: its settings line and the blink phases.
    std::string record() {
        std::string out = hud_.save();
        for (int p : inst().blink_phase) out += " phase " + std::to_string(p);
        return out;
    }

    std::vector<std::string> error_messages() {
        std::vector<std::string> out;
        for (const auto &m : hud_.services().messages())
            if (m.kind == standin::Message::Error) out.push_back(m.line1 + " / " + m.line2);
        return out;
    }

    Hud hud_;
    FewItems items_;
    TempDir dir_;
    std::unique_ptr<standin::ScriptDriver> driver_;
};


// Where the services put the n-th control (0-based) of a panel before the
// module moves it.
inline int placed_y(int n) { return standin::kMargin + n * (standin::kLineHeight + standin::kGap); }

}  // namespace hudtest

#endif
