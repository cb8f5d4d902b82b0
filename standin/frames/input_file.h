// A user's input file opened without blocking on it: anything that is not a
// regular file (a named pipe, a device, a socket, a folder) is refused before
// a byte is read, and what is read is bounded.
#ifndef STANDIN_INPUT_FILE_H
#define STANDIN_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace standin {

// Why an input file was refused; the text names the file ("WHAT PATH: why;
// what to do"). Callers rethrow it as their own error kind.
class InputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws InputFileError unless `path` (symlinks followed) is a regular file.
// `what` names the file's role in the message ("scene", "background image").
// Never opens the file, so a named pipe without a writer cannot block it.
void check_regular_file(const std::string &path, const std::string &what);

// The whole file, read through one descriptor that was checked to be a
// regular file before reading (opened non-blocking, so a named pipe put in
// its place cannot block the open). Throws InputFileError when it cannot be
// opened, is not a regular file, has more than `max_bytes` bytes (also when
// it grows past them while read), or a read fails.
std::string read_regular_file(const std::string &path, const std::string &what, std::uintmax_t max_bytes);

// The same read from a descriptor the caller opened (and still owns, its
// offset at the start), checked to be a regular file first; `path` names it
// in errors. An open that may block must have used O_NONBLOCK.
std::string read_regular_descriptor(int fd, const std::string &path, const std::string &what,
                                    std::uintmax_t max_bytes);

// At most the first `max_bytes` bytes of a file (all of a shorter one), opened
// and checked as read_regular_file does; a longer file is cut, not refused.
std::string read_regular_file_start(const std::string &path, const std::string &what, std::size_t max_bytes);

// "a named pipe (FIFO)", "a character device", ... for a file's mode bits.
std::string file_kind_name(unsigned mode);

}  // namespace standin

#endif
