/*
 * Keeps a one-line progress bar on a terminal by rewriting it in place. Each frame_done counts a
 * frame and, when a redraw is due, draw sends the text of progress_line through write_; with an
 * empty write_ frames are counted but nothing is drawn. drawn_ records whether a bar stands on the
 * line, which decides if clear and finish have anything to do.
 */
#include "standin/render/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "standin/frames/write_all.h"

namespace standin {

namespace {

// Rounds to whole seconds before splitting, so 59.6 gives 1:00 and not 0:60; 3725 gives 1:02:05.
std::string clock_text(double seconds) {
    const long s = static_cast<long>(std::lround(seconds));
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

}  // namespace

std::string progress_line(long done, long total, double elapsed, int bar_width) {
    // A total of at least 1 keeps the division defined, and done within 0 to total keeps both runs
    // of the bar from a negative length.
    if (total < 1) total = 1;
    if (done > total) done = total;
    if (done < 0) done = 0;
    // Rounds down, so the bar is full only at the last frame: 40 of 100 at width 24 gives 960 /
    // 100 = 9 marks.
    const int filled = static_cast<int>(static_cast<long long>(done) * bar_width / total);
    std::string line = "[" + std::string(filled, '#') + std::string(bar_width - filled, '-') + "]";
    const std::string total_text = std::to_string(total);
    std::string done_text = std::to_string(done);
    if (done_text.size() < total_text.size())
        done_text.insert(0, total_text.size() - done_text.size(), ' ');
    line += " " + done_text + "/" + total_text + " frames";
    if (done > 0 && elapsed > 0) {
        const double fps = done / elapsed;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", fps);
        line += std::string("  ") + buf + " fps";
        // Assumes the mean rate since the start: 40 of 100 frames in 3.2 seconds is 12.5 fps, so
        // 60 more take 4.8 seconds, shown as 0:05.
        line += "  " + clock_text((total - done) / fps) + " left";
    } else {
        line += "  -- fps  --:-- left";
    }
    return line;
}

Progress::Progress(long total, bool enabled, int fd) : total_(total), now_(Clock::now) {
    // A bar that cannot be drawn is not worth an error.
    if (enabled) write_ = [fd](const std::string &text) { (void)write_all(fd, text); };
    start_ = now_();
}

Progress::Progress(long total, std::function<void(const std::string &)> write,
                   std::function<Clock::time_point()> now)
    : total_(total), write_(std::move(write)), now_(std::move(now)) {
    start_ = now_();
}

Progress::~Progress() { finish(); }

bool Progress::wanted(bool quiet) { return !quiet && ::isatty(2) == 1; }

void Progress::frame_done() {
    ++done_;
    if (!write_ || finished_) return;
    const auto t = now_();
    // After clear, drawn_ is false, so the next frame redraws without waiting out the interval.
    if (done_ >= total_ || !drawn_ || t - last_draw_ >= std::chrono::milliseconds(100)) {
        last_draw_ = t;
        draw();
    }
}

void Progress::draw() {
    const double elapsed = std::chrono::duration<double>(now_() - start_).count();
    // \r returns to the line's start, \033[K clears what a longer line left.
    write_("\r" + progress_line(done_, total_, elapsed) + (label_.empty() ? "" : "  " + label_) + "\033[K");
    drawn_ = true;
}

void Progress::clear() {
    if (write_ && drawn_ && !finished_) {
        write_("\r\033[K");
        drawn_ = false;
    }
}

void Progress::finish() {
    if (write_ && drawn_ && !finished_) write_("\n");
    // Makes a second call, such as the destructor's after an explicit finish, write nothing.
    finished_ = true;
}

}  // namespace standin
