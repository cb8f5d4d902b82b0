// The scene file: fields and defaults, identifiers, channels, world matrices
// and the item queries, and the errors of bad scenes.
#include <gtest/gtest.h>

#include <cmath>

#include "standin/scene/scene.h"

namespace {

using standin::Scene;

// Shared by several tests, so a change here moves their expected values. Target brings its own
// identifier while the others take theirs by type, and Tail shows that cameras are counted among
// themselves.
const char *kExample = R"({
  "fps": 30,
  "frames": [0, 119],
  "size": [640, 480],
  "background": { "color": [16, 24, 48] },
  "items": [
    { "name": "Jet", "type": "object",
      "position": [[0, [0, 100, 0]], [119, [0, 120, 800]]],
      "rotation": [[0, [0, 0, 0]], [60, [0, 0, 35]], [119, [0, 0, -20]]],
      "scale": [1, 1, 1] },
    { "name": "Cockpit", "type": "camera", "parent": "Jet", "position": [0, 1.2, 0.5] },
    { "name": "Sun", "type": "light" },
    { "name": "Target", "type": "object", "id": 77 },
    { "name": "Tail", "type": "camera" }
  ],
  "filters": [ { "server": "Ovra_HUDBETA", "settings": "100 0 0" }, { "server": "Other" } ]
})";

TEST(Scene, ReadsTheFieldsOfTheExample) {
    const Scene s = Scene::parse(kExample, "/scenes/example.json");
    EXPECT_EQ(s.fps, 30);
    EXPECT_EQ(s.first_frame, 0);
    EXPECT_EQ(s.last_frame, 119);
    EXPECT_EQ(s.width(), 640);
    EXPECT_EQ(s.height(), 480);
    EXPECT_EQ(s.background.kind, standin::Background::Color);
    // Three components are given, and the fourth is filled in as 255.
    EXPECT_EQ(s.background.color, (std::array<uint8_t, 4>{16, 24, 48, 255}));
    ASSERT_EQ(s.items.size(), 5u);
    // The file names the parent, the item stores its index in the list: 0 is Jet.
    EXPECT_EQ(s.items[1].parent, 0);
    ASSERT_EQ(s.filters.size(), 2u);
    EXPECT_EQ(s.filters[0].server, "Ovra_HUDBETA");
    EXPECT_EQ(s.filters[0].settings, "100 0 0");
    EXPECT_FALSE(s.filters[1].settings.has_value());
}

TEST(Scene, FiltersMayStoreAnOutline) {
    const Scene s = Scene::parse(R"({"filters": [
        {"server": "A", "outline": {"width": 3}},
        {"server": "B", "outline": {"width": 1, "color": [255, 255, 255]}},
        {"server": "C", "outline": {"width": 16, "color": [1, 2, 3, 4]}},
        {"server": "D"}]})", "o.json");
    ASSERT_EQ(s.filters.size(), 4u);
    // Width alone gives black with alpha 153. A colour of three components keeps that alpha, and a
    // fourth component replaces it. The widths 1 and 16 are the ends of the accepted range; 17 is
    // refused among the bad scenes below.
    EXPECT_EQ(s.filters[0].outline, (standin::Outline{3, {0, 0, 0, 153}}));
    EXPECT_EQ(s.filters[1].outline, (standin::Outline{1, {255, 255, 255, 153}}));
    EXPECT_EQ(s.filters[2].outline, (standin::Outline{16, {1, 2, 3, 4}}));
    EXPECT_FALSE(s.filters[3].outline.has_value());
}

TEST(Scene, DefaultsOfAnEmptyScene) {
    const Scene s = Scene::parse("{}", "empty.json");
    EXPECT_EQ(s.fps, 30);
    EXPECT_EQ(s.first_frame, 0);
    EXPECT_EQ(s.last_frame, 0);
    EXPECT_EQ(s.width(), 640);
    EXPECT_EQ(s.height(), 480);
    EXPECT_EQ(s.background.color, (std::array<uint8_t, 4>{0, 0, 0, 255}));
    // Identifier 0 stands for no item, here because the scene has no camera; the bank below is
    // then 0 and not an error.
    EXPECT_EQ(s.first(LWI_CAMERA), 0u);
    EXPECT_EQ(s.camera_bank(0.0), 0.0);
}

