// A glTF 2.0 file (.gltf with its buffers in files or embedded, or .glb) read
// through tinygltf and checked as far as the import uses it: the nodes of its
// scene with their hierarchy, rest placement and animation samplers. Every
// fault names the file, the place (a glTF path such as
// animations[0].samplers[1], with the line in a .gltf) and the reason.
#ifndef STANDIN_SCENE_IMPORT_GLTF_READER_H
#define STANDIN_SCENE_IMPORT_GLTF_READER_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "standin/scene/import/import_source.h"
#include "standin/scene/import/keyframe_sampler.h"
#include "standin/scene/import/matrix_decompose.h"

namespace standin {

struct GltfNode {
    std::string name;               // as in the file, maybe empty
    std::size_t file_index = 0;     // its index in the file's nodes
    int type = -1;                  // LWI_CAMERA, LWI_LIGHT, LWI_OBJECT (a mesh), -1 for none of them
    int parent = -1;                // index into GltfShot::nodes
    Trs rest;                       // its placement when not animated (glTF axes)
    // Indices into GltfShot::samplers of the animated properties, -1 for none.
    int translation = -1;
    int rotation = -1;
    int scale = -1;
};

struct GltfShot {
    std::vector<GltfNode> nodes;            // the scene's nodes in the file's order
    std::vector<KeyframeSampler> samplers;
    std::optional<TimeSpan> span;           // of the samplers used
};

// Reads the file's default scene (its first when none is named, every root
// node when it has no scenes). `animation` names the one animation to play;
// empty: every animation, together. Throws ImportError.
GltfShot read_gltf(const std::string &path, const std::string &animation);

// The same from the file's bytes: `path` names it in errors, and its folder
// holds the buffer files a .gltf names.
GltfShot parse_gltf(const std::string &bytes, const std::string &path, const std::string &animation);

}  // namespace standin

#endif
