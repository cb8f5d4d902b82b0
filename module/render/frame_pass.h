// The per-frame callback of the image filter.
#ifndef OVRA_RENDER_FRAME_PASS_H
#define OVRA_RENDER_FRAME_PASS_H

#include "host/lwhost.h"
#include "shell/hudinst.h"

namespace ovra {

// Base-size width and height of a `basesize` choice; any other value gives 160 x 120.
void base_size(int basesize, int &width, int &height);

// Copies the frame into the working planes, draws every enabled element in
// the fixed order and writes every pixel back with the "HUD to Alpha" rule.
// When the planes cannot be allocated it reports the error and leaves the
// frame untouched. A frame with no pixels is left as it is.
void process(LWInstance inst, const FilterAccess *access);

}  // namespace ovra

#endif
