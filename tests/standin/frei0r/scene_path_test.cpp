// The "scene" parameter as a path or a file URL.
#include <gtest/gtest.h>

#include "standin/frei0r/scene_path.h"

namespace {

// An empty host, localhost and no host part at all lead to the same kind of absolute path. Each
// valid escape becomes one byte, so %C3%A9 gives the two bytes c3 a9, while %zz, a cut-off %4 and
// a bare % stay as written.
TEST(ScenePath, PathsStayAndFileUrlsGiveTheirDecodedPath) {
    const std::pair<const char *, const char *> cases[] = {
        {"/takes/scene.json", "/takes/scene.json"},
        {"scene.json", "scene.json"},
        {"take=2/scene.json", "take=2/scene.json"},
        {"file:///takes/take%3D2/scene.json", "/takes/take=2/scene.json"},
        {"file://localhost/takes/my%20scene.json", "/takes/my scene.json"},
        {"file:/takes/scene.json", "/takes/scene.json"},
        {"file:///a%2fb%C3%A9.json", "/a/b\xc3\xa9.json"},
        {"file:///bad%zzescape%4", "/bad%zzescape%4"},
        {"file:///100%", "/100%"},
    };
    for (const auto &[param, path] : cases) EXPECT_EQ(standin::frei0r::scene_file_path(param), path) << param;
}

}  // namespace
