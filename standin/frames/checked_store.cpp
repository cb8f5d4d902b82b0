/*
 * Fills a temporary file that already exists and returns any failure as text instead of throwing,
 * so that each caller can word its own message.
 */
#include "standin/frames/checked_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "standin/frames/write_all.h"

namespace standin {

std::string store_checked(const std::string &temp, const void *bytes, std::size_t size) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno)) + "; check that the folder exists and is writable";
    const bool written = write_all(fd, bytes, size);
    // close may change errno, so the write's reason is saved first; it wins when both fail.
    const int write_error = errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed) return {};
    const std::string why = std::strerror(written ? errno : write_error);
    std::remove(temp.c_str());
    return why + "; the file was left as it was";
}

}  // namespace standin