TEST(Scene, IdentifiersByTypeAndIndexOrGiven) {
    const Scene s = Scene::parse(kExample, "example.json");
    // A default identifier is the type's number shifted left by 28 bits plus the item's place
    // among its type, counted from 1: 1 << 28 is 268435456, so the first object gets 268435457.
    EXPECT_EQ(s.items[0].id, 268435457u);      // first object
    EXPECT_EQ(s.items[1].id, 805306369u);      // first camera
    EXPECT_EQ(s.items[2].id, 536870913u);      // first light
    // A given identifier replaces the default, but the item still takes its place in the count:
    // among the bad scenes, B after an A with a given identifier gets 268435458, the number of a
    // second object.
    EXPECT_EQ(s.items[3].id, 77u);             // given
    EXPECT_EQ(s.items[4].id, 805306370u);      // second camera
    EXPECT_EQ(s.first(LWI_CAMERA), 805306369u);
    EXPECT_EQ(s.next(805306369u), 805306370u);
    EXPECT_EQ(s.next(805306370u), 0u);
    EXPECT_EQ(s.first(LWI_OBJECT), 268435457u);
    // The walk follows the list and not the size of the identifiers, so 77 comes after 268435457.
    EXPECT_EQ(s.next(268435457u), 77u);
    EXPECT_EQ(s.parent(805306369u), 268435457u);
    EXPECT_EQ(s.firstChild(268435457u), 805306369u);
    EXPECT_EQ(s.nextChild(268435457u, 805306369u), 0u);
    EXPECT_EQ(s.type(77), LWI_OBJECT);
    EXPECT_STREQ(s.name(536870913u), "Sun");
    // An unknown identifier gives a null pointer, which a caller must test before using the name
    // as text.
    EXPECT_EQ(s.name(5), nullptr);
}

TEST(Scene, ChannelsInterpolateAndHold) {
    const Scene s = Scene::parse(kExample, "example.json");
    const standin::Channel &rot = s.items[0].rotation;
    // Before the first key its value holds; at 500, past the last key, the last value does.
    EXPECT_EQ(rot.at(-5)[2], 0);
    EXPECT_EQ(rot.at(30)[2], 17.5);
    EXPECT_EQ(rot.at(60)[2], 35);
    // Frame 89.5 is the middle of 60 and 119, and the middle of 35 and -20 is 7.5.
    EXPECT_NEAR(rot.at(89.5)[2], 7.5, 1e-12);
    EXPECT_EQ(rot.at(500)[2], -20);
    EXPECT_EQ(s.items[1].position.at(42), (standin::Vec3{0, 1.2, 0.5}));
}

// Item queries in the conventions: own rotation in radians, own scale, world
// translation through the parents' matrices in T Ry Rx Rz S order.
TEST(Scene, ParameterQueriesFollowTheItemConventions) {
    // Rotations are written in degrees as heading, pitch and bank. At 10 frames a second the keys
    // of P lie at 0 and 1 second, between which its pitch goes from 0 to 90.
    const Scene s = Scene::parse(R"({"fps": 10, "items": [
        {"name": "P", "type": "object", "position": [0, 100, 0],
         "rotation": [[0, [90, 0, 0]], [10, [90, 90, 0]]], "scale": [2, 2, 2]},
        {"name": "C", "type": "object", "parent": "P", "position": [0, 0, 5]},
        {"name": "B", "type": "object", "rotation": [90, 0, 90]},
        {"name": "X", "type": "object", "parent": "B", "position": [1, 0, 0], "scale": [3, 4, 5]}
    ]})", "q.json");
    // Default identifiers of the first, second and fourth object; the third, B, serves only as the
    // parent of X.
    const LWItemID P = 268435457, C = 268435458, X = 268435460;
    double v[3];
    // Queries one parameter at a time in seconds and compares the three numbers written to v. The
    // margin of 1e-9 takes up the rounding of the sines and cosines.
    auto expect = [&](LWItemID item, int code, double time, double a, double b, double c) {
        s.param(item, code, time, v);
        EXPECT_NEAR(v[0], a, 1e-9) << item << " code " << code << " t " << time;
        EXPECT_NEAR(v[1], b, 1e-9) << item << " code " << code << " t " << time;
        EXPECT_NEAR(v[2], c, 1e-9) << item << " code " << code << " t " << time;
    };
    const double half_pi = std::acos(0.0);
    expect(P, LWIP_ROTATION, 0.0, half_pi, 0, 0);
    expect(P, LWIP_ROTATION, 0.5, half_pi, half_pi / 2, 0);    // frame 5: halfway
    expect(P, LWIP_SCALING, 0.0, 2, 2, 2);
    // C gives no scale, so it has the default of 1 and not the 2 of its parent.
    expect(C, LWIP_SCALING, 0.0, 1, 1, 1);
    expect(C, LWIP_ROTATION, 0.0, 0, 0, 0);                    // own channel, not the parent's
    // Heading 90 turns +Z to +X; the parent's scale doubles the offset.
    expect(C, LWIP_W_POSITION, 0.0, 10, 100, 0);
    // Heading then pitch: Ry(90) Rx(90) (0, 0, 10) = (0, -10, 0).
    expect(C, LWIP_W_POSITION, 1.0, 0, 90, 0);
    // Ry(90) Rx(0) Rz(90) (1, 0, 0) = (0, 1, 0); the child's own scale does not move it.
    expect(X, LWIP_W_POSITION, 0.0, 0, 1, 0);
    // Without a parent the world position is the item's own, untouched by its rotation and scale.
    expect(P, LWIP_W_POSITION, 0.0, 0, 100, 0);
    // v still holds 0, 100, 0 from the query above, so the zeros have to be written and not left
    // over.
    expect(P, 7, 0.0, 0, 0, 0);                                // other codes: zeros
    expect(12345, LWIP_W_POSITION, 0.0, 0, 0, 0);              // unknown item: zeros
}

