// Hostile settings through the built module: each is loaded as a settings
// line and rendered over a few frames with a scene's items; every frame
// completes, writes only inside the frame and follows the alpha rule, and
// where a value's drawing is defined, it is drawn so.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "persist/settings_line.h"
#include "scene.h"
#include "shell/hudinst.h"
#include "shell/instance.h"
#include "support/hud.h"

namespace {

using ovra::hudinst;

// Items: a camera, eight objects at one point (the radar's targets and the
// meters' and read-out's control), one whose keys span the whole double range
// so that its interpolated motion overflows to infinities and NaN, and one
// standing at the origin with scale 0 (divided by 0 it gives 0 / 0).
const char *kScene = R"({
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

constexpr int kTarget = 268435457;      // T1; T2..T8 follow
constexpr int kWild = kTarget + 8;
constexpr int kZero = kTarget + 9;

// Everything on, with the items above.
void all_on(hudinst &r, int item) {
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

struct Case {
    const char *name;
    std::function<void(hudinst &)> edit;
    int width = 64, height = 48;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> list = {
        {"radius 2^31-1", [](hudinst &r) {
             r.radar_r = INT_MAX;
             for (auto &c : r.circle) c[2] = INT_MAX;
         }},
        {"sizes 2^31-1", [](hudinst &r) {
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
             for (int *rgb : {r.box_rgb, r.line_rgb, r.circle_rgb, r.cross_rgb, r.tbox_rgb,
                              r.radar_rgb, r.coord_rgb})
                 rgb[0] = rgb[1] = rgb[2] = INT_MIN;
             for (auto &c : r.blink_rgb) c[0] = c[1] = c[2] = INT_MIN;
             for (auto &c : r.meter_rgb) c[0] = c[1] = c[2] = INT_MIN;
         }},
        {"eight radar items at one point, dots of every size", [](hudinst &r) {
             r.radar_dot = 40;
             r.radar_range = 1e-300;
         }},
        {"rate 0", [](hudinst &r) { for (auto &b : r.blink) b[3] = 0; }},
        {"rate -2^31 and -1", [](hudinst &r) {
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
             r.coord_div = -0.0;
             for (auto &c : r.meter_ctl) c[0] = kZero;
             r.coord_item = r.hz_item = kZero;
             for (int &i : r.radar_item) i = kZero;
         }},
        {"divisors NaN and infinite", [](hudinst &r) {
             r.radar_range = std::nan("");
             r.meter_div[0] = INFINITY; r.meter_div[1] = -INFINITY; r.meter_div[2] = 1e-320;
             r.coord_div = std::nan("");
         }},
        {"NaN-producing motion", [](hudinst &r) {
             for (auto &c : r.meter_ctl) c[0] = kWild;
             r.coord_item = r.hz_item = kWild;
             for (int &i : r.radar_item) i = kWild;
             r.radar_range = 1e-300;
         }},
        {"choices out of range", [](hudinst &r) {
             r.basesize = INT_MIN; r.digits = INT_MAX; r.coord_places = INT_MIN;
             r.hz_type = INT_MAX; r.radar_axis = -7;
             for (auto &m : r.meter) m[4] = INT_MIN;
             for (auto &c : r.meter_ctl) c[1] = INT_MAX;
         }},
        {"sweep speed and trail at the int range", [](hudinst &r) {
             r.radar_sa = INT_MIN; r.radar_tl = INT_MAX;
         }},
        {"transparency at the int range", [](hudinst &r) {
             r.tbox[0][4] = INT_MIN; r.tbox[1][4] = INT_MAX; r.tbox[2][4] = -100; r.tbox[3][4] = 150;
         }},
    };
    return list;
}

// What a pass may hand back: the input's alpha, or 255 where "HUD to Alpha"
// is on and the pixel is not black.
void expect_alpha_rule(const standin::Frame &in, const standin::Frame &out, bool toalpha,
                       const std::string &where) {
    int wrong = 0;
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            const uint8_t *o = out.pixel(x, y);
            const bool lit = o[0] + o[1] + o[2] > 0;
            if (o[3] != (toalpha && lit ? 255 : in.pixel(x, y)[3])) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << where;
}

TEST(Hostile, EveryFrameCompletesWithTheAlphaRule) {
    const standin::Scene scene = standin::Scene::parse(kScene, "hostile.json");
    for (const Case &c : cases()) {
        for (int toalpha : {0, 1}) {
            hudtest::Hud hud;
            ASSERT_TRUE(hud.ok());
            hud.set_items(&scene);
            hudinst r;
            ovra::set_defaults(r);
            all_on(r, kTarget);
            c.edit(r);
            r.toalpha = toalpha;
            ovra::settings_buffer line;
            ovra::format_line(r, line);
            hud.load(line);
            standin::Frame in(c.width, c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    uint8_t *p = in.pixel(x, y);
                    p[0] = static_cast<uint8_t>(x * 3); p[1] = static_cast<uint8_t>(y * 5);
                    p[2] = static_cast<uint8_t>((x + y) & 1); p[3] = static_cast<uint8_t>(x + y);
                }
            for (int frame : {0, 1, 2, INT_MAX, INT_MIN}) {
                const std::string where = std::string(c.name) + ", toalpha " + std::to_string(toalpha) +
                                          ", frame " + std::to_string(frame);
                const standin::Frame out = hud.process(in, frame, scene.time_of(frame));
                ASSERT_EQ(out.width(), in.width()) << where;
                EXPECT_EQ(hud.last_stats().bad_writes, 0) << where;
                EXPECT_EQ(hud.last_stats().bad_lines, 0) << where;
                EXPECT_TRUE(hud.services().messages().empty()) << where;
                expect_alpha_rule(in, out, toalpha != 0, where);
            }
        }
    }
}

// Where hostile values have a defined drawing, it is drawn: a colour of
// -2^31 is byte 0, and pixel expansion 4 on a 1x1 frame still plots the one
// pixel a line crosses.
TEST(Hostile, DefinedDrawingOfHostileValues) {
    {
        hudtest::Hud hud;
        ASSERT_TRUE(hud.ok());
        hudinst &r = hud.inst();
        r.line_on[0] = 1;
        r.line[0][0] = 0; r.line[0][1] = 0; r.line[0][2] = 100; r.line[0][3] = 0;
        r.line_rgb[0] = INT_MIN; r.line_rgb[1] = 256 + 7; r.line_rgb[2] = -1;
        r.basesize = 0;
        standin::Frame in(160, 120);
        in.fill(50, 60, 70, 80);
        const standin::Frame out = hud.process(in);
        const uint8_t *p = out.pixel(50, 0);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 7);
        EXPECT_EQ(p[2], 255);
    }
    {
        hudtest::Hud hud;
        ASSERT_TRUE(hud.ok());
        hudinst &r = hud.inst();
        r.pixel = 4;
        r.line_on[0] = 1;
        r.line[0][0] = -50; r.line[0][1] = 0; r.line[0][2] = 50; r.line[0][3] = 0;
        r.line_rgb[0] = 200; r.line_rgb[1] = 100; r.line_rgb[2] = 0;
        standin::Frame in(1, 1);
        in.fill(1, 2, 3, 4);
        const standin::Frame out = hud.process(in);
        EXPECT_EQ(out.pixel(0, 0)[0], 200);
        EXPECT_EQ(out.pixel(0, 0)[1], 100);
        EXPECT_EQ(out.pixel(0, 0)[2], 0);
        EXPECT_EQ(out.pixel(0, 0)[3], 4);
    }
}

}  // namespace
