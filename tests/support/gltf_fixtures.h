// The glTF fixtures of the import tests (tests/data/import/) and changes to
// them that a new export might make.
#ifndef HUD_TESTS_SUPPORT_GLTF_FIXTURES_H
#define HUD_TESTS_SUPPORT_GLTF_FIXTURES_H

#include <string>

#include <nlohmann/json.hpp>

namespace hudtest {

// A file of tests/data/import/blender/, made by Blender 3.4 (its script is there).
std::string blender_fixture(const std::string &name);

// The same glTF document with its nodes listed in reverse order, every index
// into them (scene roots, animation targets) turned round. For files whose
// nodes have no children.
nlohmann::json with_nodes_reversed(nlohmann::json doc);

}  // namespace hudtest

#endif
