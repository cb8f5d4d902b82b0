// The stream workers' messages relayed to the console.
#include "standin/render/stream_message_relay.h"

#include <unistd.h>

#include <cerrno>

namespace standin {

// Polls the workers' message pipes without a timeout and passes each complete line to take, until
// every pipe has ended or poll fails. Text cut off by a read waits in that worker's own partial_
// entry for the rest.
void MessageRelay::relay() {
    char buf[4096];
    std::size_t open = fds_.size();
    while (open > 0) {
        if (::poll(fds_.data(), fds_.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds_.size(); ++i) {
            if (fds_[i].fd < 0 || !(fds_[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds_[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (!partial_[i].empty()) take(partial_[i], i);
                // poll ignores negative descriptors, so the entry stays and the indexes of fds_
                // and partial_ still match.
                fds_[i].fd = -1;
                --open;
                continue;
            }
            partial_[i].append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = partial_[i].find('\n')) != std::string::npos) {
                take(partial_[i].substr(0, nl), i);
                partial_[i].erase(0, nl + 1);
            }
        }
    }
}

}  // namespace standin
