// The bar meters: length from the control item's scale, divisor and hold at
// full scale, direction, thickness and scaling.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "instrument_fixture.h"

namespace {

using instest::FakeItems;
using instest::Planes;
using instest::Point;
using instest::Query;
using instest::run;
using instest::unite;

constexpr LWItemID kGauge = 268435459;

// Meter 1 at (20, 5), full length m, one line thick, horizontal, driven by
// the X scale of kGauge.
struct MeterScene {
    FakeItems items;
    ovra::hudinst inst = instest::defaults();
    MeterScene(double scale_x, double div, int m) {
        items.set(kGauge, LWIP_SCALING, scale_x, 0.25, 0.75);
        inst.meter_on[0] = 1;
        inst.meter[0][0] = 20;
        inst.meter[0][1] = 5;
        inst.meter[0][2] = m;
        inst.meter[0][3] = 1;
        inst.meter[0][4] = 0;
        inst.meter_ctl[0][0] = static_cast<int>(kGauge);
        inst.meter_ctl[0][1] = 0;
        inst.meter_div[0] = div;
    }
    std::set<Point> draw(double sx = 1.0, double sy = 1.0, int w = 140, int h = 40) {
        Planes planes(w, h);
        auto ctx = instest::context(items, sx, sy, 0, /*time=*/1.5);
        ovra::draw_meters(inst, ctx);
        return planes.lit();
    }
};

TEST(Meter, LengthFollowsTheScaleOverTheDivisorHeldAtFullScale) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double scale, div;
        int m;
        int length;
    };
    const Case cases[] = {
        {1.0, 1.0, 50, 50},
        {2.0, 1.0, 50, 50},     // held at 1.0
        {0.5, 1.0, 25, 12},
        {3.0, 4.0, 100, 75},
        {0.0, 1.0, 50, 0},      // the line shrinks to its start point
        {-0.5, 1.0, 20, -10},   // no lower bound: to the left of x
        {-3.0, -4.0, 100, 75},
        {1.0, -2.0, 40, -20},
        {inf, 1.0, 30, 30},     // held at full scale
        {-1.0, inf, 30, 0},
    };
    for (const auto &c : cases) {
        MeterScene s(c.scale, c.div, c.m);
        EXPECT_EQ(s.draw(), run(20, 5, 20 + c.length, 5))
            << "scale " << c.scale << " div " << c.div << " m " << c.m;
    }
}

TEST(Meter, DeflectionsWithoutAFiniteValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // A divisor of 0, or a deflection that is not a number: nothing drawn.
    for (double div : {0.0, -0.0, std::nan("")}) {
        MeterScene s(0.5, div, 50);
        EXPECT_TRUE(s.draw().empty()) << "div " << div;
        EXPECT_EQ(s.items.queries.size(), 1u);
    }
    for (double scale : {std::nan(""), inf}) {
        MeterScene s(scale, scale, 50);
        EXPECT_TRUE(s.draw().empty()) << "scale " << scale;
    }
    // A huge negative deflection runs the bar off the left edge; a zero
    // length times an infinite deflection is a zero length.
    for (double scale : {-1.0e300, -inf}) {
        MeterScene s(scale, 1.0, 50);
        EXPECT_EQ(s.draw(), run(0, 5, 20, 5)) << "scale " << scale;
    }
    MeterScene zero(-inf, 1.0, 0);
    EXPECT_EQ(zero.draw(), (std::set<Point>{{20, 5}}));
}

TEST(Meter, AxisPicksTheScaleComponent) {
    // Scale (0.5, 0.25, 0.75), M 100.
    const std::pair<int, int> cases[] = {{0, 50}, {1, 25}, {2, 75}, {3, 75}, {-1, 75}};
    for (const auto &[axis, length] : cases) {
        MeterScene s(0.5, 1.0, 100);
        s.inst.meter_ctl[0][1] = axis;
        EXPECT_EQ(s.draw(), run(20, 5, 20 + length, 5)) << "axis " << axis;
    }
}

TEST(Meter, VerticalBarsGrowUpwardFromY) {
    for (int d : {1, 2, -7}) {
        MeterScene s(0.5, 1.0, 8);
        s.inst.meter[0][1] = 30;
        s.inst.meter[0][3] = 2;
        s.inst.meter[0][4] = d;
        EXPECT_EQ(s.draw(), unite({run(20, 30, 20, 26), run(21, 30, 21, 26)})) << "d " << d;
    }
    MeterScene down(-0.5, 1.0, 8);
    down.inst.meter[0][1] = 30;
    down.inst.meter[0][4] = 1;
    EXPECT_EQ(down.draw(), run(20, 30, 20, 34));
}

