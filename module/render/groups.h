// The element groups of the frame pass, drawn in this order: transparent
// boxes, horizon, circles, boxes, lines, crosses, blinkers, radar, meters,
// coordinate read-out. Each step reads the record, copies its colour into the
// shared drawing colour just before drawing an element, and draws with
// coordinates scaled from the base size.
#ifndef OVRA_RENDER_GROUPS_H
#define OVRA_RENDER_GROUPS_H

#include "host/lwhost.h"
#include "render/numeric.h"
#include "shell/hudinst.h"

namespace ovra {

// What a group step needs to know about the frame being drawn.
struct FrameContext {
    double sx = 1.0;                // horizontal scale: image width / base width
    double sy = 1.0;                // vertical scale: image height / base height
    int frame = 0;                  // frame number from the access record
    double time = 0.0;              // frame time from the access record
    const ItemInfo *items = nullptr;// item service for the instruments (may be null)
    unsigned char colour[3] = {0, 0, 0};    // the shared drawing colour

    // A horizontal (width, radius, x) or vertical (height, y) base-size value
    // in image pixels, truncated toward zero and saturated to the int range.
    int scale_x(double v) const { return saturate_trunc(v * sx); }
    int scale_y(double v) const { return saturate_trunc(v * sy); }

    // Copies a colour setting into the drawing colour, low 8 bits of each int.
    void set_colour(const int rgb[3]) {
        colour[0] = low_byte(rgb[0]);
        colour[1] = low_byte(rgb[1]);
        colour[2] = low_byte(rgb[2]);
    }
};

// Static elements (render/static_groups.cpp).
void draw_tboxes(hudinst &inst, FrameContext &ctx);
void draw_circles(hudinst &inst, FrameContext &ctx);
void draw_boxes(hudinst &inst, FrameContext &ctx);
void draw_lines(hudinst &inst, FrameContext &ctx);
void draw_crosses(hudinst &inst, FrameContext &ctx);
void draw_blinkers(hudinst &inst, FrameContext &ctx);   // also updates blink_phase

// Instruments.
void draw_horizon(hudinst &inst, FrameContext &ctx);    // render/horizon.cpp
void draw_radar(hudinst &inst, FrameContext &ctx);      // render/radar.cpp
void draw_meters(hudinst &inst, FrameContext &ctx);     // render/meters.cpp
void draw_readout(hudinst &inst, FrameContext &ctx);    // render/readout.cpp

}  // namespace ovra

#endif
