// The file the "scene" parameter names. Editors hand it over as a path or as
// a file URL (Shotcut's file dialogs give URLs); a URL also lets a path hold
// characters that an editor would read otherwise, such as MLT's "=", which
// makes a value keyframes: file:///takes/take%3D2/scene.json.
#ifndef STANDIN_FREI0R_SCENE_PATH_H
#define STANDIN_FREI0R_SCENE_PATH_H

#include <string>
#include <string_view>

namespace standin::frei0r {

// A path as it is; a file URL (file:///path, file://localhost/path,
// file:/path) as its path, with %XX escapes decoded. A bad escape is kept
// as it stands.
std::string scene_file_path(std::string_view param);

}  // namespace standin::frei0r

#endif
