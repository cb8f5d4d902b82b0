#include "standin/scene/import/gltf_files.h"

#include <sys/stat.h>

#include <optional>

#include "standin/scene/import/gltf_uri.h"
#include "standin/scene/import/import_source.h"
#include "standin/scene/import/source_file.h"

namespace standin {

namespace {

// The URI a joined path was made from: tinygltf tries the folder, then the
// current folder ("./" + URI); the second is only the first over again when
// the glTF file lies in the current folder.
std::optional<std::string> uri_of(const std::string &joined, const std::string &folder) {
    if (folder.empty()) return joined;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    if (joined.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return joined.substr(prefix.size());
}

std::string path_as_given(const std::string &path, void *) { return path; }

// By stat alone: opening a named pipe to see whether it is there would block.
bool file_exists(const std::string &path, void *context) {
    GltfFileAccess &access = *static_cast<GltfFileAccess *>(context);
    const std::optional<std::string> uri = uri_of(path, access.folder);
    if (!uri) return false;
    if (access.embedded.count(*uri)) return true;
    const std::string why = uri_outside_folder(access.folder, *uri);
    if (!why.empty()) {
        if (access.refusal.empty())
            access.refusal = access.file + ": " + uri_refusal(*uri, why);
        return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool read_limited(std::vector<unsigned char> *out, std::string *err, const std::string &path, void *context) {
    GltfFileAccess &access = *static_cast<GltfFileAccess *>(context);
    if (const std::optional<std::string> uri = uri_of(path, access.folder)) {
        const auto found = access.embedded.find(*uri);
        if (found != access.embedded.end()) {
            out->swap(found->second);
            access.embedded.erase(found);
            return true;
        }
    }
    try {
        const std::string bytes = read_source_file(path, "file");
        out->assign(bytes.begin(), bytes.end());
        return true;
    } catch (const ImportError &e) {
        if (access.refusal.empty()) access.refusal = access.file + ": a file it names: " + e.what();
        *err = e.what();
        return false;
    }
}

}  // namespace

tinygltf::FsCallbacks GltfFileAccess::callbacks() {
    return tinygltf::FsCallbacks{&file_exists, &path_as_given, &read_limited, &tinygltf::WriteWholeFile, this};
}

}  // namespace standin
