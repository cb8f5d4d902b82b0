// The web editor's options, checked against the scene.
#include <gtest/gtest.h>

#include "standin/edit/web_edit.h"
#include "standin/scene/scene.h"

namespace {

TEST(WebEdit, OptionsOutsideTheSceneAreRefusedWithTheRange) {
    const standin::Scene scene = standin::Scene::parse(R"({"frames": [0, 9]})", "/nonexistent/scene.json");
    standin::WebEditOptions o;
    EXPECT_EQ(standin::check_web_options(o, scene), "");
    // Both ends of the scene's range belong to it, so 9 passes and the refusals start at its
    // neighbours, 10 and -1.
    o.frame = 9;
    EXPECT_EQ(standin::check_web_options(o, scene), "");
    o.frame = 10;
    EXPECT_EQ(standin::check_web_options(o, scene),
              "--frame 10: the scene's frames are 0 to 9; choose one of them");
    o.frame = -1;
    EXPECT_NE(standin::check_web_options(o, scene), "");
    // With the frame cleared, only the port is left at fault; 70000 lies above 65535, the highest
    // TCP port.
    o.frame.reset();
    o.port = 70000;
    EXPECT_NE(standin::check_web_options(o, scene).find("--port 70000"), std::string::npos);
}

}  // namespace
