// The static element groups of the frame pass and the blinkers: each enabled
// element copies its colour setting into the drawing colour just before it is
// drawn, with its base-size position and size scaled to the image.
#include <climits>

#include "render/groups.h"
#include "render/plot.h"
#include "render/shapes.h"

namespace ovra {

void draw_tboxes(hudinst &inst, FrameContext &ctx) {
    for (int k = 0; k < 4; ++k) {
        if (inst.tbox_on[k] == 0) continue;
        const int *b = inst.tbox[k];
        ctx.set_colour(inst.tbox_rgb);
        puttbox(ctx.scale_x(b[0]), ctx.scale_y(b[1]), ctx.scale_y(b[2]), ctx.scale_x(b[3]),
                ctx.colour, b[4]);
    }
}

void draw_circles(hudinst &inst, FrameContext &ctx) {
    for (int k = 0; k < 4; ++k) {
        if (inst.circle_on[k] == 0) continue;
        const int *c = inst.circle[k];
        ctx.set_colour(inst.circle_rgb);
        putcircle(ctx.scale_x(c[0]), ctx.scale_y(c[1]), ctx.scale_x(c[2]), ctx.colour);
    }
}

void draw_boxes(hudinst &inst, FrameContext &ctx) {
    for (int k = 0; k < 4; ++k) {
        if (inst.box_on[k] == 0) continue;
        const int *b = inst.box[k];
        ctx.set_colour(inst.box_rgb);
        putbox(ctx.scale_x(b[0]), ctx.scale_y(b[1]), ctx.scale_y(b[2]), ctx.scale_x(b[3]),
               ctx.colour);
    }
}

void draw_lines(hudinst &inst, FrameContext &ctx) {
    for (int k = 0; k < 4; ++k) {
        if (inst.line_on[k] == 0) continue;
        const int *l = inst.line[k];
        ctx.set_colour(inst.line_rgb);
        putline(ctx.scale_x(l[0]), ctx.scale_y(l[1]), ctx.scale_x(l[2]), ctx.scale_y(l[3]),
                ctx.colour);
    }
}

void draw_crosses(hudinst &inst, FrameContext &ctx) {
    for (int k = 0; k < 4; ++k) {
        if (inst.cross_on[k] == 0) continue;
        const int *c = inst.cross[k];
        ctx.set_colour(inst.cross_rgb);
        putcross(ctx.scale_x(c[0]), ctx.scale_y(c[1]), ctx.scale_y(c[2]), ctx.scale_x(c[3]),
                 ctx.colour);
    }
}

namespace {

// True when the frame number is a whole multiple of the blink rate. A rate
// of 0 has no multiples, so the phase of such a blinker never changes; a
// negative rate acts as its magnitude. The remainder is taken in 64 bits:
// INT_MIN % -1 overflows in int.
bool blink_turns(int frame, int rate) {
    if (rate == 0) return false;
    return static_cast<long long>(frame) % static_cast<long long>(rate) == 0;
}

// Negates a blink phase; INT_MIN, whose negation has no int, becomes INT_MAX
// so that the sign still flips.
int flip_phase(int phase) { return phase == INT_MIN ? INT_MAX : -phase; }

}  // namespace

void draw_blinkers(hudinst &inst, FrameContext &ctx) {
    for (int k = 0; k < 4; ++k) {
        if (inst.blink_on[k] == 0) continue;
        const int *b = inst.blink[k];
        if (blink_turns(ctx.frame, b[3])) inst.blink_phase[k] = flip_phase(inst.blink_phase[k]);
        if (inst.blink_phase[k] <= 0) continue;
        ctx.set_colour(inst.blink_rgb[k]);
        blinkcircle(ctx.scale_x(b[0]), ctx.scale_y(b[1]), ctx.scale_x(b[2]), ctx.colour);
    }
}

}  // namespace ovra
