// The per-frame callback of the image filter.
#ifndef OVRA_RENDER_FRAME_PASS_H
#define OVRA_RENDER_FRAME_PASS_H

#include "host/lwhost.h"
#include "render/groups.h"
#include "shell/hudinst.h"

namespace ovra {

// Base-size width and height of a `basesize` choice; any other value gives 160 x 120.
void base_size(int basesize, int &width, int &height);

// The drawing context of one frame of width x height pixels: the scale factors
// image size / base size, the frame number and time, and the item service.
FrameContext frame_context(const hudinst &inst, int width, int height, int frame, double time);

// Copies the frame into the working planes, draws every enabled element in
// the fixed order and writes every pixel back with the "HUD to Alpha" rule.
// When the planes cannot be allocated it reports the error and leaves the
// frame untouched.
//
// Frames of any size are handled: rows, columns and plane indices are counted
// in full width, so frames wider or higher than 65535 pixels are processed
// like any other. A frame with no pixels (a width or height of 0, or a
// negative one from a faulty host) is left as it is: no plane is allocated,
// no line fetched, nothing drawn and no pixel written, and the blinkers keep
// their phases. The element steps thus only ever see scale factors above 0.
void process(LWInstance inst, const FilterAccess *access);

}  // namespace ovra

#endif
