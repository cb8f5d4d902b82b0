// The static HUD scene (examples/static.json), rendered through the loaded
// module: four filters of different base sizes and expansions with every
// static element and blinker switched on, frame by frame against the golden
// frames in tests/data/static/. HUD_UPDATE_GOLDENS=1 rewrites the goldens
// (look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "standin/frames/image_io.h"
#include "standin/host/filter.h"
#include "standin/host/frame.h"
#include "standin/scene/background.h"
#include "standin/scene/scene.h"
#include "static_goldens.h"
#include "support/hud.h"

namespace {

using hudtest::differences;
using hudtest::golden_path;

TEST(StaticScene, FramesMatchTheGoldens) {
    const auto scene = standin::Scene::load(hudtest::source_dir() + "/examples/static.json");
    ASSERT_EQ(scene.filters.size(), 4u);
    hudtest::Hud hud;
    ASSERT_TRUE(hud.ok());
    std::vector<LWInstance> filters{hud.handle()};
    while (filters.size() < scene.filters.size()) filters.push_back(hud.create());
    for (std::size_t k = 0; k < filters.size(); ++k) {
        ASSERT_TRUE(filters[k]);
        ASSERT_TRUE(scene.filters[k].settings);
        hud.load(filters[k], *scene.filters[k].settings);
        // The line is the module's own form of the settings.
        EXPECT_EQ(standin::stored_settings(hud.save_raw(filters[k])), *scene.filters[k].settings);
    }
    const bool update = std::getenv("HUD_UPDATE_GOLDENS") != nullptr;
    if (update) std::filesystem::create_directories(hudtest::data_dir() + "/static");
    standin::BackgroundSource background(scene);
    for (int f = scene.first_frame; f <= scene.last_frame; ++f) {
        standin::Frame frame = background.frame(f);
        for (const LWInstance filter : filters) {
            standin::Frame output;
            standin::run_pass(hud.table(), filter, frame, output, f, scene.time_of(f));
            frame = output;
        }
        if (update) {
            standin::write_image(golden_path(f), frame);
            continue;
        }
        const standin::Frame golden = standin::read_image(golden_path(f));
        EXPECT_EQ(differences(frame, golden), "") << "frame " << f;
    }
}

}  // namespace
