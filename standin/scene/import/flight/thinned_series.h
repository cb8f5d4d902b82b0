// One series of a flight log's samples (fixes, attitude, a value), kept as
// the reader hands them over: at rising times only (a sample at the time of
// the last kept one, or before it, is dropped and counted), and thinned to
// what frames `frame_seconds` apart need, so that a log recorded far faster
// than the frames holds about two samples a frame, not its every record.
//
// Thinning keeps, of the samples whose times fall within one frame interval
// (floor(time / frame_seconds) alike), the first and the last: every frame,
// whatever its phase against the log's clock, lies between two kept samples
// no more than a frame apart, and linear interpolation between them differs
// from that between the dropped ones by the path's bend within a frame. A
// sample that starts a segment of the file is never dropped, nor the one
// before it. frame_seconds 0 keeps every sample.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_THINNED_SERIES_H
#define STANDIN_SCENE_IMPORT_FLIGHT_THINNED_SERIES_H

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace standin {

// Samples handed over whose time did not rise past the last kept one.
struct DroppedTimes {
    std::size_t repeated = 0;       // at the time of the one before
    std::size_t backwards = 0;      // earlier than the one before
};

// `Sample` has a member `time`, or is a pair whose first is the time; one
// with a member `segment_start` set is a break the file marks.
template <typename Sample>
class ThinnedSeries {
public:
    explicit ThinnedSeries(double frame_seconds = 0) : frame_seconds_(frame_seconds) {}

    void push_back(const Sample &s) {
        const double t = time_of(s);
        if (!kept_.empty() && !(t > time_of(kept_.back()))) {
            ++(t == time_of(kept_.back()) ? dropped_.repeated : dropped_.backwards);
            return;
        }
        // The last kept sample is replaced when it is neither the first of
        // its interval nor a break: the new one is the interval's last now.
        const std::size_t n = kept_.size();
        if (frame_seconds_ > 0 && n >= 2 && !starts_segment(s) && !starts_segment(kept_[n - 1])) {
            const double slot = interval(t);
            if (interval(time_of(kept_[n - 1])) == slot && interval(time_of(kept_[n - 2])) == slot) {
                kept_[n - 1] = s;
                return;
            }
        }
        kept_.push_back(s);
    }
    template <typename... Args>
    void emplace_back(Args &&...args) {
        push_back(Sample(std::forward<Args>(args)...));
    }

    bool empty() const { return kept_.empty(); }
    std::size_t size() const { return kept_.size(); }
    const Sample &front() const { return kept_.front(); }
    const Sample &back() const { return kept_.back(); }
    const Sample &operator[](std::size_t i) const { return kept_[i]; }
    // Changing the samples' times keeps them usable only when their order
    // stays (a whole series moved onto another clock).
    typename std::vector<Sample>::iterator begin() { return kept_.begin(); }
    typename std::vector<Sample>::iterator end() { return kept_.end(); }
    typename std::vector<Sample>::const_iterator begin() const { return kept_.begin(); }
    typename std::vector<Sample>::const_iterator end() const { return kept_.end(); }

    const DroppedTimes &dropped() const { return dropped_; }
    double frame_seconds() const { return frame_seconds_; }

private:
    static double time_of(const Sample &s) {
        if constexpr (requires { s.time; }) return s.time;
        else return s.first;
    }
    static bool starts_segment(const Sample &s) {
        if constexpr (requires { s.segment_start; }) return s.segment_start;
        else return false;
    }
    double interval(double t) const { return std::floor(t / frame_seconds_); }

    double frame_seconds_;
    std::vector<Sample> kept_;
    DroppedTimes dropped_;
};

}  // namespace standin

#endif
