// Hostile settings shared by the module's and the hud command's robustness
// tests: a scene with items to follow and a table of settings at the edges
// of their ranges, each applied over a record with every element on.
#ifndef HUD_TESTS_SUPPORT_HOSTILE_H
#define HUD_TESTS_SUPPORT_HOSTILE_H

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

#include "shell/hudinst.h"

namespace hudtest::hostile {

using ovra::hudinst;

// Items: a camera, eight objects at one point (the radar's targets and the
// meters' and read-out's control), one whose keys span the whole double range
// so that its interpolated motion overflows to infinities and NaN, and one
// standing at the origin with scale 0 (divided by 0 it gives 0 / 0).
inline const char *kScene = R"({
  "fps": 30, "frames": [0, 3], "size": [64, 48],
  "items": [
    {"name": "Cam", "type": "camera", "position": [0, 0, 0]},
    {"name": "T1", "type": "object", "position": [5, 5, 5]},
    {"name": "T2", "type": "object", "position": [5, 5, 5]},
    {"name": "T3", "type": "object", "position": [5, 5, 5]},
    {"name": "T4", "type": "object", "position": [5, 5, 5]},
    {"name": "T5", "type": "object", "position": [5, 5, 5]},
    {"name": "T6", "type": "object", "position": [5, 5, 5]},
    {"name": "T7", "type": "object", "position": [5, 5, 5]},
    {"name": "T8", "type": "object", "position": [5, 5, 5]},
    {"name": "Wild", "type": "object",
     "position": [[0, [-1e308, 1e308, -1e308]], [1, [1e308, -1e308, 1e308]]],
     "rotation": [[0, [-1e308, 1e308, -1e308]], [1, [1e308, -1e308, 1e308]]],
     "scale": [[0, [-1e308, 1e308, 0]], [1, [1e308, -1e308, 0]]]},
    {"name": "Zero", "type": "object", "scale": [0, 0, 0]}
  ]
})";

// Ids count the objects in the order kScene lists them, leaving the camera out: Wild is the ninth
// object, so kTarget + 8, and Zero the tenth. Adding or moving an object in the scene shifts
// these.
constexpr int kTarget = 268435457;      // T1; T2..T8 follow
constexpr int kWild = kTarget + 8;
constexpr int kZero = kTarget + 9;

// Everything on, with the items above.
inline void all_on(hudinst &r, int item) {
    // The loop counters vary some values so that entries of one kind differ: blink rates run from
    // 1 to 4, and the meters' second value is 30, 50 and 70. Fields not written here, such as
    // colours, divisors and circle centres, keep what the caller's record held.
    for (int k = 0; k < 4; ++k) {
        r.box_on[k] = r.line_on[k] = r.circle_on[k] = r.cross_on[k] = r.tbox_on[k] = 1;
        r.blink_on[k] = 1;
        int *b = r.box[k], *l = r.line[k], *c = r.cross[k], *t = r.tbox[k], *s = r.blink[k];
        b[0] = 4 + k; b[1] = 4; b[2] = 20; b[3] = 30;
        l[0] = 0; l[1] = 0; l[2] = 150; l[3] = 110 - k;
        c[0] = 80; c[1] = 60; c[2] = 10; c[3] = 10;
        t[0] = 10; t[1] = 10; t[2] = 30; t[3] = 30; t[4] = 50;
        s[0] = 100; s[1] = 10; s[2] = 8; s[3] = 1 + k;
        r.circle[k][2] = 20;
    }
    r.basesize = 0;
    r.radar_on = 1;
    r.radar_cx = 100; r.radar_cy = 80; r.radar_r = 30; r.radar_sa = 5; r.radar_tl = 10;
    for (int k = 0; k < 8; ++k) r.radar_item[k] = kTarget + k;
    for (int j = 0; j < 3; ++j) {
        r.meter_on[j] = 1;
        r.meter[j][0] = 10; r.meter[j][1] = 30 + 20 * j; r.meter[j][2] = 50; r.meter[j][3] = 4;
        r.meter[j][4] = j & 1;
        r.meter_ctl[j][0] = item;
        r.meter_ctl[j][1] = j;
        r.coord[j][0] = 1; r.coord[j][1] = 5; r.coord[j][2] = 5 + 12 * j;
    }
    r.coord_item = item;
    r.coord_places = 2;
    r.hz_item = item;
    r.hz_type = 3;
}

