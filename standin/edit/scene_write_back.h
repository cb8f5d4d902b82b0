// The web editor's write-back of its settings into the scene it read: done
// only while the file is still what the editor read; when another program
// changed it meanwhile, both are kept (the edit goes to a new file beside it).
#ifndef STANDIN_SCENE_WRITE_BACK_H
#define STANDIN_SCENE_WRITE_BACK_H

#include <optional>
#include <string>
#include <vector>

#include "standin/scene/scene.h"

namespace standin {

// Whether the scene's file still holds exactly the text the scene was read
// from. A file gone, unreadable, replaced by something that is not a regular
// file or of other bytes counts as changed. Reads no more than that text's
// length and one byte.
bool scene_file_unchanged(const Scene &scene);

// The first name of NAME.edited.EXT, NAME.edited-2.EXT, ... beside the scene
// that no file holds.
std::string edited_copy_name(const std::string &scene_path);

struct WriteBack {
    bool kept_both = false;   // the file had changed: left as it was, the edit saved beside it
    std::string written;      // the file written: the scene's, or the new one
};

// Writes the settings into the scene's file (atomically) when the file is
// unchanged; else writes the scene's text with them to a new file beside it
// (edited_copy_name), never replacing a file that exists. Throws SceneError
// or FileError naming the file.
WriteBack write_back_settings(const Scene &scene, const std::vector<std::optional<std::string>> &settings);

}  // namespace standin

#endif
