// A scene's item list read: items written out and import sources in their
// places, identifiers, names and parents checked, parent cycles refused.
#ifndef STANDIN_SCENE_ITEMS_H
#define STANDIN_SCENE_ITEMS_H

#include <nlohmann/json.hpp>

#include "standin/scene/scene.h"
#include "standin/scene/scene_reader.h"

namespace standin {

// The item list: items written out, and import sources ({"import": FILE}) in
// their places; `items` may also be one import source alone. Items written
// out get the identifiers of their type and place among them; imported
// items have their own (import_source.h).
void read_items(const SceneReader &r, const nlohmann::json &v, bool frames_given, Scene &s);

}  // namespace standin

#endif
