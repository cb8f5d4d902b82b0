/*
 * Works in double throughout and narrows to int only after the finite and range checks, since
 * converting an out-of-range double is undefined.
 */
#include "standin/frei0r/frame_clock.h"

#include <cmath>
#include <limits>

namespace standin::frei0r {

std::optional<FrameAtTime> frame_at_time(double time, double unit, double fps, double first) {
    const double since_first = time * unit * fps;
    const double frame = std::round(first) + std::round(since_first);
    if (!std::isfinite(since_first) || !std::isfinite(frame)) return std::nullopt;
    if (frame < std::numeric_limits<int>::min() || frame > std::numeric_limits<int>::max()) return std::nullopt;
    // At 30 fps and unit 0.001, time 33 gives 0.99: frame 1, on the grid.
    return FrameAtTime{static_cast<int>(frame), std::fabs(since_first - std::round(since_first)) > 0.25};
}

}  // namespace standin::frei0r
