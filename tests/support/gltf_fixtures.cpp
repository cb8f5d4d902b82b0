/*
 * Builds fixture paths from a folder fixed at compile time and mirrors the node order of a parsed
 * document.
 */
#include "support/gltf_fixtures.h"

#include <algorithm>

namespace hudtest {

std::string blender_fixture(const std::string &name) {
    return std::string(HUD_TEST_DATA_DIR) + "/import/blender/" + name;
}

nlohmann::json with_nodes_reversed(nlohmann::json doc) {
    const int n = static_cast<int>(doc["nodes"].size());
    // Of 5 nodes, index 1 becomes 5 - 1 - 1 = 3, where std::reverse puts that node.
    const auto turn = [&](nlohmann::json &index) { index = n - 1 - index.get<int>(); };
    std::reverse(doc["nodes"].begin(), doc["nodes"].end());
    for (nlohmann::json &root : doc["scenes"][0]["nodes"]) turn(root);
    for (nlohmann::json &anim : doc["animations"])
        for (nlohmann::json &channel : anim["channels"]) turn(channel["target"]["node"]);
    return doc;
}

}  // namespace hudtest
