// Placeholder step: not drawn yet.
#include "render/groups.h"

namespace ovra {

void draw_meters(hudinst &, FrameContext &) {}

}  // namespace ovra
