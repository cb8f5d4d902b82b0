// Where the buffer and image URIs of a .gltf may lead: to files inside the
// glTF file's folder, named by relative paths. An absolute path, a `..` that
// climbs out of the folder, or a symbolic link that points out of it would
// let a file someone else wrote copy any file its reader can open into a
// scene.
#ifndef STANDIN_SCENE_IMPORT_GLTF_URI_H
#define STANDIN_SCENE_IMPORT_GLTF_URI_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// The file name a relative URI stands for: %XX escapes decoded, and `+` read
// as a space, as the glTF reader opens it.
std::string decoded_uri(const std::string &uri);

// Whether a URI is embedded data ("data:..."), not a file.
bool is_data_uri(const std::string &uri);

// The bytes of a base64 data URI ("data:TYPE;base64,DATA"), decoded as the
// glTF reader decodes them: up to the padding `=` or the end. Nothing when
// it is not such a URI or DATA holds a character base64 has not.
std::optional<std::vector<unsigned char>> decoded_data_uri(std::string_view uri);

// Why the file `relative` (a decoded URI) may not be read from `folder` (the
// glTF file's folder; empty for the current one), or empty when it may: it
// is absolute, it climbs out through `..`, or the file it reaches through
// symbolic links lies outside the folder ("it is an absolute path"). A file
// that is not there passes: reading it says so.
std::string uri_outside_folder(const std::string &folder, const std::string &relative);

}  // namespace standin

#endif
