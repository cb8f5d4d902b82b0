// Placeholder step: not drawn yet.
#include "render/groups.h"

namespace ovra {

void draw_readout(hudinst &, FrameContext &) {}

}  // namespace ovra
