#include "standin/edit/terminal_lines.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace standin {

TerminalLines::TerminalLines(int fd, std::function<void()> on_line) : fd_(fd), on_line_(std::move(on_line)) {
    if (!::isatty(fd_)) return;
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ < 0) return;
    thread_ = std::thread([this] { watch(); });
}

TerminalLines::~TerminalLines() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (stop_ >= 0) ::close(stop_);
}

void TerminalLines::watch() {
    for (;;) {
        pollfd fds[2] = {{stop_, POLLIN, 0}, {fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & (POLLERR | POLLNVAL)) return;
        if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
        // A read by a background process of its controlling terminal stops
        // it: wait for the foreground (not a controlling terminal: -1).
        const pid_t foreground = ::tcgetpgrp(fd_);
        if (foreground != -1 && foreground != ::getpgrp()) {
            pollfd stop{stop_, POLLIN, 0};
            if (::poll(&stop, 1, 200) > 0) return;
            continue;
        }
        char buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;   // the end of the input (Ctrl-D), or the terminal went
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] == '\n') on_line_();
    }
}

}  // namespace standin
