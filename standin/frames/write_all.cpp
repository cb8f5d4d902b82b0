/*
 * Loops over write(2), advancing past the bytes each call took, until none remain.
 */
#include "standin/frames/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace standin {

bool write_all(int fd, const void *data, std::size_t size) {
    const char *p = static_cast<const char *>(data);
    std::size_t done = 0;
    // A size of 0 returns true without touching fd.
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A zero return sets no errno, and retrying could loop forever.
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace standin
