// Where the buffer and image URIs of a .gltf may lead: to files inside the
// glTF file's folder, named by relative paths. An absolute path, a `..` that
// climbs out of the folder, or a symbolic link that points out of it would
// let a file someone else wrote copy any file its reader can open into a
// scene. Also the data URIs that embed a file's bytes in the text.
#ifndef STANDIN_SCENE_IMPORT_GLTF_URI_H
#define STANDIN_SCENE_IMPORT_GLTF_URI_H

#include <cstddef>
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

// The words of a refusal of a URI (as written in the file) for `why`
// (from uri_outside_folder): the URI quoted, escaped and cut short, and what
// to do.
std::string uri_refusal(const std::string &uri, const std::string &why);

// Data URIs from this size on are taken out of a .gltf's text before a
// parser sees it: a JSON parser holds a long string in several growing
// copies, and tinygltf each in several more.
constexpr std::size_t kMoveDataFrom = 64 * 1024;

// The string put in place of the n-th data URI taken out: itself a data URI
// (so that it names no file), of no data.
std::string moved_marker(std::size_t n);

// `text` with every string of kMoveDataFrom bytes or more that starts with
// "data:" and holds no escapes replaced by moved_marker(n); `moved` gets the
// strings (views into `text`). Empty when there is none.
std::string without_large_data(std::string_view text, std::vector<std::string_view> &moved);

}  // namespace standin

#endif
