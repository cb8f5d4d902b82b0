// Placeholder steps: the static elements are not drawn yet.
#include "render/groups.h"

namespace ovra {

void draw_tboxes(hudinst &, FrameContext &) {}
void draw_circles(hudinst &, FrameContext &) {}
void draw_boxes(hudinst &, FrameContext &) {}
void draw_lines(hudinst &, FrameContext &) {}
void draw_crosses(hudinst &, FrameContext &) {}
void draw_blinkers(hudinst &, FrameContext &) {}

}  // namespace ovra
