// glTF files imported: the hand-made fixtures for each interpolation and for
// a node matrix, checked against values worked out by hand at chosen frames,
// and Blender's exports of one shot in its three forms.
#include <gtest/gtest.h>

#include <cmath>

#include "standin/scene/import/import_source.h"
#include "standin/scene/scene.h"

namespace {

using standin::Item;
using standin::Vec3;

std::string fixture(const std::string &name) { return std::string(HUD_TEST_DATA_DIR) + "/import/" + name; }

std::vector<Item> import(const std::string &name, int first, int last, double fps = 30) {
    return standin::read_import(fixture(name), {})->items(fps, first, last);
}

const Item &named(const std::vector<Item> &items, const std::string &name) {
    for (const Item &item : items)
        if (item.name == name) return item;
    throw std::runtime_error("no item " + name);
}

void expect_near(const Vec3 &got, const Vec3 &expected, double tolerance, const std::string &what) {
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], expected[k], tolerance) << what << " [" << k << "]";
}

TEST(GltfImport, LinearMovesTurnsAndScales) {
    // Over 1 s: translation (0, 0, 0) to (30, 60, -90), 0 to 90 degrees
    // about glTF's +Y (a turn to the left), scale (1, 1, 1) to (2, 4, 1).
    const auto items = import("linear.gltf", 0, 30);
    const Item &probe = named(items, "Probe");
    EXPECT_EQ(probe.type, LWI_CAMERA);
    ASSERT_EQ(probe.position.keys.size(), 31u);
    // Frame 10 is t = 1/3: a third of the way, Z reflected.
    expect_near(probe.position.at(10), {10, 20, 30}, 1e-5, "position");
    expect_near(probe.rotation.at(10), {-30, 0, 0}, 1e-4, "rotation");
    expect_near(probe.scale.at(15), {1.5, 2.5, 1}, 1e-6, "scale");
    expect_near(probe.rotation.at(30), {-90, 0, 0}, 1e-4, "rotation at the end");
    // Two nodes of one name: the second is made unique, both keep their places.
    expect_near(named(items, "Target").position.at(0), {5, 0, 20}, 0, "Target");
    expect_near(named(items, "Target.2").position.at(0), {-5, 0, 20}, 0, "Target.2");
    EXPECT_EQ(named(items, "Target").type, LWI_OBJECT);
    EXPECT_TRUE(named(items, "Target").position.keys.empty());
}

TEST(GltfImport, StepHoldsEachKeyUntilTheNext) {
    // Keys at 0, 0.5 and 1 s: x 1, 2, 3; at 0.5 s a bank of 60 degrees.
    const Item probe = import("step.gltf", 0, 40)[0];
    const struct {
        int frame;
        double x, bank;
    } cases[] = {{0, 1, 0}, {14, 1, 0}, {15, 2, 60}, {29, 2, 60}, {30, 3, 60}, {40, 3, 60}};
    for (const auto &c : cases) {
        EXPECT_NEAR(probe.position.at(c.frame)[0], c.x, 1e-12) << c.frame;
        EXPECT_NEAR(probe.rotation.at(c.frame)[2], c.bank, 1e-4) << c.frame;
    }
}

TEST(GltfImport, CubicSplineFollowsItsTangents) {
    // x: value 0 with out-tangent 30 at 0 s, value 10 with in-tangent 0 at 1 s.
    // Rotation: identity to 90 degrees about Z, tangents 0.
    const Item probe = import("cubicspline.gltf", 0, 30)[0];
    // u = 1/2: 30/8 + 10/2 = 8.75. u = 1/3: (4/27) 30 + (7/27) 10 = 190/27.
    EXPECT_NEAR(probe.position.at(15)[0], 8.75, 1e-5);
    EXPECT_NEAR(probe.position.at(10)[0], 190.0 / 27, 1e-5);
    EXPECT_NEAR(probe.position.at(30)[0], 10, 1e-6);
    // u = 1/2: the two quaternions' mean, normalized: 45 degrees.
    EXPECT_NEAR(probe.rotation.at(15)[2], 45, 1e-4);
    EXPECT_NEAR(probe.rotation.at(0)[2], 0, 1e-9);
}

