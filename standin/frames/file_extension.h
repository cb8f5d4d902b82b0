// The extension of a file name, dot included, in lower case: how the host
// tells formats apart by name (".PNG" and ".png" alike).
#ifndef STANDIN_FILE_EXTENSION_H
#define STANDIN_FILE_EXTENSION_H

#include <string>

namespace standin {

// "shot.EXR" gives ".exr"; a name without one gives "".
std::string lower_extension(const std::string &path);

}  // namespace standin

#endif
