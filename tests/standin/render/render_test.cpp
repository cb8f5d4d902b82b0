// The render pipeline: one instance per scene filter with its stored
// settings, filters in order, the 1x1 preroll before a chunk, module errors,
// and the warning for items the scene lacks.
#include <gtest/gtest.h>

#include "standin/render/render.h"
#include "support/hud.h"
#include "support/probe.h"
#include "support/scenes.h"
#include "support/tempdir.h"

namespace {

using standin::Frame;

struct Collect : standin::FrameSink {
    std::vector<std::pair<int, Frame>> frames;
    // The frame is copied, so what is compared later does not depend on the renderer's own buffer.
    void write(int frame, const Frame &image) override { frames.emplace_back(frame, image); }
};

// Valid only for filters made by the probe module, whose instance pointer is a ProbeLog; the cast
// itself checks nothing.
const hudtest::ProbeLog &log_of(standin::Filter &f) { return *static_cast<hudtest::ProbeLog *>(f.instance()); }

TEST(Render, FiltersRunInOrderWithTheirStoredSettingsAfterAPreroll) {
    const standin::Scene scene = standin::Scene::parse(R"({"frames": [0, 9], "size": [3, 2],
        "background": {"color": [10, 20, 30, 40]},
        "filters": [{"server": "ProbeFilter", "settings": "step 2"},
                    {"server": "ProbeFilter"},
                    {"server": "ProbeFilter", "settings": "step 50"}]})", "probe.json");
    standin::Services services;
    standin::Renderer r(scene, standin::Module::open(hudtest::probe_module("probe_ok")), services);
    ASSERT_EQ(r.filters().size(), 3u);
    EXPECT_EQ(log_of(*r.filters()[0]).step, 2);
    EXPECT_EQ(log_of(*r.filters()[1]).step, 1);     // no settings: the defaults
    EXPECT_EQ(log_of(*r.filters()[2]).step, 50);

    standin::BackgroundSource bg(scene);
    Collect sink;
    std::vector<int> done;
    r.render({5, 7}, bg, sink, [&](int n) { done.push_back(n); });

    // Progress is reported for the frames asked for, not for the preroll frames 0 to 4.
    EXPECT_EQ(done, (std::vector<int>{5, 6, 7}));
    ASSERT_EQ(sink.frames.size(), 3u);
    Frame expected(3, 2);
    // Each probe adds its step to red alone: 10 + 2 + 1 + 50 = 63, with the other channels left as
    // the background has them.
    expected.fill(10 + 2 + 1 + 50, 20, 30, 40);
    for (const auto &[n, f] : sink.frames) EXPECT_EQ(f, expected) << n;
    for (auto &f : r.filters()) {
        const hudtest::ProbeLog &log = log_of(*f);
        // Five preroll passes at 1x1 for frames 0 to 4, then frames 5 to 7 at the scene's 3x2.
        // Asserted, so that the loop below reads only passes that were recorded.
        ASSERT_EQ(log.passes, 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(log.frame[i], i);
            EXPECT_EQ(log.width[i], i < 5 ? 1 : 3) << "pass " << i;
            EXPECT_EQ(log.height[i], i < 5 ? 1 : 2) << "pass " << i;
        }
    }
}

// The constructor itself has to throw, before a frame is rendered. The message gives the scene's
// name, the index of the failing filter (1, counted from 0) and the servers the module does have.
TEST(Render, UnknownServerNamesItAndTheModulesServers) {
    const standin::Scene scene = standin::Scene::parse(
        R"({"filters": [{"server": "ProbeFilter"}, {"server": "Nope"}]})", "s.json");
    standin::Services services;
    try {
        standin::Renderer r(scene, standin::Module::open(hudtest::probe_module("probe_ok")), services);
        FAIL();
    } catch (const standin::SceneError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("scene s.json: filters[1].server"), std::string::npos) << what;
        EXPECT_NE(what.find("no image filter \"Nope\""), std::string::npos) << what;
        EXPECT_NE(what.find("ImageFilterHandler \"ProbeFilter\""), std::string::npos) << what;
    }
    // After the failed construction the services hold no pointer to scene items.
    EXPECT_EQ(services.items(), nullptr);
}

TEST(Render, ModuleErrorStopsTheRenderAfterTheFramesBefore) {
    const standin::Scene scene = standin::Scene::parse(
        hudtest::HudScene().frames(10, 20).size(1, 1).server("ProbeFilter").text(), "s.json");
    standin::Services services;
    standin::Renderer r(scene, standin::Module::open(hudtest::probe_module("probe_ok")), services);
    standin::BackgroundSource bg(scene);
    Collect sink;
    try {
        r.render({10, 20}, bg, sink);
        FAIL();
    } catch (const standin::RenderError &e) {
        EXPECT_STREQ(e.what(), "frame 13: the module reported an error: Probe failure. Frame 13.");
    }
    // Frames 10, 11 and 12 reached the sink; frame 13, whose pass failed, did not.
    EXPECT_EQ(sink.frames.size(), 3u);
    ASSERT_EQ(services.messages().size(), 1u);
}

// The horizon asks for its item's rotation: an item the scene lacks is
// answered with zeros and warned about once.
TEST(Render, ItemsTheSceneLacksAreWarnedAboutOnce) {
    // The settings are saved from a real instance in a block of its own, so that the HUD is gone
    // before the renderer opens the module.
    std::string settings;
    {
        hudtest::Hud hud;
        hud.inst().hz_item = 999;
        settings = hud.save();
    }
    // The saved settings go between the JSON quotes unescaped, so they must hold no quote,
    // backslash or line break.
    const std::string text = R"({"frames": [0, 3], "size": [32, 24],
        "items": [{"name": "Jet", "type": "object"}],
        "filters": [{"server": "Ovra_HUDBETA", "settings": ")" + settings + R"("}]})";
    const standin::Scene scene = standin::Scene::parse(text, "s.json");
    standin::Services services;
    standin::Renderer r(scene, standin::Module::open(hudtest::module_path()), services);
    std::vector<LWItemID> warned;
    r.on_unknown_item([&](LWItemID id) { warned.push_back(id); });
    standin::BackgroundSource bg(scene);
    Collect sink;
    r.render({0, 3}, bg, sink);
    EXPECT_EQ(warned, std::vector<LWItemID>{999});
    // The callback ran once, but the count goes up with every request: one for each of frames 0 to
    // 3. A range that starts at 0 has no preroll to add to it.
    EXPECT_EQ(services.unknown_items().at(999), 4);
}

}  // namespace
