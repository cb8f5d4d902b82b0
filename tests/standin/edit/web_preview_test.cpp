// The web editor's preview: a frame rendered through the loaded module from a
// copy of the edited record, with the blinkers as a sequential render leaves
// them at that frame, and the edited record itself left alone.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/hudinst.h"
#include "standin/edit/web_edit.h"
#include "standin/scene/background.h"
#include "standin/scene/scene.h"
#include "support/paths.h"

namespace {

const char *kScene = R"({
  "fps": 10, "frames": [0, 9], "size": [320, 240],
  "background": {"color": [10, 20, 30, 255]},
  "items": [{"name": "Jet", "type": "object"}],
  "filters": [{"server": "Ovra_HUDBETA"}]
})";

TEST(WebPreview, BlinkersStandAsInASequentialRenderAndTheEditedRecordIsUntouched) {
    const standin::Scene scene = standin::Scene::parse(kScene, "/nonexistent/scene.json");
    standin::Services services;
    services.set_items(&scene);
    auto module = standin::Module::open(hudtest::module_path());
    standin::Filter edited(module, services, "Ovra_HUDBETA");
    auto &rec = *static_cast<ovra::hudinst *>(edited.instance());
    // A blinker that turns on every third frame, from frame 0: drawn at
    // 0-2, off at 3-5, drawn at 6-8, off at 9.
    rec.blink_on[0] = 1;
    rec.blink[0][0] = 100;
    rec.blink[0][1] = 100;
    rec.blink[0][2] = 20;
    rec.blink[0][3] = 3;
    rec.blink_rgb[0][0] = 255;
    rec.blink_rgb[0][1] = 255;
    rec.blink_rgb[0][2] = 0;
    ovra::hudinst before;
    std::memcpy(&before, &rec, sizeof rec);

    const standin::WebEditTarget target{scene, services, module, edited, 0};
    standin::BackgroundSource background(scene);
    const standin::Frame plain = background.frame(0);

    bool drawn[10] = {};
    for (int f = 0; f <= 9; ++f) {
        const standin::Frame preview = standin::render_preview(target, f);
        // The same frame of a render of every frame from the first, at full size.
        standin::Filter sequential(module, services, "Ovra_HUDBETA");
        edited.copy_to(sequential);
        standin::Frame out;
        for (int n = 0; n <= f; ++n) sequential.process(background.frame(n), out, n, scene.time_of(n));
        EXPECT_EQ(preview, out) << "frame " << f;
        drawn[f] = !(preview == plain);
    }
    const bool expected[10] = {true, true, true, false, false, false, true, true, true, false};
    for (int f = 0; f <= 9; ++f) EXPECT_EQ(drawn[f], expected[f]) << "frame " << f;
    EXPECT_EQ(std::memcmp(&before, &rec, sizeof rec), 0);
}

TEST(WebPreview, OptionsOutsideTheSceneAreRefusedWithTheRange) {
    const standin::Scene scene = standin::Scene::parse(kScene, "/nonexistent/scene.json");
    standin::WebEditOptions o;
    EXPECT_EQ(standin::check_web_options(o, scene), "");
    o.frame = 9;
    EXPECT_EQ(standin::check_web_options(o, scene), "");
    o.frame = 10;
    EXPECT_EQ(standin::check_web_options(o, scene),
              "--frame 10: the scene's frames are 0 to 9; choose one of them");
    o.frame = -1;
    EXPECT_NE(standin::check_web_options(o, scene), "");
    o.frame.reset();
    o.port = 70000;
    EXPECT_NE(standin::check_web_options(o, scene).find("--port 70000"), std::string::npos);
}

}  // namespace
