// The built-in demo scene is examples/demo.json.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "standin/scene/builtin_demo.h"
#include "support/paths.h"

namespace {

TEST(BuiltinDemo, IsTheExamplesSceneWithTheSky) {
    // Binary mode keeps line endings untranslated, so the comparison below is byte for byte: any
    // edit to the example file, even of white space, needs the same change in the built-in text.
    std::ifstream in(hudtest::source_dir() + "/examples/demo.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(standin::builtin_demo_text(), text.str());
    const standin::Scene demo = standin::builtin_demo_scene();
    EXPECT_EQ(demo.background.kind, standin::Background::Sky);
    EXPECT_FALSE(demo.filters.empty());
    EXPECT_NE(demo.first(LWI_CAMERA), 0u);
}

}  // namespace
