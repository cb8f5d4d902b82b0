// The progress bar of `hud render`: frames done, frames per second and time
// left, redrawn on one line of standard error while it is a terminal.
#ifndef STANDIN_PROGRESS_H
#define STANDIN_PROGRESS_H

#include <chrono>
#include <functional>
#include <string>

namespace standin {

// The bar's text for `done` of `total` frames after `elapsed` seconds, such
// as "[########------------]  40/100 frames  12.5 fps  0:04 left". Without a
// rate yet (nothing done, or no time passed) it shows "-- fps" and "--:-- left".
std::string progress_line(long done, long total, double elapsed_seconds, int bar_width = 24);

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // Draws to file descriptor `fd` only when `enabled`; use
    // Progress::wanted() to decide. `write` replaces the descriptor for tests.
    Progress(long total, bool enabled, int fd = 2);
    Progress(long total, std::function<void(const std::string &)> write,
             std::function<Clock::time_point()> now = Clock::now);
    ~Progress();    // finishes the line if it was drawn
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // True when standard error is a terminal and the user did not ask for quiet.
    static bool wanted(bool quiet);

    bool enabled() const { return static_cast<bool>(write_); }
    long done() const { return done_; }

    // Text shown after the bar's figures, such as "12 workers".
    void set_label(std::string label) { label_ = std::move(label); }

    // One more frame done. Redraws at most ten times a second, and always at
    // the last frame.
    void frame_done();
    // Ends the bar's line so that later messages start on a line of their own.
    void finish();
    // Clears the bar's line before another message is printed, so that the
    // message is not mixed into the bar; the next frame_done draws it again.
    void clear();

private:
    void draw();

    long total_;
    long done_ = 0;
    std::function<void(const std::string &)> write_;
    std::function<Clock::time_point()> now_;
    Clock::time_point start_;
    Clock::time_point last_draw_{};
    std::string label_;
    bool drawn_ = false;
    bool finished_ = false;
};

}  // namespace standin

#endif
