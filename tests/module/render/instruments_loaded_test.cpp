// All four instruments through the loaded module: a frame pass over a small
// scene answered by the stand-in host's item service, checked pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "support/hud.h"

namespace {

constexpr LWItemID kJet = 0x10000001;
constexpr LWItemID kTarget = 0x10000002;
constexpr LWItemID kGauge = 0x10000003;
constexpr LWItemID kCamera = 0x30000001;

// Items with fixed parameters per code; every query is recorded.
class FixedItems : public standin::ItemSource {
public:
    std::map<std::pair<LWItemID, int>, std::array<double, 3>> values;
    mutable std::vector<std::pair<LWItemID, double>> asked;     // (item, time)

    LWItemID first(int type) const override { return type == LWI_CAMERA ? kCamera : kJet; }
    LWItemID next(LWItemID) const override { return 0; }
    LWItemID firstChild(LWItemID) const override { return 0; }
    LWItemID nextChild(LWItemID, LWItemID) const override { return 0; }
    LWItemID parent(LWItemID) const override { return 0; }
    bool known(LWItemID item) const override {
        return item == kJet || item == kTarget || item == kGauge || item == kCamera;
    }
    int type(LWItemID item) const override { return item == kCamera ? LWI_CAMERA : LWI_OBJECT; }
    const char *name(LWItemID) const override { return "item"; }
    void param(LWItemID item, int code, double time, double vec[3]) const override {
        asked.push_back({item, time});
        const auto it = values.find({item, code});
        for (int i = 0; i < 3; ++i) vec[i] = it == values.end() ? 0.0 : it->second[i];
    }
};

using Point = std::pair<int, int>;
using Colour = std::array<int, 3>;

void add_run(std::map<Point, Colour> &out, int x1, int y1, int x2, int y2, Colour c) {
    for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) out[{x, y}] = c;
}

TEST(InstrumentsLoaded, HorizonRadarMeterAndReadoutInOneFrame) {
    FixedItems items;
    items.values[{kJet, LWIP_ROTATION}] = {0.3, 0.1, std::acos(-1.0) / 2};   // banked 90 degrees
    items.values[{kJet, LWIP_W_POSITION}] = {-17.8, 0, 0};
    items.values[{kCamera, LWIP_W_POSITION}] = {100, 5, 200};
    items.values[{kTarget, LWIP_W_POSITION}] = {103, 9, 196};
    items.values[{kGauge, LWIP_SCALING}] = {0.5, 9, 9};

    hudtest::Hud h;
    ASSERT_TRUE(h.ok());
    h.set_items(&items);
    ovra::hudinst &inst = h.inst();
    inst.basesize = 0;              // 160 x 120: twice over in a 320 x 240 frame
    inst.hz_item = static_cast<int>(kJet);
    inst.hz_type = 0;
    inst.hz_width = 10;             // 20 pixels: W2 = 10

    inst.radar_on = 1;
    inst.radar_cx = 130, inst.radar_cy = 90, inst.radar_r = 10;
    inst.radar_tl = 0;
    inst.radar_dot = 2;
    inst.radar_rgb[0] = 0, inst.radar_rgb[1] = 200, inst.radar_rgb[2] = 0;
    inst.radar_item[2] = static_cast<int>(kTarget);

    inst.meter_on[0] = 1;
    inst.meter[0][0] = 10, inst.meter[0][1] = 100, inst.meter[0][2] = 20;
    inst.meter[0][3] = 2, inst.meter[0][4] = 0;
    inst.meter_ctl[0][0] = static_cast<int>(kGauge);
    inst.meter_rgb[0][0] = 255, inst.meter_rgb[0][1] = 128, inst.meter_rgb[0][2] = 0;

    inst.coord_item = static_cast<int>(kJet);
    inst.coord[0][0] = 1, inst.coord[0][1] = 2, inst.coord[0][2] = 3;
    inst.coord_rgb[0] = 0, inst.coord_rgb[1] = 0, inst.coord_rgb[2] = 255;

    const auto out = h.process(standin::Frame(320, 240), /*frame=*/12, /*time=*/0.4);

    std::map<Point, Colour> want;
    add_run(want, 160, 110, 160, 130, {255, 255, 255});     // the line stood upright
    // Target 3 right of and 4 behind the camera: corner (133, 94) of the
    // base size, a 2 x 2 dot unscaled.
    add_run(want, 266, 188, 267, 189, {0, 200, 0});
    // Scale 0.5 of M 20: L 10; rows 100 and 101 of the base size, 2 apart.
    add_run(want, 20, 200, 40, 200, {255, 128, 0});
    add_run(want, 20, 202, 40, 202, {255, 128, 0});
    // |-17.8| -> 0017 at (4, 6): glyphs 0, 0, 1, 7 of the font at scale 1.
    const char *rows[8] = {
        "........ ........ ........ ........",
        ".######. .######. ...##... .######.",
        ".#....#. .#....#. ....#... ......#.",
        ".#....#. .#....#. ....#... ......#.",
        ".#....#. .#....#. ....#... ......#.",
        ".#....#. .#....#. ....#... ......#.",
        ".######. .######. ...###.. ......#.",
        "........ ........ ........ ........",
    };
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 4; ++g)
            for (int c = 0; c < 8; ++c)
                if (rows[r][g * 9 + c] == '#') want[{4 + g * 8 + c, 6 + r}] = {0, 0, 255};

    std::map<Point, Colour> got;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const uint8_t *p = out.pixel(x, y);
            if (p[0] || p[1] || p[2]) got[{x, y}] = {p[0], p[1], p[2]};
        }
    EXPECT_EQ(got, want);

    // Horizon, radar (camera, then the target), meter, read-out; all at the frame's time.
    const std::vector<std::pair<LWItemID, double>> asked = {
        {kJet, 0.4}, {kCamera, 0.4}, {kTarget, 0.4}, {kGauge, 0.4}, {kJet, 0.4}};
    EXPECT_EQ(items.asked, asked);
    EXPECT_TRUE(h.services().unknown_items().empty());
}

TEST(InstrumentsLoaded, SweepTurnsFrameByFrame) {
    FixedItems items;
    hudtest::Hud h;
    ASSERT_TRUE(h.ok());
    h.set_items(&items);
    ovra::hudinst &inst = h.inst();
    inst.basesize = 0;
    inst.radar_on = 1;
    inst.radar_cx = 20, inst.radar_cy = 20, inst.radar_r = 10;
    inst.radar_sa = 45, inst.radar_tl = 1;
    auto lit = [&](int frame) {
        const auto out = h.process(standin::Frame(40, 40), frame, frame / 30.0);
        std::set<Point> s;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (out.pixel(x, y)[0]) s.insert({x, y});
        return s;
    };
    // Basesize 160 x 120 over 40 x 40: sx = 0.25, sy = 1/3; centre (5, 6), r 2.
    EXPECT_EQ(lit(0), (std::set<Point>{{5, 6}, {5, 7}, {5, 8}}));    // down
    // Frame 2: 90 degrees of 1/57.3 radian, just short of a quarter turn: left.
    EXPECT_EQ(lit(2), (std::set<Point>{{4, 6}, {5, 6}}));
}

}  // namespace
