#include "standin/scene/import/gltf_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <optional>

#include "standin/scene/import/folder_open.h"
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

constexpr const char *kLeadsOut =
    "it leads out of the glTF file's folder (through a symbolic link that points out of it, or names its target "
    "by an absolute path)";
constexpr const char *kThroughALink = "it leads through a symbolic link, which is not followed here";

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
    const std::optional<std::string> uri = uri_of(path, access.folder);
    if (!uri) {
        // Not a path that file_exists passed: refused unread.
        *err = "file " + path + ": not inside the glTF file's folder";
        return false;
    }
    const auto found = access.embedded.find(*uri);
    if (found != access.embedded.end()) {
        out->swap(found->second);
        access.embedded.erase(found);
        return true;
    }
    try {
        // Opened where the kernel keeps it inside the folder: a link put in
        // place after file_exists checked the name cannot lead out.
        const FolderOpen opened = open_in_folder(access.folder, *uri);
        if (opened.fd < 0) {
            if (opened.error == EXDEV || opened.error == ELOOP) {
                const std::string refusal = uri_refusal(*uri, opened.error == EXDEV ? kLeadsOut : kThroughALink);
                if (access.refusal.empty()) access.refusal = access.file + ": " + refusal;
                *err = refusal;
                return false;
            }
            throw ImportError("file " + path + ": cannot open it: " + std::strerror(opened.error) + "; check the path");
        }
        struct Closed {
            int fd;
            ~Closed() { ::close(fd); }
        } closed{opened.fd};
        const std::string bytes = read_source_descriptor(opened.fd, path, "file");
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
