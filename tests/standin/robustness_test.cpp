// Hostile scene files found by fuzzing the scene parser: each is refused with
// a SceneError that names the file and the place, never another failure.
#include <gtest/gtest.h>

#include <string>

#include "scene.h"

namespace {

std::string refusal(const std::string &text) {
    try {
        standin::Scene::parse(text, "hostile.json");
    } catch (const standin::SceneError &e) {
        return e.what();
    } catch (const std::exception &e) {
        return std::string("not a SceneError: ") + e.what();
    }
    return "accepted";
}

TEST(HostileScene, NumbersBeyondADoubleAreSceneErrors) {
    const std::string text =
        "{\n \"items\": [\n  {\"name\": \"Jet\", \"type\": \"object\",\n"
        "   \"position\": [0, 801e3080, 0]}\n ]\n}\n";
    const std::string what = refusal(text);
    EXPECT_NE(what.find("hostile.json:4:"), std::string::npos) << what;
    EXPECT_NE(what.find("801e3080"), std::string::npos) << what;
    EXPECT_EQ(what.find("not a SceneError"), std::string::npos) << what;
    EXPECT_EQ(what.find("json.exception"), std::string::npos) << what;

    const std::string negative = refusal("{\"fps\": -1e999}");
    EXPECT_NE(negative.find("hostile.json:1:"), std::string::npos) << negative;
}

}  // namespace
