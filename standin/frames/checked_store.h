// Storing an encoded image file's bytes under its temporary name with every
// write and the close checked, so that a full disk is reported instead of
// leaving a short file that looks written. Shared by the PNG writer and the
// image library.
#ifndef STANDIN_FRAMES_CHECKED_STORE_H
#define STANDIN_FRAMES_CHECKED_STORE_H

#include <cstddef>
#include <string>

namespace standin {

// Writes `size` bytes into the file `temp`, which the writer created before
// (create_temporary_for): it is opened without creating and never through a
// symbolic link, so a name swapped under the writer is not followed. Returns
// "" on success; else why it failed and what to do, for a message that names
// the image ("cannot write it: " + the result), and no temporary is left.
std::string store_checked(const std::string &temp, const void *bytes, std::size_t size);

}  // namespace standin

#endif