TEST(Scene, CameraBankAddsTheParentsBanks) {
    const Scene s = Scene::parse(R"({"items": [
        {"name": "Jet", "type": "object", "rotation": [[0, [10, 5, 20]], [30, [10, 5, 50]]]},
        {"name": "Cam", "type": "camera", "parent": "Jet", "rotation": [0, 0, 5]},
        {"name": "Cam2", "type": "camera", "rotation": [0, 0, 70]}
    ]})", "bank.json");
    // The bank is that of the first camera plus its parent's, in degrees: 5 + 20. Heading and
    // pitch of Jet play no part, nor does Cam2 with its 70.
    EXPECT_DOUBLE_EQ(s.camera_bank(0.0), 25);
    // Half a second is frame 15 at the default 30 a second, where Jet is at 35; with the camera's
    // 5 that makes 40.
    EXPECT_DOUBLE_EQ(s.camera_bank(0.5), 40);
}

// One scene to be refused. The text is only pointed to, so whatever owns it must outlive the case;
// string literals do by themselves.
struct BadScene {
    const char *text;
    std::vector<std::string> expected;     // parts of the message
};

TEST(Scene, BadScenesNameTheFileLinePathAndValue) {
    // Each message is searched for parts, so its wording may grow around them. For a field the
    // line is where it stands in the text, and the path counts list places from 0.
    const BadScene cases[] = {
        {"{\n  \"fps\": 30,\n  \"frames\": [0, 1\n}", {"scene bad.json:4:1: invalid JSON", "fix"}},
        {"[1, 2]", {"scene bad.json:1: top level: expected a JSON object"}},
        {"{\n\"fsp\": 3}", {"bad.json:2: fsp: unknown field \"fsp\""}},
        {"{\"fps\": 0}", {"fps: fps 0 must be above 0"}},
        {"{\"fps\": \"30\"}", {"fps: expected frames per second", "\"30\""}},
        {"{\"frames\": [5, 2]}", {"frames: last frame 2 comes before first frame 5"}},
        {"{\"frames\": [0, 1, 2]}", {"frames: expected [first, last]", "[0,1,2]"}},
        {"{\"frames\": [0, 1.5]}", {"frames[1]: expected a whole frame number, got 1.5"}},
        {"{\"size\": [0, 10]}", {"size[0]: 0 is out of range"}},
        {"{\"size\": [70000, 10]}", {"size[0]: 70000 is out of range"}},
        {"{\"background\": {\"color\": [1, 2]}}", {"background.color: expected [r, g, b]", "[1,2]"}},
        {"{\"background\": {\"color\": [1, 2, 256]}}", {"background.color[2]: 256 is out of range"}},
        {"{\"background\": {\"sky\": {}, \"color\": [1, 2, 3]}}", {"background: give exactly one"}},
        {"{\"background\": {\"images\": \"a%s.png\"}}", {"background.images: pattern \"a%s.png\""}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"plane\"}]}",
         {"items[0].type: unknown type \"plane\"; use object, light or camera"}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\"},\n {\"name\": \"A\", \"type\": \"light\"}]}",
         {"bad.json:2: items[1].name: duplicate name \"A\""}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"parent\": \"Z\"}]}",
         {"items[0].parent: unknown parent \"Z\""}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"parent\": \"B\"},"
         " {\"name\": \"B\", \"type\": \"object\", \"parent\": \"A\"}]}",
         {"items[0].parent: parent cycle A -> B -> A"}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"parent\": \"A\"}]}",
         {"parent cycle A -> A"}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\",\n \"position\": [[0, [0, 0, 0]],\n [0, [1, 1, 1]]]}]}",
         {"bad.json:3: items[0].position[1][0]: key at frame 0 repeats the key at frame 0"}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"rotation\": [[5, [0, 0, 0]], [2, [1, 1, 1]]]}]}",
         {"items[0].rotation[1][0]: key at frame 2 comes after the key at frame 5", "ascending"}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"scale\": [1, 1]}]}",
         {"items[0].scale: expected a triple [x, y, z]", "[1,1]"}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"position\": [[0, [1, 1]]]}]}",
         {"items[0].position[0][1]: expected a triple", "[1,1]"}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"position\": [1, \"2\", 3]}]}",
         {"items[0].position[1]: expected a number, got \"2\""}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"id\": 268435458},"
         " {\"name\": \"B\", \"type\": \"object\"}]}",
         {"items[1].name: identifier 268435458 of \"B\" is also the identifier of \"A\""}},
        {"{\"items\": [{\"name\": \"A\", \"type\": \"object\", \"id\": 0}]}", {"items[0].id: 0 is out of range"}},
        {"{\"items\": [{\"type\": \"object\"}]}", {"items[0]: the item has no name"}},
        {"{\"items\": [{\"name\": 5, \"type\": \"object\"}]}", {"items[0].name: expected the item's name", "got 5"}},
        {"{\"filters\": [{\"settings\": \"1 2\"}]}", {"filters[0]: the filter has no server"}},
        {"{\"filters\": [{\"server\": \"X\", \"settings\": 12}]}", {"filters[0].settings: expected the settings text", "got 12"}},
        {"{\"filters\": [{\"server\": \"X\", \"outline\": 2}]}", {"filters[0].outline: expected {\"width\": N}", "got 2"}},
        {"{\"filters\": [{\"server\": \"X\", \"outline\": {\"color\": [0, 0, 0]}}]}",
         {"filters[0].outline: the outline has no width"}},
        {"{\"filters\": [{\"server\": \"X\", \"outline\": {\"width\": 17}}]}",
         {"filters[0].outline.width: 17 is out of range; give a width in pixels from 1 to 16"}},
        {"{\"filters\": [{\"server\": \"X\", \"outline\": {\"width\": 2, \"colour\": [0, 0, 0]}}]}",
         {"filters[0].outline.colour: unknown field \"colour\"; the fields here are width and color"}},
        {"{\"filters\": [{\"server\": \"X\", \"outline\": {\"width\": 2, \"color\": [0, 0, 300]}}]}",
         {"filters[0].outline.color[2]: 300 is out of range"}},
        {"{\"fps\": 30,\n \"fps\": 24}", {"bad.json:2: fps: key \"fps\" is given twice (first on line 1)"}},
        {"\xEF\xBB\xBF{\"fps\": 30,\n \"fps\": 24}", {"bad.json:2: fps: key \"fps\" is given twice"}},
    };
    // 5000 brackets go far past the bound of 256, and the scene must still end in an ordinary
    // SceneError like the rest.
    const std::string deep = "{\"items\": " + std::string(5000, '[') + std::string(5000, ']') + "}";
    const std::string deep_error = "values are nested more than 256 levels deep";
    std::vector<BadScene> all(std::begin(cases), std::end(cases));
    // Holds a pointer into deep, which therefore has to stay alive and unchanged until the loop
    // has ended.
    all.push_back({deep.c_str(), {deep_error}});
    for (const auto &c : all) {
        try {
            Scene::parse(c.text, "bad.json");
            // Records the failure and goes on, so that one accepted scene does not hide the
            // results of the cases after it.
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const standin::SceneError &e) {
            const std::string what = e.what();
            // rfind with position 0 looks at the start alone: the message must begin with the
            // file's name.
            EXPECT_EQ(what.rfind("scene bad.json:", 0), 0u) << what;
            for (const auto &part : c.expected)
                EXPECT_NE(what.find(part), std::string::npos) << "missing \"" << part << "\" in: " << what;
        }
    }
}

