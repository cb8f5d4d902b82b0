// Writing a file so that readers see the old content or the new, never a
// part: the bytes go to a temporary file beside it, which is renamed into place.
#ifndef STANDIN_ATOMIC_FILE_H
#define STANDIN_ATOMIC_FILE_H

#include <stdexcept>
#include <string>

namespace standin {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A temporary name in the same folder as `path`, unique to this process.
std::string temporary_name_for(const std::string &path);

// Writes bytes to path through a temporary file and a rename. An existing
// file keeps its permission bits. Throws FileError naming the file and the
// reason; on failure the old file is untouched and no temporary is left.
void write_file_atomically(const std::string &path, const std::string &bytes);

}  // namespace standin

#endif
