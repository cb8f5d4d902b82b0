#include "render/horizon.h"

#include <cmath>

#include "render/frame_state.h"
#include "render/groups.h"
#include "render/plot.h"

namespace ovra {

double rx(int x, int y, double angle) {
    return static_cast<double>(x) * std::cos(angle) - static_cast<double>(y) * std::sin(angle);
}

double ry(int x, int y, double angle) {
    return static_cast<double>(y) * std::cos(angle) + static_cast<double>(x) * std::sin(angle);
}

namespace {

// An offset point of the figure, rotated and placed relative to the centre.
// Each rotated offset is truncated on its own before it is added; a sum
// beyond the int range (only for figures far larger than any image) is held
// at the range.
struct Placer {
    int cx, cy;
    double angle;

    void line(int x1, int y1, int x2, int y2, const unsigned char *rgb) const {
        putline(px(x1, y1), py(x1, y1), px(x2, y2), py(x2, y2), rgb);
    }
    int px(int x, int y) const { return clamp(cx + static_cast<long long>(saturate_trunc(rx(x, y, angle)))); }
    int py(int x, int y) const { return clamp(cy + static_cast<long long>(saturate_trunc(ry(x, y, angle)))); }
    static int clamp(long long v) {
        return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
    }
};

}  // namespace

void horizon(int cx, int cy, int height, int width, int type, const unsigned char *rgb,
             double angle) {
    if (!std::isfinite(angle)) return;
    const Placer p{cx, cy, angle};
    const int w2 = width / 2, w4 = width / 4, h2 = height / 2, h4 = height / 4;
    if (type == 0) {
        p.line(-w2, 0, w2, 0, rgb);
    }
    if (type == 1) {
        p.line(-w2, 0, w2, 0, rgb);
        p.line(0, -h2, 0, h2, rgb);
    }
    if (type == 2) {
        p.line(-w2, 0, -w4, 0, rgb);
        p.line(w2, 0, w4, 0, rgb);
        p.line(0, -h2, 0, -h4, rgb);
        p.line(0, h2, 0, h4, rgb);
    }
    if (type == 3) {
        p.line(-w2, 0, 0, h2, rgb);     // left to bottom
        p.line(w2, 0, 0, h2, rgb);      // right to bottom
        p.line(-w2, 0, 0, -h2, rgb);    // left to top
        p.line(w2, 0, 0, -h2, rgb);     // right to top
    }
    if (type == 4) {
        p.line(-w2, -h2, -w4, -h2, rgb);
        p.line(-w2, h2, -w4, h2, rgb);
        p.line(w2, -h2, w4, -h2, rgb);
        p.line(w2, h2, w4, h2, rgb);
        p.line(w2, h2, w2, -h2, rgb);
        p.line(-w2, h2, -w2, -h2, rgb);
    }
}

void draw_horizon(hudinst &inst, FrameContext &ctx) {
    if (inst.hz_item == 0 || !ctx.items || !ctx.items->param) return;
    double rot[3] = {0.0, 0.0, 0.0};
    ctx.items->param(static_cast<LWItemID>(inst.hz_item), LWIP_ROTATION, ctx.time, rot);
    const int white[3] = {255, 255, 255};
    ctx.set_colour(white);
    horizon(i_width / 2, i_height / 2, ctx.scale_y(inst.hz_height), ctx.scale_x(inst.hz_width),
            inst.hz_type, ctx.colour, rot[2]);
}

}  // namespace ovra
