// Lines typed at a terminal: each one calls back, on a thread of its own,
// while the watch lasts; nothing is watched when the input is no terminal.
#ifndef STANDIN_TERMINAL_LINES_H
#define STANDIN_TERMINAL_LINES_H

#include <functional>
#include <thread>

namespace standin {

class TerminalLines {
public:
    // Watches `fd` when it is a terminal: `on_line` is called on the
    // watcher's thread for each line ended there. A process in the
    // terminal's background reads nothing (it would be stopped for it)
    // until it is in the foreground again. The watch ends at the end of
    // the input or when the object goes.
    TerminalLines(int fd, std::function<void()> on_line);
    ~TerminalLines();
    TerminalLines(const TerminalLines &) = delete;
    TerminalLines &operator=(const TerminalLines &) = delete;

    bool watching() const { return thread_.joinable(); }

private:
    void watch();

    int fd_;
    int stop_ = -1;
    std::function<void()> on_line_;
    std::thread thread_;
};

}  // namespace standin

#endif
