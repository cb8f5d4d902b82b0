// Regular-file checks and bounded reads of a user's input files.
#include "standin/frames/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

[[noreturn]] void refuse(const std::string &path, const std::string &what, const std::string &why) {
    throw InputFileError(what + " " + path + ": " + why);
}

void check_mode(const std::string &path, const std::string &what, mode_t mode) {
    if (S_ISREG(mode)) return;
    if (S_ISDIR(mode)) refuse(path, what, "is a folder; give the path of a file");
    refuse(path, what, "is " + file_kind_name(mode) + ", not a regular file; give the path of a file");
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string file_kind_name(unsigned mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a named pipe (FIFO)";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "not a regular file";
    }
}

void check_regular_file(const std::string &path, const std::string &what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        refuse(path, what, std::string("cannot open it: ") + std::strerror(err) + "; check the path");
    }
    check_mode(path, what, st.st_mode);
}

namespace {

// Opened without blocking on a named pipe or a device, and without becoming
// the process's terminal.
int open_for_reading(const std::string &path, const std::string &what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        refuse(path, what, std::string("cannot open it: ") + std::strerror(err) + "; check the path");
    }
    return fd;
}

// The size of the regular file behind `fd`, which then reads blocking.
std::uintmax_t checked_size(int fd, const std::string &path, const std::string &what) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        refuse(path, what, std::string("cannot read it: ") + std::strerror(err));
    }
    check_mode(path, what, st.st_mode);
    // A regular file never blocks; the flag only kept the open from waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return static_cast<std::uintmax_t>(st.st_size);
}

// One read of up to `n` bytes, again when a signal cuts it short; 0 at the
// end of the file. A failure is refused, naming the file.
std::size_t read_some(int fd, char *into, std::size_t n, const std::string &path, const std::string &what) {
    for (;;) {
        const ssize_t got = ::read(fd, into, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        const int err = errno;
        refuse(path, what, std::string("cannot read it: ") + std::strerror(err) + "; check the file");
    }
}

}  // namespace

std::string read_regular_descriptor(int fd, const std::string &path, const std::string &what,
                                   std::uintmax_t max_bytes) {
    const std::uintmax_t size = checked_size(fd, path, what);
    const auto too_big = [&](std::uintmax_t bytes) {
        refuse(path, what,
               "has " + std::to_string(bytes) + " bytes, more than the " + std::to_string(max_bytes) +
                   " such a file may have; give the right file");
    };
    if (size > max_bytes) too_big(size);

    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            // The file may have grown since fstat: a small read tells, before
            // the text is given room for more (doubling it at once would
            // double the memory of every file read whole).
            char probe[4096];
            const std::size_t more = read_some(fd, probe, sizeof probe, path, what);
            if (more == 0) break;
            if (bytes.size() + more > max_bytes) too_big(bytes.size() + more);
            const std::size_t room = std::max({bytes.size() * 2, have + more, std::size_t{4096}});
            bytes.resize(std::min<std::uintmax_t>(max_bytes + 1, room));
            std::copy(probe, probe + more, bytes.data() + have);
            have += more;
            continue;
        }
        const std::size_t n = read_some(fd, bytes.data() + have, bytes.size() - have, path, what);
        if (n == 0) break;
        have += n;
    }
    if (have > max_bytes) too_big(have);
    bytes.resize(have);
    return bytes;
}

std::string read_regular_file(const std::string &path, const std::string &what, std::uintmax_t max_bytes) {
    Descriptor d;
    d.fd = open_for_reading(path, what);
    return read_regular_descriptor(d.fd, path, what, max_bytes);
}

std::string read_regular_file_start(const std::string &path, const std::string &what, std::size_t max_bytes) {
    Descriptor d;
    d.fd = open_for_reading(path, what);
    (void)checked_size(d.fd, path, what);
    std::string bytes(max_bytes, '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const std::size_t n = read_some(d.fd, bytes.data() + have, bytes.size() - have, path, what);
        if (n == 0) break;
        have += n;
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace standin
