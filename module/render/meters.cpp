// The three bar meters: each a stack of parallel lines whose length follows
// one scale component of a control item, divided by the meter's divisor and
// held at full scale above it.
#include <climits>
#include <cmath>

#include "render/frame_state.h"
#include "render/groups.h"
#include "render/plot.h"

namespace ovra {

namespace {

// Where to start among `count` lines placed at base, base + 1, ... before
// scaling by `scale`: every line before the returned one lands at -1 or
// below and would draw nothing, so a huge thickness far off the image costs
// no walk. One line of margin absorbs the rounding of the estimate.
long long first_visible(double base, long long count, double scale) {
    if (!(scale > 0.0) || !std::isfinite(scale)) return 0;
    const double k = std::floor(-base - 1.0 / scale) - 1.0;
    if (!(k > 0.0)) return 0;
    return k < static_cast<double>(count) ? static_cast<long long>(k) : count;
}

}  // namespace

void draw_meters(hudinst &inst, FrameContext &ctx) {
    for (int j = 0; j < 3; ++j) {
        if (inst.meter_on[j] == 0) continue;
        const int item = inst.meter_ctl[j][0];
        if (item == 0 || !ctx.items || !ctx.items->param) continue;
        double scale[3] = {0.0, 0.0, 0.0};
        ctx.items->param(static_cast<LWItemID>(item), LWIP_SCALING, ctx.time, scale);

        // A divisor of 0 gives no full-scale value, and a deflection that is
        // not a number (a scale or divisor that is not one) no length: the
        // meter is not drawn.
        const int axis = inst.meter_ctl[j][1];
        const double component = scale[axis == 0 ? 0 : (axis == 1 ? 1 : 2)];
        const double div = inst.meter_div[j];
        if (div == 0.0) continue;
        double v = component / div;
        if (std::isnan(v)) continue;
        if (v > 1.0) v = 1.0;

        const int x = inst.meter[j][0], y = inst.meter[j][1], m = inst.meter[j][2];
        const int t = inst.meter[j][3], d = inst.meter[j][4];
        // A length beyond the int range (a huge negative deflection) is held
        // at the range: the bar runs off the image. 0 x infinity is a zero length.
        const double length = saturate_trunc(static_cast<double>(m) * v);

        ctx.set_colour(inst.meter_rgb[j]);
        if (t <= 0) continue;
        if (d == 0) {
            // Horizontal: rows y .. y + t - 1, growing to the right from x.
            const int x1 = ctx.scale_x(x), x2 = ctx.scale_x(x + length);
            long long last = LLONG_MIN;
            for (long long k = first_visible(y, t, ctx.sy); k < t; ++k) {
                const int row = ctx.scale_y(y + static_cast<double>(k));
                if (ctx.sy > 0.0 && row >= i_height) break;     // rows only grow from here
                // A render smaller than the base size lands several lines on
                // one row; an opaque line drawn again changes nothing.
                if (row == last) continue;
                last = row;
                rline(x1, row, x2, row, ctx.colour, 1.0);
            }
        } else {
            // Vertical: columns x .. x + t - 1, growing upward from y.
            const int y1 = ctx.scale_y(y), y2 = ctx.scale_y(y - length);
            long long last = LLONG_MIN;
            for (long long k = first_visible(x, t, ctx.sx); k < t; ++k) {
                const int col = ctx.scale_x(x + static_cast<double>(k));
                if (ctx.sx > 0.0 && col >= i_width) break;
                if (col == last) continue;
                last = col;
                rline(col, y1, col, y2, ctx.colour, 1.0);
            }
        }
    }
}

}  // namespace ovra
