#include "standin/cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace standin {

namespace {

bool closed_at_start[3] = {false, false, false};

}  // namespace

void hold_closed_standard_streams() {
    for (int fd = 0; fd < 3; ++fd) closed_at_start[fd] = ::fcntl(fd, F_GETFD) < 0;
    for (int fd = 0; fd < 3; ++fd) {
        if (!closed_at_start[fd]) continue;
        // The lowest free number: this one, as the lower ones are open by now.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

bool standard_stream_was_closed(int fd) { return fd >= 0 && fd < 3 && closed_at_start[fd]; }

}  // namespace standin
