// The scene frame an editor's time stands for. An editor hands a filter only
// a time (seconds in MLT, milliseconds in ffmpeg), never a frame number or a
// rate; the scene's rate turns it into a frame.
#ifndef STANDIN_FREI0R_FRAME_CLOCK_H
#define STANDIN_FREI0R_FRAME_CLOCK_H

#include <optional>

namespace standin::frei0r {

struct FrameAtTime {
    int frame = 0;
    // The time lies more than a quarter frame away from the frame's own time
    // (a seek into the middle of a frame, a variable frame rate).
    bool off_grid = false;
};

// frame = first + round(time x unit x fps), halves away from zero, with
// `first` rounded to a whole frame. Rounding, not truncating: containers keep
// times to a millisecond, so a frame's time often comes back a little early.
// None when a value is not a number or the frame lies outside the range of an
// int.
std::optional<FrameAtTime> frame_at_time(double time, double unit, double fps, double first);

}  // namespace standin::frei0r

#endif
