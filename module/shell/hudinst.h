// The per-instance settings record of the HUD filter. Positions and sizes are
// in base-size pixels (see render/frame_pass.cpp); colours are red, green,
// blue; item fields hold host item identifiers, 0 meaning none.
#ifndef OVRA_SHELL_HUDINST_H
#define OVRA_SHELL_HUDINST_H

namespace ovra {

struct hudinst {
    int rgbmix;                 // carried in the settings line only
    int pixel;                  // pixel-expansion radius
    int digits;                 // digit size choice; glyph scale is digits + 1
    int toalpha;                // "HUD to Alpha"
    int basesize;               // design resolution choice
    int box_on[4];
    int box[4][4];              // x, y, h, w
    int box_rgb[3];
    int line_on[4];
    int line[4][4];             // start x, start y, end x, end y
    int line_rgb[3];
    int circle_on[4];
    int circle[4][4];           // x, y, r, spare
    int circle_rgb[3];
    int cross_on[4];
    int cross[4][4];            // x, y, h, w
    int cross_rgb[3];
    int tbox_on[4];
    int tbox[4][5];             // x, y, h, w, t (per cent of image showing through)
    int tbox_rgb[3];
    int blink_on[4];
    int blink[4][4];            // x, y, side, rate
    int blink_rgb[4][3];
    int blink_phase[4];         // run-time state: drawn while positive; not saved
    int radar_on;
    int radar_cx;
    int radar_cy;
    int radar_r;
    int radar_sa;               // sweep degrees per frame
    int radar_tl;               // trail lines
    int radar_rgb[3];
    int radar_axis;             // 0 X/Z, 1 X/Y, other Y/Z
    int radar_dot;
    double radar_range;
    int radar_item[8];
    int meter_on[3];
    int meter[3][5];            // x, y, m, t, d
    int meter_rgb[3][3];
    int meter_ctl[3][2];        // item, axis
    double meter_div[3];
    int coord[3][3];            // per axis: on, x, y
    int coord_places;
    int coord_item;
    int coord_rgb[3];
    double coord_div;
    int hz_item;
    int hz_type;
    int hz_height;
    int hz_width;
};

}  // namespace ovra

#endif