TEST(GltfImport, NodeMatrixDecomposedAndHierarchyKept) {
    // Rig: T(1, 2, 3) x Rz(90) x S(2, 3, 4), listed after its child Lens at
    // (1, 0, 0); Unused has nothing below it.
    const auto items = import("matrix.gltf", 0, 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "Lens");
    EXPECT_EQ(items[1].name, "Rig");
    EXPECT_EQ(items[1].type, LWI_OBJECT);
    EXPECT_EQ(items[0].parent, 1);
    expect_near(items[1].position.constant, {1, 2, -3}, 1e-12, "rig position");
    expect_near(items[1].rotation.constant, {0, 0, 90}, 1e-9, "rig rotation");
    expect_near(items[1].scale.constant, {2, 3, 4}, 1e-12, "rig scale");
    // The lens in the world: (1, 2, 3) + Rz(90) S (1, 0, 0) = (1, 4, 3) in glTF.
    standin::Scene scene;
    scene.items = items;
    expect_near(scene.world(0, 0).translation(), {1, 4, -3}, 1e-12, "lens in the world");
}

TEST(GltfImport, BlenderShotInEachForm) {
    for (const std::string form : {"shot.glb", "shot.gltf", "shot_embedded.gltf"}) {
        const std::unique_ptr<standin::ImportedSource> source = standin::read_import(fixture("blender/" + form), {});
        // Two animations played together over 2 s.
        EXPECT_EQ(source->frames(30), (std::pair{0, 60})) << form;
        EXPECT_EQ(source->frames(24), (std::pair{0, 48})) << form;
        const auto items = source->items(30, 0, 60);
        ASSERT_EQ(items.size(), 5u) << form;
        const Item &cam = named(items, "Cockpit");
        EXPECT_EQ(cam.type, LWI_CAMERA);
        // Blender's +Y ahead is the host's +Z; its roll to the right is a
        // negative bank.
        expect_near(cam.position.at(0), {0, 100, 0.5}, 1e-5, form + " camera at 0");
        expect_near(cam.position.at(30), {0, 100, 30.5}, 1e-4, form + " camera at 30");
        expect_near(cam.rotation.at(0), {0, 0, -10.25}, 1e-4, form + " camera turn at 0");
        expect_near(cam.rotation.at(60), {0, 0, -40.25}, 1e-4, form + " camera turn at 60");
        expect_near(cam.rotation.at(15), {0, 0, -17.75}, 1e-4, form + " camera turn at 15");
        expect_near(named(items, "Target1").position.at(0), {25, 95, 300}, 0, form + " Target1");
        expect_near(named(items, "Target3").position.at(45), {50.5, 105, 250}, 1e-4, form + " Target3");
        // The sun points straight down: pitch 90, nose down.
        const Item &sun = named(items, "Sun");
        EXPECT_EQ(sun.type, LWI_LIGHT);
        EXPECT_NEAR(sun.rotation.constant[1], 90, 1e-4) << form;
    }
}

TEST(GltfImport, IdentifiersFollowNamesNotOrder) {
    const auto shot = import("blender/shot.glb", 0, 0);
    const auto linear = import("linear.gltf", 0, 0);
    std::set<LWItemID> ids;
    EXPECT_EQ(named(shot, "Cockpit").id, standin::imported_item_id(LWI_CAMERA, "Cockpit", ids));
    EXPECT_EQ(named(shot, "Target2").id, standin::imported_item_id(LWI_OBJECT, "Target2", ids));
    EXPECT_EQ(named(shot, "Cockpit").id >> 28, 3u);     // a camera's type code + 1
    EXPECT_NE(named(linear, "Target").id, named(linear, "Target.2").id);
}

// Names made unique in the order they come, also where a node's own name
// looks like a suffix another node gets, and for many nodes of one name.
TEST(GltfImport, UniqueNamesTakeTheFirstFreeSuffix) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"A", "A", "A"}, {"A", "A.2", "A.3"}},
        {{"A", "A.2", "A"}, {"A", "A.2", "A.3"}},
        {{"A", "A", "A.2"}, {"A", "A.2", "A.2.2"}},
        {{"A.3", "A", "A", "A", "A"}, {"A.3", "A", "A.2", "A.4", "A.5"}},
        {{"", ""}, {"", ".2"}},
    };
    for (const auto &[given, expected] : cases) {
        standin::UniqueNames names;
        std::vector<std::string> got;
        for (const std::string &name : given) got.push_back(names.take(name));
        EXPECT_EQ(got, expected) << given.size() << " names from " << given[0];
    }
    standin::UniqueNames many;
    for (int i = 0; i < 100000; ++i) many.take("Node");
    EXPECT_EQ(many.take("Node"), "Node.100001");
    EXPECT_EQ(many.take("Node.7"), "Node.7.2");
}

}  // namespace
