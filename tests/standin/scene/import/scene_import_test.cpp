// Import sources in a scene file: the items of a glTF file or CSV table read
// with the scene, so that a new export is picked up; mixed with items written
// out; identifiers that stay with the names when the export changes order;
// and the errors, named by the scene's line and field.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "standin/scene/scene.h"
#include "support/gltf_fixtures.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using json = nlohmann::json;
using standin::Scene;

using hudtest::blender_fixture;

// shot.gltf and shot.bin copied into the folder, the nodes listed in reverse
// order (every index into them turned round) when `reversed`, and Target1
// moved to `target1` (glTF axes).
void write_shot(const hudtest::TempDir &dir, bool reversed, const std::vector<double> &target1) {
    std::filesystem::copy_file(blender_fixture("shot.bin"), dir.file("shot.bin"),
                               std::filesystem::copy_options::overwrite_existing);
    json doc = json::parse(hudtest::TempDir::read(blender_fixture("shot.gltf")));
    for (json &node : doc["nodes"])
        if (node["name"] == "Target1") node["translation"] = target1;
    dir.write("shot.gltf", (reversed ? hudtest::with_nodes_reversed(doc) : doc).dump(1));
}

TEST(SceneImport, ItemsComeFromTheFileEachTimeTheSceneIsRead) {
    hudtest::TempDir dir;
    write_shot(dir, false, {25, 95, -300});
    const std::string scene = dir.write("scene.json", R"({"fps": 24, "items": {"import": "shot.gltf"}})");
    Scene s = Scene::load(scene);
    // No frames given: those the motion covers, 2 s at 24 fps.
    EXPECT_EQ(s.first_frame, 0);
    EXPECT_EQ(s.last_frame, 48);
    ASSERT_EQ(s.items.size(), 5u);
    EXPECT_EQ(s.items[1].name, "Target1");
    EXPECT_EQ(s.items[1].position.at(0), (standin::Vec3{25, 95, 300}));
    const LWItemID camera = s.first(LWI_CAMERA);
    const LWItemID target = s.items[1].id;

    // A new export, its nodes in another order and a target moved: read
    // again, the scene has it, and every name keeps its identifier.
    write_shot(dir, true, {35, 95, -310});
    s = Scene::load(scene);
    EXPECT_EQ(s.items[0].name, "Sun");
    EXPECT_EQ(s.items[s.index_of("Target1")].position.at(0), (standin::Vec3{35, 95, 310}));
    EXPECT_EQ(s.first(LWI_CAMERA), camera);
    EXPECT_EQ(s.items[s.index_of("Target1")].id, target);

    // hud items lists them.
    const hudtest::RunResult r = hudtest::run_hud({"items", scene});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto line_of = [&](LWItemID id) {
        const std::size_t at = r.out.find("\n" + std::to_string(id) + " ");
        return at == std::string::npos ? std::string() : r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(line_of(target).find(" object  Target1"), std::string::npos) << r.out;
    EXPECT_NE(line_of(camera).find(" camera  Cockpit"), std::string::npos) << r.out;
}

TEST(SceneImport, MixedWithItemsWrittenOut) {
    hudtest::TempDir dir;
    dir.write("flight.csv", "time,x,y,z,bank\n0,0,100,0,0\n2,0,100,200,30\n");
    const Scene s = Scene::parse(R"({"frames": [0, 30], "items": [
        {"name": "Tower", "type": "object", "position": [0, 0, 500]},
        {"import": "flight.csv"},
        {"name": "Cockpit", "type": "camera", "parent": "flight", "position": [0, 1, 2]}]})",
                                 dir.file("scene.json"));
    ASSERT_EQ(s.items.size(), 3u);
    EXPECT_EQ(s.items[1].name, "flight");
    EXPECT_EQ(s.items[2].parent, 1);
    // Written-out items count their own places only.
    EXPECT_EQ(s.items[0].id, standin::default_item_id(LWI_OBJECT, 1));
    EXPECT_EQ(s.items[2].id, standin::default_item_id(LWI_CAMERA, 1));
    EXPECT_EQ(s.last_frame, 30);    // as given
    double at[3];
    s.param(s.items[2].id, LWIP_W_POSITION, 0.5, at);    // frame 15 of 60 between the rows
    EXPECT_NEAR(at[2], 50 + 2, 1e-9);
    EXPECT_NEAR(s.camera_bank(1.0), 15, 1e-12);
}

TEST(SceneImport, ErrorsNameTheScenesLineAndField) {
    hudtest::TempDir dir;
    dir.write("flight.csv", "time,x\n0,1\n1,oops\n");
    dir.write("good.csv", "time,x\n0,1\n");
    const struct {
        const char *items;
        std::string message;
    } cases[] = {
        {R"({"import": "shot.glb", "animaton": "A"})", "scene.json:2: items.animaton: unknown field \"animaton\""},
        {R"([{"import": "missing.glb"}])", "scene.json:2: items[0].import: glTF file " + dir.file("missing.glb") +
                                               ": cannot open it: No such file or directory"},
        {R"([{"import": "flight.csv"}])", "scene.json:2: items[0].import: " + dir.file("flight.csv") +
                                              ":3:3: column \"x\": \"oops\" is not a number"},
        {R"([{"import": "good.csv", "distance_scale": 0}])", "items[0].distance_scale: distance_scale 0 must be above 0"},
        {R"([{"import": "good.csv", "radians": 1}])", "items[0].radians: expected true or false, got 1"},
        {R"([{"name": "good", "type": "object"}, {"import": "good.csv"}])",
         "items[1].import: good.csv has an item \"good\", the name of item 0 of the scene; rename one of them"},
        {R"([{"import": "good.csv"}, {"name": "good", "type": "light"}])",
         "items[1]: item \"good\" has the name or identifier of the imported item \"good\""},
        {R"(17)", "items: expected a list of items, or {\"import\": FILE}"},
        {R"([{"import": "good.csv", "animation": "Take 1"}])", "good.csv: a CSV table has no animations to choose"},
    };
    for (const auto &c : cases) {
        const std::string scene = dir.write("scene.json", std::string("{\n\"items\": ") + c.items + "}");
        try {
            Scene::load(scene);
            ADD_FAILURE() << "no error for " << c.items;
        } catch (const standin::SceneError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
