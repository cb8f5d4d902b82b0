// `hud import` end to end: a Blender export of a banking camera with three
// targets, imported with one command, renders the horizon and radar of the
// same scene typed by hand, pixel for pixel; so does the scene that names
// the export as its items. Re-imports keep the HUD linked, and bad input
// writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "standin/frames/image_io.h"
#include "standin/scene/scene.h"
#include "support/gltf_fixtures.h"
#include "support/hud.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

std::string shot(const std::string &name) { return hudtest::blender_fixture(name); }

LWItemID id_of(const standin::Scene &scene, const std::string &name) {
    const int i = scene.index_of(name);
    return i >= 0 ? scene.items[i].id : 0;
}

// A HUD with only the horizon (a cross) on the camera and the radar on the
// three targets.
std::string horizon_and_radar(const standin::Scene &imported) {
    hudtest::Hud hud;
    ovra::hudinst &h = hud.inst();
    h.hz_item = static_cast<int>(id_of(imported, "Cockpit"));
    h.hz_type = 1;
    h.hz_width = 120;
    h.hz_height = 80;
    h.radar_on = 1;
    h.radar_cx = 60;
    h.radar_cy = 180;
    h.radar_r = 40;
    h.radar_sa = 6;
    h.radar_tl = 10;
    h.radar_axis = 0;
    h.radar_dot = 3;
    h.radar_range = 10;
    const char *targets[] = {"Target1", "Target2", "Target3"};
    for (int i = 0; i < 3; ++i) h.radar_item[i] = static_cast<int>(id_of(imported, targets[i]));
    return hud.save();
}

std::string filters(const std::string &settings) {
    return R"("filters": [{"server": "Ovra_HUDBETA", "settings": ")" + settings + R"("}])";
}

// The Blender shot as a user would type it (make_blender_fixtures.py has
// it in Blender's axes): Blender's Y ahead is Z here, its Z up is Y, and its
// roll to the right is a negative bank.
std::string typed_by_hand(const standin::Scene &imported, const std::string &settings) {
    const auto id = [&](const char *name) { return std::to_string(id_of(imported, name)); };
    return R"({"fps": 30, "frames": [0, 60], "size": [320, 240], "items": [
      {"name": "Cockpit", "type": "camera", "id": )" + id("Cockpit") + R"(,
       "position": [[0, [0, 100, 0.5]], [60, [0, 100, 60.5]]],
       "rotation": [[0, [0, 0, -10.25]], [60, [0, 0, -40.25]]]},
      {"name": "Target1", "type": "object", "id": )" + id("Target1") + R"(, "position": [25, 95, 300]},
      {"name": "Target2", "type": "object", "id": )" + id("Target2") + R"(, "position": [-45, 100, 150]},
      {"name": "Target3", "type": "object", "id": )" + id("Target3") + R"(,
       "position": [[0, [5.5, 105, 250]], [60, [65.5, 105, 250]]]},
      {"name": "Sun", "type": "light", "id": )" + id("Sun") + R"(}], )" + filters(settings) + "}";
}

