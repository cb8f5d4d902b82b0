// Writing a file so that readers see the old content or the new, never a
// part: the bytes go to a temporary file beside it, created exclusively
// under a name no one can guess, which is renamed into place.
#ifndef STANDIN_ATOMIC_FILE_H
#define STANDIN_ATOMIC_FILE_H

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace standin {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A temporary file just made beside a file: `fd` is open for writing.
struct TemporaryFile {
    std::string name;
    int fd = -1;
};

// Creates a temporary file in the folder of `path`, named "." + its file
// name + ".tmp-" + this process's id + "-" + a random number (the prefix
// lets the next writer find what a killed one left, output_temps.h). It is
// created exclusively: never an existing file, never through a symbolic link
// planted under the name, so another user of a shared folder cannot make a
// write land elsewhere. `mode` as for open(2) (the umask applies). Throws
// FileError naming `path` when no temporary can be made.
TemporaryFile create_temporary_for(const std::string &path, mode_t mode = 0666);

// The file a write of `path` replaces: `path` itself, or, when it is a
// symbolic link, the file the link leads to (so that the link stays and the
// file it shares is written). A link is followed only when it belongs to the
// writer or to the owner of the folder it is in, as the system follows links
// in shared folders; any other throws FileError, as does a loop of links.
std::string write_target(const std::string &path);

// Throws FileError unless a write of `path` could replace it: the file it
// names (write_target) is missing, or is a regular file this user may
// write, and its folder is one this user may write in. Lets a command
// refuse before its work rather than at the end.
void check_replaceable(const std::string &path);

// Writes bytes to path through a temporary file and a rename. A symbolic
// link is written through (write_target). An existing file must be writable
// by this user (else FileError: a read-only file is not replaced) and keeps
// its permission bits and, where the writer may set them, its owner and
// group. Throws FileError naming the file and the reason; on failure the old
// file is untouched and no temporary is left.
void write_file_atomically(const std::string &path, const std::string &bytes);

}  // namespace standin

#endif
