#include "standin/frames/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "standin/frames/write_all.h"

namespace standin {

std::string temporary_name_for(const std::string &path) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path p(path);
    const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : ".";
    return (dir / ("." + p.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter++)))
        .string();
}

void write_file_atomically(const std::string &path, const std::string &bytes) {
    const std::string temp = temporary_name_for(path);
    mode_t mode = 0666;
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed) mode = st.st_mode & 07777;

    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw FileError("file " + path + ": cannot write it: " + std::strerror(errno) +
                        "; check that its folder exists and is writable");
    }
    auto fail = [&](const std::string &what) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        throw FileError("file " + path + ": " + what + ": " + why + "; the file was left as it was");
    };
    if (!write_all(fd, bytes)) fail("cannot write it");
    if (existed) {
        if (::fchmod(fd, mode) != 0) fail("cannot keep its permissions");
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) fail("cannot set its permissions");
    }
    if (::fsync(fd) != 0) fail("cannot flush it to disk");
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw FileError("file " + path + ": cannot close it: " + why + "; the file was left as it was");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw FileError("file " + path + ": cannot rename the new content into place: " + why);
    }
}

}  // namespace standin
