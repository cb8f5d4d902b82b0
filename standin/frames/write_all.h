// Writing every byte to a file descriptor, the one loop that the command's
// pipes, worker lines and progress bar share.
#ifndef STANDIN_WRITE_ALL_H
#define STANDIN_WRITE_ALL_H

#include <cstddef>
#include <string>

namespace standin {

// Writes `size` bytes to `fd`, going on after interruptions and partial
// writes. Returns false when a write fails (errno says why; EIO for a write
// that took nothing).
bool write_all(int fd, const void *data, std::size_t size);
inline bool write_all(int fd, const std::string &text) { return write_all(fd, text.data(), text.size()); }

}  // namespace standin

#endif
