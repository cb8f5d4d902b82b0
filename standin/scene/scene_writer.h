// Writing filter settings back into a scene file, keeping every other byte
// of the file as it was.
#ifndef STANDIN_SCENE_WRITER_H
#define STANDIN_SCENE_WRITER_H

#include <optional>
#include <string>
#include <vector>

#include "standin/scene/scene.h"

namespace standin {

// The scene's text with new settings for some filters: settings[i] replaces
// the `settings` of filter i (added to the filter when it has none);
// nullopt leaves filter i as it is. Only the settings values change. Throws
// SceneError for a settings text that is not valid UTF-8 (JSON cannot hold it)
// or a list longer than the scene's filters.
std::string scene_text_with_settings(const Scene &scene,
                                     const std::vector<std::optional<std::string>> &settings);

// Writes that text over the scene's file atomically (temporary file, rename)
// and returns it. Throws SceneError or FileError.
std::string write_scene_settings(const Scene &scene,
                                 const std::vector<std::optional<std::string>> &settings);

}  // namespace standin

#endif
