// A scene written out as JSON text, one item to a few lines and one key to a
// line, as `hud import` writes it. Numbers are written in their shortest
// form that reads back as the same double, so a scene written and read again
// samples to the very same values.
#ifndef STANDIN_SCENE_SCENE_TEXT_H
#define STANDIN_SCENE_SCENE_TEXT_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/scene/scene.h"

namespace standin {

struct SceneText {
    double fps = 30;
    int first_frame = 0;
    int last_frame = 0;
    std::optional<std::pair<int, int>> size;
    std::optional<nlohmann::json> background;   // written as it is
    std::vector<Item> items;                    // each with its `id` written out
    std::optional<nlohmann::json> filters;      // written as it is, one filter a line
};

std::string scene_json(const SceneText &scene);

}  // namespace standin

#endif
