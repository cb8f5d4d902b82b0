/*
 * Builds a string once from JSON bytes linked into the program and parses a fresh Scene from it on
 * each call.
 */
#include "standin/scene/builtin_demo.h"

#include <cstddef>

// Generated at configure time from examples/demo.json (standin/CMakeLists.txt).
extern const unsigned char hud_builtin_demo_bytes[];
extern const std::size_t hud_builtin_demo_size;

namespace standin {

const std::string &builtin_demo_text() {
    static const std::string text(reinterpret_cast<const char *>(hud_builtin_demo_bytes), hud_builtin_demo_size);
    return text;
}

Scene builtin_demo_scene() {
    Scene scene = Scene::parse(builtin_demo_text(), kBuiltinDemoName);
    // Drops any background the JSON set, so the sky starts from default values.
    scene.background = Background{};
    scene.background.kind = Background::Sky;
    return scene;
}

}  // namespace standin
