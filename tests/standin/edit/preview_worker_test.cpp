// The live preview's worker: the edit so far played on a fresh instance,
// every panel left open closed with OK, the frame rendered by the module.
// Each preview is checked against what `hud edit --script` with the OKs
// written out, then `hud render`, make of the same scene.
#include <gtest/gtest.h>

#include "standin/edit/preview_worker.h"
#include "standin/frames/image_io.h"
#include "standin/scene/background.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using standin::Frame;

// Ten frames at the module's default base size (a unit a pixel).
const char *kScene = R"({
  "fps": 10, "frames": [0, 9], "size": [320, 240],
  "background": {"color": [10, 20, 30, 255]},
  "items": [{"name": "Jet", "type": "object", "rotation": [0, 0, 20]}],
  "filters": [{"server": "Ovra_HUDBETA"}]
})";

struct Case {
    const char *name;
    std::string live;       // the edit so far, panels left open
    std::string closing;    // what closes them with OK
    int frame;
};

// The frame as a render of the scene gives it after the edit with every
// panel closed by OK.
Frame rendered_after(const hudtest::TempDir &dir, const Case &c, const std::string &extra_option = "") {
    const std::string scene = dir.write(std::string(c.name) + ".json", kScene);
    const std::string script = dir.write(std::string(c.name) + ".script", c.live + c.closing);
    const hudtest::RunResult edit = hudtest::run_hud({"edit", scene, "--script", script});
    EXPECT_EQ(edit.status, 0) << edit.err;
    std::vector<std::string> args{"render", scene, "-o", dir.file(std::string(c.name) + ".%d.png"), "--frames",
                                  std::to_string(c.frame), "--jobs", "1"};
    if (!extra_option.empty()) args.insert(args.end(), {"--outline", extra_option});
    const hudtest::RunResult render = hudtest::run_hud(args);
    EXPECT_EQ(render.status, 0) << render.err;
    return standin::read_image(dir.file(std::string(c.name) + "." + std::to_string(c.frame) + ".png"));
}

TEST(LivePreview, ShowsTheFrameAsIfEveryOpenPanelWereClosedWithOk) {
    hudtest::TempDir dir;
    const standin::Scene scene = standin::Scene::parse(kScene, dir.file("scene.json"));
    const auto module = standin::Module::open(hudtest::module_path());
    const Frame background = standin::BackgroundSource(scene).frame(0);
    const std::string box = "pick \"Static Items :\" \"  Boxes  \"\nset \"Box 1\" on\nset \"X :\" 40\nset \"Y :\" 40\n"
                            "set \"H :\" 30\nset \"W :\" 60\nset \"Boxes RGB :\" 255 0 0\n";
    const std::string blinker = "pick \"Animated Items :\" Blinkers\nset \"Blinker 1\" on\nset \"X :\" 100\n"
                                "set \"Y :\" 100\nset \"S :\" 20\nset \"Blink Rate :\" 3\n";
    // A HUD file holding a box, saved by an edit that is then cancelled.
    const std::string hud_file = dir.file("box.hud");
    const std::string saver = dir.write("saver.json", kScene);
    ASSERT_EQ(hudtest::run_hud({"edit", saver, "--script",
                                dir.write("save.script", box + "ok\nfile \"Save HUD\" \"" + hud_file + "\"\ncancel\n")})
                  .status,
              0);
    const Case cases[] = {
        // Values on the main panel, which waits for its own OK.
        {"main", "set \"Horizon Control :\" Jet\nset \"Horizon Height :\" 45\npick \"Pixel Expand :\" \" 3x3 \"\n"
                 "pick \"Base Size :\" \" Medium \"\n",
         "ok\n", 0},
        // An item panel open over it, its values typed.
        {"item", box, "ok\nok\n", 0},
        // An item panel accepted, a second one open; the main panel's base
        // size changed before.
        {"two", "pick \"Base Size :\" \" Superlow \"\n" + box + "ok\n" + blinker, "ok\nok\n", 0},
        // Load HUD counts at once, before the main panel's OK.
        {"loaded", "file \"Load HUD\" \"" + hud_file + "\"\n", "ok\n", 0},
        // A cancelled item panel shows nothing of its values.
        {"cancelled", box + "cancel\n" + blinker, "ok\nok\n", 0},
        // The blinker as a render from the first frame leaves it: shown on
        // 0-2, hidden on 3-5, shown on 6-8.
        {"blink shown", box + "ok\n" + blinker, "ok\nok\n", 7},
        {"blink hidden", box + "ok\n" + blinker, "ok\nok\n", 4},
    };
    for (const Case &c : cases) {
        standin::PreviewRequest request;
        request.frame = c.frame;
        request.script = c.live;
        const Frame preview = standin::render_live_preview(scene, 0, module, request);
        EXPECT_TRUE(preview == rendered_after(dir, c)) << c.name;
        EXPECT_FALSE(preview == background) << c.name;
    }
    // The outline as `hud render --outline` draws it.
    standin::PreviewRequest outlined;
    outlined.script = box;
    outlined.outline = standin::Outline{2, {0, 0, 0, 153}};
    EXPECT_TRUE(standin::render_live_preview(scene, 0, module, outlined) ==
                rendered_after(dir, {"outlined", box, "ok\nok\n", 0}, "2"));
}

