// Placeholder step: not drawn yet.
#include "render/groups.h"

namespace ovra {

void draw_radar(hudinst &, FrameContext &) {}

}  // namespace ovra