TEST(Meter, ThickBarsAreLinesOneBaseUnitApart) {
    MeterScene s(1.0, 1.0, 10);
    s.inst.meter[0][3] = 3;
    // Twice the base size: rows 2y, 2y + 2, 2y + 4 from 2x to 2(x + L).
    EXPECT_EQ(s.draw(2.0, 2.0, 80, 40),
              unite({run(40, 10, 60, 10), run(40, 12, 60, 12), run(40, 14, 60, 14)}));
    // At the base size the bar is solid.
    EXPECT_EQ(s.draw(), unite({run(20, 5, 30, 5), run(20, 6, 30, 6), run(20, 7, 30, 7)}));
    // Smaller than the base size, several lines share a row: eight lines
    // from row 4 at a quarter land on rows 1 and 2.
    s.inst.meter[0][1] = 4;
    s.inst.meter[0][3] = 8;
    EXPECT_EQ(s.draw(1.0, 0.25), unite({run(20, 1, 30, 1), run(20, 2, 30, 2)}));
    // Scale factors that are not whole: each end truncated after scaling.
    MeterScene v(0.5, 1.0, 7);  // L = 3
    v.inst.meter[0][4] = 1;
    v.inst.meter[0][1] = 9;
    v.inst.meter[0][3] = 2;
    // columns 20 * 1.5 = 30 and 21 * 1.5 = 31.5 -> 31; rows 9 * 1.25 = 11.25 -> 11
    // up to 6 * 1.25 = 7.5 -> 7.
    EXPECT_EQ(v.draw(1.5, 1.25), unite({run(30, 11, 30, 7), run(31, 11, 31, 7)}));
}

TEST(Meter, NoThicknessDrawsNothingButSetsTheColour) {
    for (int t : {0, -2}) {
        MeterScene s(1.0, 1.0, 10);
        s.inst.meter[0][3] = t;
        s.inst.meter_rgb[0][0] = 12;
        Planes planes(40, 20);
        auto ctx = instest::context(s.items);
        ovra::draw_meters(s.inst, ctx);
        EXPECT_TRUE(planes.lit().empty());
        EXPECT_EQ(ctx.colour[0], 12);
        EXPECT_EQ(s.items.queries, (std::vector<Query>{{kGauge, LWIP_SCALING, 0.0}}));
    }
}

TEST(Meter, NoQueryWhenOffOrWithoutAControlItem) {
    MeterScene s(1.0, 1.0, 10);
    s.inst.meter_ctl[0][0] = 0;
    EXPECT_TRUE(s.draw().empty());
    s.inst.meter_ctl[0][0] = static_cast<int>(kGauge);
    s.inst.meter_on[0] = 0;
    EXPECT_TRUE(s.draw().empty());
    EXPECT_TRUE(s.items.queries.empty());
}

TEST(Meter, MetersDrawInOrderEachInItsColourAtFullIntensity) {
    MeterScene s(1.0, 1.0, 10);
    s.inst.meter_rgb[0][0] = 255, s.inst.meter_rgb[0][1] = 0, s.inst.meter_rgb[0][2] = 0;
    for (int j = 1; j < 3; ++j) {
        s.inst.meter_on[j] = 1;
        for (int i = 0; i < 5; ++i) s.inst.meter[j][i] = s.inst.meter[0][i];
        s.inst.meter_ctl[j][0] = static_cast<int>(kGauge);
        s.inst.meter_ctl[j][1] = 1;     // Y: 0.25 -> L 2
        s.inst.meter_div[j] = 1.0;
    }
    s.inst.meter[2][1] = 8;
    s.inst.meter_rgb[1][0] = 0, s.inst.meter_rgb[1][1] = 255 + 256, s.inst.meter_rgb[1][2] = 0;
    s.inst.meter_rgb[2][0] = 1, s.inst.meter_rgb[2][1] = 2, s.inst.meter_rgb[2][2] = 3;
    Planes planes(40, 20);
    planes.make_current();
    ovra::bbuf[5 * 40 + 25] = 99;   // under meter 1 only: replaced at intensity 1
    auto ctx = instest::context(s.items, 1.0, 1.0, 0, 0.75);
    ovra::draw_meters(s.inst, ctx);
    EXPECT_EQ(planes.at(21, 5), (std::array<int, 3>{0, 255, 0}));   // meter 2 covers meter 1
    EXPECT_EQ(planes.at(25, 5), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(planes.at(22, 8), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(s.items.queries, (std::vector<Query>{{kGauge, LWIP_SCALING, 0.75},
                                                   {kGauge, LWIP_SCALING, 0.75},
                                                   {kGauge, LWIP_SCALING, 0.75}}));
}

TEST(Meter, HugeThicknessWalksOnlyTheLinesThatCanShow) {
    // Rows from -2e9 on, INT_MAX of them: only those crossing the image are walked.
    MeterScene s(1.0, 1.0, 4);
    s.inst.meter[0][0] = 0;
    s.inst.meter[0][1] = -2000000000;
    s.inst.meter[0][3] = INT_MAX;
    std::set<Point> want;
    for (int y = 0; y < 6; ++y) want.merge(run(0, y, 4, y));
    EXPECT_EQ(s.draw(1.0, 1.0, 8, 6), want);
    s.inst.meter[0][4] = 1;
    s.inst.meter[0][0] = -2000000000;
    s.inst.meter[0][1] = 5;
    want.clear();
    for (int x = 0; x < 8; ++x) want.merge(run(x, 5, x, 1));
    EXPECT_EQ(s.draw(1.0, 1.0, 8, 6), want);
}

}  // namespace
