// The items of a glTF shot: every node that is a camera, a light
// (KHR_lights_punctual) or carries a mesh becomes a camera, light or object
// item named by the node (made unique), and a node that is none of these but
// has such nodes below it an object of its own (a null), so that the
// hierarchy and its motion are kept; other nodes are left out. Items keep the
// file's node order and the nodes' hierarchy as parents. Placements convert
// by gltf_axes.h; animated properties are sampled at every frame of the
// range at time frame / fps, rotations turned into heading, pitch and bank
// and unwrapped from frame to frame.
#ifndef STANDIN_SCENE_IMPORT_GLTF_IMPORT_H
#define STANDIN_SCENE_IMPORT_GLTF_IMPORT_H

#include <memory>
#include <string>

#include "standin/scene/import/gltf_reader.h"
#include "standin/scene/import/import_source.h"

namespace standin {

std::unique_ptr<ImportedSource> import_gltf(const std::string &path, const std::string &animation);

// The items of a shot read already (`file` names it in errors).
std::vector<Item> gltf_items(const GltfShot &shot, const std::string &file, double fps, int first, int last);

}  // namespace standin

#endif
