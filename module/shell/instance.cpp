/*
 * Creates, copies and frees settings records as plain memory blocks: malloc, memcpy and free are
 * enough because hudinst holds only ints and doubles.
 */
#include "shell/instance.h"

#include <cstdlib>
#include <cstring>

namespace ovra {

namespace {

template <std::size_t N>
void fill(int (&a)[N], int v) {
    for (int &x : a) x = v;
}

template <std::size_t N, std::size_t M>
void fill(int (&a)[N][M], int v) {
    for (auto &row : a) fill(row, v);
}

}  // namespace

void set_defaults(hudinst &inst) {
    // Zeroing first switches off each element and clears the item fields; only the non-zero
    // defaults follow.
    std::memset(&inst, 0, sizeof inst);
    inst.rgbmix = 100;
    inst.basesize = 1;
    fill(inst.box_rgb, 255);
    fill(inst.line_rgb, 255);
    fill(inst.circle_rgb, 255);
    fill(inst.cross_rgb, 255);
    fill(inst.tbox_rgb, 255);
    fill(inst.blink_rgb, 255);
    fill(inst.radar_rgb, 255);
    fill(inst.meter_rgb, 255);
    fill(inst.coord_rgb, 255);
    for (auto &c : inst.circle) {
        c[0] = 255;
        c[1] = 255;
        c[2] = 255;
    }
    for (auto &t : inst.tbox) t[4] = 100;
    // Must not be 0: draw_blinkers flips the phase by negating it, so 0 would stay 0 and never be
    // drawn. From -1 the first flip gives 1, which is drawn.
    fill(inst.blink_phase, -1);
    inst.radar_dot = 1;
    inst.radar_range = 1.0;
    for (double &d : inst.meter_div) d = 1.0;
    inst.coord_div = 1.0;
    inst.hz_height = 30;
    inst.hz_width = 30;
}

LWInstance create(LWError *) {
    auto *inst = static_cast<hudinst *>(std::malloc(sizeof(hudinst)));
    if (!inst) return nullptr;
    set_defaults(*inst);
    return inst;
}

void destroy(LWInstance inst) { std::free(inst); }

LWError copy(LWInstance from, LWInstance to) {
    if (from && to && from != to) std::memcpy(to, from, sizeof(hudinst));
    return nullptr;
}

}  // namespace ovra