TEST(Scene, MissingFileNamesIt) {
    try {
        Scene::load("/nonexistent/scene.json");
        FAIL();
    } catch (const standin::SceneError &e) {
        EXPECT_NE(std::string(e.what()).find("scene /nonexistent/scene.json: cannot open it"), std::string::npos);
    }
    try {
        // A folder exists but is no scene, and gets a message of its own. The test counts on /tmp
        // being a folder, as on Unix systems.
        Scene::load("/tmp");
        FAIL();
    } catch (const standin::SceneError &e) {
        EXPECT_NE(std::string(e.what()).find("scene /tmp: is a folder"), std::string::npos) << e.what();
    }
}

TEST(Scene, ImagePathsAreRelativeToTheScenesFolder) {
    // parse takes the text itself and uses the path for errors and for resolving other paths, so
    // /shots/a need not exist. The %04d is left in place as a pattern.
    const Scene s = Scene::parse(R"({"background": {"images": "plates/p.%04d.png"}})", "/shots/a/scene.json");
    EXPECT_EQ(s.background.images_path, "/shots/a/plates/p.%04d.png");
    const Scene t = Scene::parse(R"({"background": {"images": "/abs/p.png"}})", "scene.json");
    EXPECT_EQ(t.background.images_path, "/abs/p.png");
}

}  // namespace
