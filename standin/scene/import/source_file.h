// Reading a whole source file for an import, with the size checked first:
// a file larger than any shot's data is refused before memory is taken for it.
#ifndef STANDIN_SCENE_IMPORT_SOURCE_FILE_H
#define STANDIN_SCENE_IMPORT_SOURCE_FILE_H

#include <cstdint>
#include <string>

namespace standin {

// The most bytes a source file (or a buffer file of a .gltf) may have.
constexpr std::uintmax_t kMaxSourceBytes = std::uintmax_t{1} << 30;

// The file's bytes. `what` names it in errors ("glTF file", "buffer").
// Throws ImportError naming the file and the reason.
std::string read_source_file(const std::string &path, const std::string &what);

// The same from a descriptor the caller opened non-blocking (and closes);
// `path` names the file in errors.
std::string read_source_descriptor(int fd, const std::string &path, const std::string &what);

}  // namespace standin

#endif
