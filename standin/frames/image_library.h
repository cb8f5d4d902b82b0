// Finding and opening the image library (hud_images.so, see
// images/hud_images.h), which read_image and write_image open on first use.
#ifndef STANDIN_IMAGE_LIBRARY_H
#define STANDIN_IMAGE_LIBRARY_H

#include <string>
#include <vector>

#include "standin/frames/images/hud_images.h"

namespace standin {

// Where the image library is looked for, in order: beside the running
// program (the build's bin folder), then in the installed tree and the build
// tree relative to it (standin/host/install_paths.h), so that an installed
// hud and programs built elsewhere in the build tree (the tests) find it.
std::vector<std::string> image_library_paths();

// Opens the first of the paths that is the image library of this build and
// returns its table; it stays loaded. Throws ImageError naming every path
// tried, why each failed, and what to do.
const hud_images_api &open_image_library(const std::vector<std::string> &paths);

// The library from image_library_paths(), opened once for the whole process
// (thread-safe); a failure is thrown again, the same, on every call.
const hud_images_api &image_library();

// Whether this process has opened the image library (or tried to):
// OpenImageIO then has threads and locks of its own, which a child forked
// without exec cannot rely on.
bool image_library_opened();

}  // namespace standin

#endif