void render(const std::string &scene, const std::string &out) {
    const hudtest::RunResult r = hudtest::run_hud({"render", scene, "-o", out + "/%04d.png", "--jobs", "3", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
}

standin::Frame frame(const std::string &folder, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "/%04d.png", n);
    return standin::read_image(folder + name);
}

TEST(ImportCommand, BlenderShotRendersAsTheSceneTypedByHand) {
    hudtest::TempDir dir;
    // The HUD's settings go into the scene first; the import keeps them.
    const std::string imported = dir.file("imported.json");
    hudtest::RunResult r = hudtest::run_hud({"import", shot("shot.glb"), "-o", imported, "--size", "320x240"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string settings = horizon_and_radar(standin::Scene::load(imported));
    dir.write("imported.json", "{" + filters(settings) + "}");
    r = hudtest::run_hud({"import", shot("shot.glb"), "-o", imported, "--size", "320x240"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote " + imported + ": 1 camera, 1 light, 3 objects, frames 0-60 at 30 fps; kept its filters"),
              std::string::npos)
        << r.out;

    const standin::Scene scene = standin::Scene::load(imported);
    const std::string by_hand = dir.write("by_hand.json", typed_by_hand(scene, settings));
    std::filesystem::copy(shot("shot.glb"), dir.file("shot.glb"));
    const std::string live = dir.write("live.json", R"({"size": [320, 240], "items": {"import": "shot.glb"}, )" +
                                                        filters(settings) + "}");
    render(imported, dir.file("imported"));
    render(by_hand, dir.file("by_hand"));
    render(live, dir.file("live"));
    for (int n = 0; n <= 60; ++n) {
        const standin::Frame expected = frame(dir.file("by_hand"), n);
        EXPECT_EQ(frame(dir.file("imported"), n), expected) << "frame " << n;
        EXPECT_EQ(frame(dir.file("live"), n), expected) << "frame " << n;
    }
    // Not equal by being empty: the horizon turns, and the three targets in
    // front of the camera are dots of 3 x 3 above the scope's centre (60, 180).
    const standin::Frame first = frame(dir.file("by_hand"), 0), last = frame(dir.file("by_hand"), 60);
    EXPECT_NE(first, last);
    int dots = 0;
    for (int y = 180 - 40; y < 180; ++y)
        for (int x = 20; x <= 100; ++x) dots += first.pixel(x, y)[1] == 255;
    EXPECT_EQ(dots, 27);
}

// The editor's item lists offer the imported items by name; a new export
// with the nodes in another order, imported over the scene, keeps the HUD
// and what it names.
TEST(ImportCommand, HudEditedAgainstTheSceneStaysLinkedAfterAReimport) {
    hudtest::TempDir dir;
    const std::string scene = dir.file("shot.json");
    ASSERT_EQ(hudtest::run_hud({"import", shot("shot.glb"), "-o", scene}).status, 0);
    const std::string script = dir.write("radar.txt", "pick \"Animated Items :\" Radar\nset \"Activate Radar\" on\n"
                                                      "set \"Scan 1:\" Target2\nok\nok\n");
    hudtest::RunResult r = hudtest::run_hud({"edit", scene, "--script", script});
    ASSERT_EQ(r.status, 0) << r.err;
    const LWItemID target2 = id_of(standin::Scene::load(scene), "Target2");
    EXPECT_NE(r.out.find("radar_item[0]: 0 -> " + std::to_string(target2)), std::string::npos) << r.out;
    const std::string settings = *standin::Scene::load(scene).filters.at(0).settings;

    std::filesystem::copy_file(shot("shot.bin"), dir.file("shot.bin"));
    dir.write("shot.gltf",
              hudtest::with_nodes_reversed(nlohmann::json::parse(hudtest::TempDir::read(shot("shot.gltf")))).dump());
    r = hudtest::run_hud({"import", dir.file("shot.gltf"), "-o", scene});
    ASSERT_EQ(r.status, 0) << r.err;
    const standin::Scene again = standin::Scene::load(scene);
    EXPECT_EQ(again.items[0].name, "Sun");
    EXPECT_EQ(id_of(again, "Target2"), target2);
    EXPECT_EQ(*again.filters.at(0).settings, settings);
}

TEST(ImportCommand, CsvWithOptionsAndRefusals) {
    hudtest::TempDir dir;
    dir.write("jet.csv", "time,x,z,bank\n0,0,0,0\n1,10,100,1.5707963267948966\n");
    const std::string scene = dir.file("out/jet.json");
    std::filesystem::create_directories(dir.file("out"));
    hudtest::RunResult r = hudtest::run_hud({"import", dir.file("jet.csv"), "-o", scene, "--fps", "10", "--radians",
                                             "--distance-scale", "0.5", "--frames", "2-8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const standin::Scene s = standin::Scene::load(scene);
    EXPECT_EQ(s.fps, 10);
    EXPECT_EQ(s.first_frame, 2);
    EXPECT_EQ(s.last_frame, 8);
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].position.at(5), (standin::Vec3{2.5, 0, 25}));
    EXPECT_NEAR(s.items[0].rotation.at(10)[2], 90, 1e-12);

    // An existing file that is not a scene is left as it was.
    const std::string notes = dir.write("notes.json", "my notes, not a scene\n");
    r = hudtest::run_hud({"import", dir.file("jet.csv"), "-o", notes});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is there already and hud import keeps its background and filters"), std::string::npos) << r.err;
    EXPECT_EQ(hudtest::TempDir::read(notes), "my notes, not a scene\n");
    // A folder that is not there: nothing to write into.
    r = hudtest::run_hud({"import", dir.file("jet.csv"), "-o", dir.file("missing/jet.json")});
    EXPECT_EQ(r.status, 1) << r.err;
    // Bad values of the options.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"--frames", "9-2"}, {"--size", "0x10"},
                                                  {"--fps", "0"}, {"--distance-scale", "-1"}}) {
        std::vector<std::string> args = {"import", dir.file("jet.csv"), "-o", dir.file("bad.json")};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(hudtest::run_hud(args).status, 2) << bad[0];
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.json"))) << bad[0];
    }
}

}  // namespace
