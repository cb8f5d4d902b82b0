// The built-in demo scene: examples/demo.json compiled into the hud command,
// so that `hud render` works on a fresh machine with no input of the user's.
#ifndef STANDIN_BUILTIN_DEMO_H
#define STANDIN_BUILTIN_DEMO_H

#include <string>

#include "standin/scene/scene.h"

namespace standin {

// How messages name the built-in scene.
inline constexpr const char *kBuiltinDemoName = "built-in demo (examples/demo.json)";

// The scene file's text as it was at build time.
const std::string &builtin_demo_text();

// The scene read from it, with the sky as its background.
Scene builtin_demo_scene();

}  // namespace standin

#endif
