// What tinygltf may open while it reads one glTF file, checked where it
// opens it: only files inside the glTF file's folder (gltf_uri.h), read as
// regular files with a bound, never from the current folder instead, and
// buffers decoded beforehand served by the names given them. A refusal is
// kept, to be said in place of tinygltf's own words.
#ifndef STANDIN_SCENE_IMPORT_GLTF_FILES_H
#define STANDIN_SCENE_IMPORT_GLTF_FILES_H

#include <tiny_gltf.h>

#include <map>
#include <string>
#include <vector>

namespace standin {

struct GltfFileAccess {
    std::string folder;         // the glTF file's, as tinygltf joins paths to it
    std::string file;           // the glTF file, for errors
    std::string refusal;        // the first file refused, said as the import's error
    // Buffers decoded from data URIs taken out of the document, by the
    // names their URIs were given in its place; handed over once.
    std::map<std::string, std::vector<unsigned char>> embedded;

    // File callbacks for tinygltf through this access (which must outlive
    // the load).
    tinygltf::FsCallbacks callbacks();
};

}  // namespace standin

#endif
