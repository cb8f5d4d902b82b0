// Placeholder step: not drawn yet.
#include "render/groups.h"

namespace ovra {

void draw_horizon(hudinst &, FrameContext &) {}

}  // namespace ovra
