#include "render/radar.h"

#include <cmath>
#include <cstdint>

#include "render/frame_state.h"
#include "render/groups.h"
#include "render/horizon.h"
#include "render/plot.h"
#include "render/raster.h"

namespace ovra {

namespace {

int clamp_int(long long v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// One world position divided by the scan range and truncated per axis.
// False when a quotient is not a number or lies beyond the int range: such
// a position has no place on the scope's integer grid.
bool scope_position(const ItemInfo &items, LWItemID item, double time, double range,
                    long long out[3]) {
    double pos[3] = {0.0, 0.0, 0.0};
    items.param(item, LWIP_W_POSITION, time, pos);
    for (int a = 0; a < 3; ++a) {
        const double q = std::trunc(pos[a] / range);
        if (!(q >= -2147483648.0 && q <= 2147483647.0)) return false;
        out[a] = static_cast<long long>(q);
    }
    return true;
}

// Whether the truncated square root of d1^2 + d2^2 is at most r, decided in
// exact integer arithmetic: trunc(sqrt(s)) <= r exactly when s < (r + 1)^2.
bool within(long long d1, long long d2, int r) {
    if (r < 0) return false;
    const long long a1 = d1 < 0 ? -d1 : d1;
    const long long a2 = d2 < 0 ? -d2 : d2;
    if (a1 > r || a2 > r) return false;     // the distance is at least the larger offset
    const std::uint64_t s = static_cast<std::uint64_t>(a1 * a1) + static_cast<std::uint64_t>(a2 * a2);
    const std::uint64_t limit = static_cast<std::uint64_t>(r + 1LL) * static_cast<std::uint64_t>(r + 1LL);
    return s < limit;
}

// The sweep's leading angle: the product of the degrees per frame and the
// frame number as a 32-bit integer. It is formed in 64 bits and wrapped to
// 32 bits two's complement, so a product beyond the int range is defined and
// every product within it is unchanged.
int sweep_angle(int sa, int frame) {
    const std::uint64_t product =
        static_cast<std::uint64_t>(static_cast<long long>(sa) * static_cast<long long>(frame));
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(product)));
}

}  // namespace

void putradar(int cx, int cy, int r, int angle, int trail, const unsigned char *rgb) {
    if (trail <= 0) return;
    // Every line lies within r of the centre on both axes: a scope wholly
    // outside the image draws nothing.
    const long long reach = r < 0 ? -static_cast<long long>(r) : r;
    if (cx + reach < 0 || cy + reach < 0 || cx - reach >= i_width || cy - reach >= i_height) return;
    // A trail longer than ten full turns only paints over itself; its later
    // lines are not drawn, so a hostile trail length cannot stall the frame.
    // The intensities still fall by 1/trail per line.
    const int lines = trail < kMaxTrailLines ? trail : kMaxTrailLines;
    const double step = 1.0 / trail;
    for (int i = 0; i < lines; ++i) {
        const double theta = static_cast<double>(static_cast<long long>(angle) - i) / 57.3;
        const int ex = clamp_int(cx + static_cast<long long>(saturate_trunc(rx(0, r, theta))));
        const int ey = clamp_int(cy + static_cast<long long>(saturate_trunc(ry(0, r, theta))));
        rline(ex, ey, cx, cy, rgb, 1.0 - i * step);
    }
}

// rpixl with a = 1.0 leaves the colour itself (old * 0 + c), whatever the
// pixel held: the square's visible rows are painted as spans.
void radpixl(int x, int y, int size, const unsigned char *rgb) {
    if (size <= 0) return;
    raster::i64 ulo = x, uhi = static_cast<raster::i64>(x) + size - 1;
    raster::i64 vlo = y, vhi = static_cast<raster::i64>(y) + size - 1;
    if (!raster::clip_interval(ulo, uhi, i_width) || !raster::clip_interval(vlo, vhi, i_height))
        return;
    const unsigned char colour[3] = {rgb[0], rgb[1], rgb[2]};
    for (raster::i64 v = vlo; v <= vhi; ++v) raster::fill_span(v, ulo, uhi, colour);
}

void draw_radar(hudinst &inst, FrameContext &ctx) {
    if (inst.radar_on == 0) return;
    ctx.set_colour(inst.radar_rgb);
    putradar(ctx.scale_x(inst.radar_cx), ctx.scale_y(inst.radar_cy), ctx.scale_x(inst.radar_r),
             sweep_angle(inst.radar_sa, ctx.frame), inst.radar_tl, ctx.colour);

    // The dots are placed relative to the scene's first camera. Without a
    // camera, or with a scan range of 0 or one that is not finite, there is
    // no reference or no scale: the sweep is drawn and no item is plotted.
    if (!ctx.items || !ctx.items->first || !ctx.items->param) return;
    const double range = inst.radar_range;
    if (!std::isfinite(range) || range == 0.0) return;
    const LWItemID camera = ctx.items->first(LWI_CAMERA, 0);
    if (camera == 0) return;
    long long ref[3];
    if (!scope_position(*ctx.items, camera, ctx.time, range, ref)) return;

    // Across and up the screen: X/Z, X/Y, or Y/Z for any other choice.
    const int across = inst.radar_axis == 0 || inst.radar_axis == 1 ? 0 : 1;
    const int up = inst.radar_axis == 1 ? 1 : 2;
    for (int j = 0; j < 8; ++j) {
        if (inst.radar_item[j] == 0) continue;
        long long pos[3];
        if (!scope_position(*ctx.items, static_cast<LWItemID>(inst.radar_item[j]), ctx.time, range, pos))
            continue;
        const long long d1 = ref[across] - pos[across];
        const long long d2 = ref[up] - pos[up];
        if (!within(d1, d2, inst.radar_r)) continue;
        radpixl(ctx.scale_x(static_cast<double>(inst.radar_cx - d1)),
                ctx.scale_y(static_cast<double>(inst.radar_cy + d2)), inst.radar_dot, ctx.colour);
    }
}

}  // namespace ovra