// The edit belongs after all_on, since many cases change only a few fields and count on the rest
// being set.
struct Case {
    const char *name;
    std::function<void(hudinst &)> edit;
    // The defaults match kScene's size, and a case that lists only a name and an edit gets them.
    int width = 64, height = 48;
};

// The list is built on the first call and lives until the program ends, so references to its cases
// stay valid.
inline const std::vector<Case> &cases() {
    static const std::vector<Case> list = {
        {"radius 2^31-1", [](hudinst &r) {
             // Added to a centre, this radius leaves the int range: radar_cx is 100 after all_on,
             // and 100 + 2147483647 does not fit.
             r.radar_r = INT_MAX;
             for (auto &c : r.circle) c[2] = INT_MAX;
         }},
        {"sizes 2^31-1", [](hudinst &r) {
             // Only sizes grow here; positions keep all_on's small values, so it is a far edge
             // such as 4 + 2147483647 that overflows.
             for (int k = 0; k < 4; ++k) {
                 r.box[k][2] = r.box[k][3] = INT_MAX;
                 r.tbox[k][2] = r.tbox[k][3] = INT_MAX;
                 r.cross[k][2] = r.cross[k][3] = INT_MAX;
                 r.blink[k][2] = INT_MAX;
             }
             for (auto &m : r.meter) m[2] = m[3] = INT_MAX;
             r.hz_height = r.hz_width = INT_MAX;
             r.radar_dot = INT_MAX;
             r.radar_tl = INT_MAX;
         }},
        {"negative sizes", [](hudinst &r) {
             // Small negative values overflow nothing, so this case tries the sign alone.
             for (int k = 0; k < 4; ++k) {
                 r.box[k][2] = r.box[k][3] = -40;
                 r.tbox[k][2] = r.tbox[k][3] = -40;
                 r.cross[k][2] = r.cross[k][3] = -9;
                 r.blink[k][2] = -8;
                 r.circle[k][2] = -20;
             }
             for (auto &m : r.meter) m[2] = m[3] = -50;
             r.hz_height = r.hz_width = -30;
             r.radar_r = -30;
             r.radar_dot = -3;
             r.radar_tl = -10;
         }},
        {"sizes -2^31", [](hudinst &r) {
             // INT_MIN has no positive counterpart in int: negating it or taking its absolute
             // value overflows, which -40 above does not show.
             for (int k = 0; k < 4; ++k) {
                 r.box[k][2] = r.box[k][3] = INT_MIN;
                 r.tbox[k][2] = r.tbox[k][3] = INT_MIN;
                 r.cross[k][2] = r.cross[k][3] = INT_MIN;
                 r.blink[k][2] = INT_MIN;
                 r.circle[k][2] = INT_MIN;
             }
             for (auto &m : r.meter) m[2] = m[3] = INT_MIN;
             r.hz_height = r.hz_width = INT_MIN;
             r.radar_r = r.radar_dot = r.radar_tl = INT_MIN;
         }},
        {"positions at both ends of the int range", [](hudinst &r) {
             for (int k = 0; k < 4; ++k) {
                 r.box[k][0] = r.tbox[k][0] = r.cross[k][0] = r.blink[k][0] = INT_MIN;
                 r.box[k][1] = r.tbox[k][1] = r.cross[k][1] = r.blink[k][1] = INT_MAX;
                 // Ends at opposite limits make the span itself too large: INT_MAX - INT_MIN is
                 // 4294967295, which no 32-bit int holds.
                 r.line[k][0] = INT_MIN; r.line[k][1] = INT_MAX;
                 r.line[k][2] = INT_MAX; r.line[k][3] = INT_MIN;
                 r.circle[k][0] = INT_MAX; r.circle[k][1] = INT_MIN;
             }
             r.radar_cx = INT_MIN; r.radar_cy = INT_MAX;
             for (auto &m : r.meter) { m[0] = INT_MAX; m[1] = INT_MIN; }
             for (auto &c : r.coord) { c[1] = INT_MIN; c[2] = INT_MAX; }
         }},
        {"pixel 4 on a 1x1 frame", [](hudinst &r) { r.pixel = 4; }, 1, 1},
        {"pixel 2^31-1", [](hudinst &r) { r.pixel = INT_MAX; }},
        {"pixel -2^31", [](hudinst &r) { r.pixel = INT_MIN; }},
        {"colour -2^31", [](hudinst &r) {
             // Each array decays to a pointer to its first int, which lets one loop cover them;
             // blink_rgb and meter_rgb hold a colour per element and need loops of their own.
             for (int *rgb : {r.box_rgb, r.line_rgb, r.circle_rgb, r.cross_rgb, r.tbox_rgb,
                              r.radar_rgb, r.coord_rgb})
                 rgb[0] = rgb[1] = rgb[2] = INT_MIN;
             for (auto &c : r.blink_rgb) c[0] = c[1] = c[2] = INT_MIN;
             for (auto &c : r.meter_rgb) c[0] = c[1] = c[2] = INT_MIN;
         }},
        {"eight radar items at one point, dots of every size", [](hudinst &r) {
             r.radar_dot = 40;
             // The targets stand at 5, and 5 / 1e-300 is 5e300: still finite, but far outside int,
             // and its square is infinite.
             r.radar_range = 1e-300;
         }},
        {"rate 0", [](hudinst &r) { for (auto &b : r.blink) b[3] = 0; }},
        {"rate -2^31 and -1", [](hudinst &r) {
             // blink[3] keeps rate 4 from all_on, so one ordinary blinker stands beside the three
             // extreme ones.
             r.blink[0][3] = INT_MIN; r.blink[1][3] = -1; r.blink[2][3] = INT_MAX;
         }},
        {"divisors 0", [](hudinst &r) {
             r.radar_range = 0.0;
             for (double &d : r.meter_div) d = 0.0;
             r.coord_div = 0.0;
         }},
        {"divisors 0 on an item at the origin with scale 0", [](hudinst &r) {
             r.radar_range = 0.0;
             for (double &d : r.meter_div) d = 0.0;
             // Negative zero compares equal to 0.0 but turns the sign of a quotient round: 5 /
             // -0.0 is minus infinity, while 0 / -0.0 is NaN.
             r.coord_div = -0.0;
             for (auto &c : r.meter_ctl) c[0] = kZero;
             r.coord_item = r.hz_item = kZero;
             for (int &i : r.radar_item) i = kZero;
         }},
        {"divisors NaN and infinite", [](hudinst &r) {
             r.radar_range = std::nan("");
             // 1e-320 is subnormal: it is not 0, so a test for zero lets it through, yet 1 /
             // 1e-320 overflows to infinity.
             r.meter_div[0] = INFINITY; r.meter_div[1] = -INFINITY; r.meter_div[2] = 1e-320;
             r.coord_div = std::nan("");
         }},
        {"NaN-producing motion", [](hudinst &r) {
             // From one of Wild's keys to the next the difference is 2e308, above the largest
             // double of about 1.8e308.
             for (auto &c : r.meter_ctl) c[0] = kWild;
             r.coord_item = r.hz_item = kWild;
             for (int &i : r.radar_item) i = kWild;
             r.radar_range = 1e-300;
         }},
        {"choices out of range", [](hudinst &r) {
             r.basesize = INT_MIN; r.digits = INT_MAX; r.coord_places = INT_MIN;
             r.hz_type = INT_MAX; r.radar_axis = -7;
             for (auto &m : r.meter) m[4] = INT_MIN;
             // Only c[1] changes, so the item stays a real one while the choice made about it is
             // not.
             for (auto &c : r.meter_ctl) c[1] = INT_MAX;
         }},
        {"sweep speed and trail at the int range", [](hudinst &r) {
             r.radar_sa = INT_MIN; r.radar_tl = INT_MAX;
         }},
        {"transparency at the int range", [](hudinst &r) {
             // Beside the two int limits, -100 and 150 are too small to overflow and try the plain
             // out-of-range path.
             r.tbox[0][4] = INT_MIN; r.tbox[1][4] = INT_MAX; r.tbox[2][4] = -100; r.tbox[3][4] = 150;
         }},
    };
    return list;
}

}  // namespace hudtest::hostile

#endif
