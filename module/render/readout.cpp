// The coordinate read-out: the world position of one item, one number per
// axis, in the digit font, on top of everything else.
#include <cmath>
#include <cstdio>

#include "render/digits.h"
#include "render/groups.h"

namespace ovra {

namespace {

// Digit count and cap of one axis for a `coord_places` choice: four, six or
// eight digits; the eight-digit X and Z keep one digit less of range.
struct Places {
    int digits;
    int cap;
};

Places places_for(int coord_places, int axis) {
    if (coord_places == 0) return {4, 9999};
    if (coord_places == 1) return {6, 99999};
    return {8, axis == 1 ? 99999999 : 9999999};
}

// The divisor applied to the position: "Divide by :" scales the shown
// numbers (a scene in metres read out in kilometres with 1000). A divisor
// of 0 or one that is not finite has no sensible quotient; the position is
// then shown undivided, as it is at the default of 1.
double divisor(double coord_div) {
    return std::isfinite(coord_div) && coord_div != 0.0 ? coord_div : 1.0;
}

}  // namespace

void draw_readout(hudinst &inst, FrameContext &ctx) {
    if (inst.coord_item == 0 || !ctx.items || !ctx.items->param) return;
    double pos[3] = {0.0, 0.0, 0.0};
    ctx.items->param(static_cast<LWItemID>(inst.coord_item), LWIP_W_POSITION, ctx.time, pos);
    ctx.set_colour(inst.coord_rgb);

    const double div = divisor(inst.coord_div);
    for (int axis = 0; axis < 3; ++axis) {
        const int *entry = inst.coord[axis];
        if (entry[0] == 0) continue;
        // The magnitude of the truncated value, worked out in double so that
        // positions beyond the int range (and the magnitude of INT_MIN) show
        // as the cap. A position that is not a number has nothing to show.
        const double value = pos[axis] / div;
        if (std::isnan(value)) continue;
        const Places p = places_for(inst.coord_places, axis);
        const double magnitude = std::trunc(std::fabs(value));
        const int shown = magnitude < p.cap ? static_cast<int>(magnitude) : p.cap;
        char text[16];
        std::snprintf(text, sizeof text, "%.*d", p.digits, shown);
        putstring(ctx.scale_x(entry[1]), ctx.scale_y(entry[2]), text, ctx.colour);
    }
}

}  // namespace ovra
