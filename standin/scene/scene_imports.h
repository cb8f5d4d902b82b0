// Import sources in a scene's item list ({"import": FILE}): their fields read,
// the frames their motion covers, their items added to the scene's.
#ifndef STANDIN_SCENE_IMPORTS_H
#define STANDIN_SCENE_IMPORTS_H

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/scene/import/import_source.h"
#include "standin/scene/item_index.h"
#include "standin/scene/scene.h"
#include "standin/scene/scene_reader.h"

namespace standin {

// An import source in the item list, its file read; its items are sampled
// once the frame range is known.
struct ImportEntry {
    std::string path;       // where it stands in the scene file
    std::string file;       // as written in the scene
    std::unique_ptr<ImportedSource> source;
};

// The import source at `ip` of the item list, its file (relative to the
// scene's folder) read; a flight log thinned as it is read to the frames
// at `fps`, the scene's rate.
ImportEntry read_import_entry(const SceneReader &r, const nlohmann::json &it, const std::string &ip,
                              const std::string &scene_path, double fps);

// The frames the sources' motion covers together, for a scene without `frames`.
void frames_of_imports(const SceneReader &r, const std::vector<ImportEntry> &entries, Scene &s);

// A source's items added to the scene's, their parents moved along and
// their names and identifiers checked against the items there.
void add_imported_items(const SceneReader &r, const ImportEntry &e, Scene &s, ItemIndex &index,
                        std::vector<std::string> &parents, std::vector<std::string> &paths);

}  // namespace standin

#endif