// A long edit is replayed from the settings an earlier preview came to at
// a point where the main panel alone was open, plus what came after: the
// same frame and the same settings as the whole edit replayed.
TEST(LivePreview, AReplayFromSettingsTakenAtRestEqualsTheWholeEdit) {
    hudtest::TempDir dir;
    const standin::Scene scene = standin::Scene::parse(kScene, dir.file("scene.json"));
    const auto module = standin::Module::open(hudtest::module_path());
    const std::string box = "pick \"Static Items :\" \"  Boxes  \"\nset \"Box 1\" on\nset \"X :\" 40\nset \"Y :\" 40\n"
                            "set \"H :\" 30\nset \"W :\" 60\nok\n";
    const std::string moved = "pick \"Static Items :\" \"  Boxes  \"\nset \"X :\" 90\nok\n";
    const std::string blinker = "pick \"Animated Items :\" Blinkers\nset \"Blinker 1\" on\nset \"X :\" 100\n"
                                "set \"Y :\" 100\nset \"S :\" 20\n";
    const std::string main = "set \"Horizon Control :\" Jet\nset \"Horizon Height :\" 45\npick \"Base Size :\" \" Medium \"\n";
    struct Split {
        const char *name;
        std::string before, after;     // `before` ends with the main panel alone open
    } splits[] = {
        {"main values kept", main + box, blinker},
        {"item panel again", box, moved + blinker},
        {"nothing after", main + box, ""},
        {"main values after", box, main},
        {"cancelled after", box, "pick \"Static Items :\" \"  Boxes  \"\nset \"X :\" 5\ncancel\n"},
    };
    for (const Split &c : splits) {
        standin::PreviewRequest whole;
        whole.frame = 4;
        whole.script = c.before + c.after;
        std::string whole_settings;
        const Frame expected = standin::render_live_preview(scene, 0, module, whole, &whole_settings);

        standin::PreviewRequest first;
        first.script = c.before;
        std::string rest;
        standin::render_live_preview(scene, 0, module, first, &rest);
        standin::PreviewRequest second;
        second.frame = 4;
        second.base = rest;
        second.script = c.after;
        std::string second_settings;
        EXPECT_TRUE(standin::render_live_preview(scene, 0, module, second, &second_settings) == expected) << c.name;
        EXPECT_EQ(second_settings, whole_settings) << c.name;
    }
}

TEST(LivePreview, AScriptThatDoesNotFitOrAFrameOutsideTheSceneIsAnError) {
    const standin::Scene scene = standin::Scene::parse(kScene, "/nonexistent/scene.json");
    const auto module = standin::Module::open(hudtest::module_path());
    standin::PreviewRequest request;
    request.script = "set \"Box 1\" on\n";
    try {
        standin::render_live_preview(scene, 0, module, request);
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        EXPECT_NE(std::string(e.what()).find("the edit so far:1: no control labelled \"Box 1\""), std::string::npos)
            << e.what();
    }
    request.script.clear();
    request.frame = 10;
    EXPECT_THROW(standin::render_live_preview(scene, 0, module, request), std::runtime_error);
}

}  // namespace
