// A scene's filter list read: servers, settings lines (the HUD's checked
// value by value) and outlines.
#ifndef STANDIN_SCENE_FILTERS_H
#define STANDIN_SCENE_FILTERS_H

#include <vector>

#include <nlohmann/json.hpp>

#include "standin/scene/scene.h"
#include "standin/scene/scene_reader.h"

namespace standin {

std::vector<FilterSpec> read_filters(const SceneReader &r, const nlohmann::json &v);

}  // namespace standin

#endif
