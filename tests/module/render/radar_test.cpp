// The radar: putradar's sweep and trail, radpixl's dots, and the radar step
// placing items relative to the first camera.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "instrument_fixture.h"
#include "render/plot.h"
#include "render/radar.h"

namespace {

using instest::FakeItems;
using instest::Planes;
using instest::Point;
using instest::Query;
using instest::run;

const unsigned char kGrey[3] = {200, 200, 200};
constexpr LWItemID kCamera = 805306369;
constexpr LWItemID kTarget = 268435458;

TEST(RadarSweep, LeadingLineAndFadingTrailBehindIt) {
    // Angle 90 (sa 10 at frame 9) points left; 89, 88, 87 lie behind it,
    // turned toward the bottom, at 0.75, 0.5 and 0.25.
    Planes planes(128, 32);
    ovra::putradar(110, 10, 100, 90, 4, kGrey);
    const auto red = planes.red();
    // The far ends: 100 sin(90 / 57.3) is just short of 100, so x = cx - 99;
    // each start pixel is blended twice (200 * a, then again).
    EXPECT_EQ(red.at({11, 10}), 200);
    EXPECT_EQ(red.at({11, 11}), 187);   // 150, then 37.5 + 150
    EXPECT_EQ(red.at({11, 13}), 150);   // 100, then 50 + 100
    EXPECT_EQ(red.at({11, 15}), 87);    // 50, then 37.5 + 50
    EXPECT_EQ(red.at({110, 10}), 200);  // the shared centre
    for (const auto &[p, v] : red) {
        EXPECT_LE(p.first, 110);
        EXPECT_GE(p.second, 10);
        EXPECT_LE(p.second, 15);
    }
    // The leading line is the whole row from the far end to the centre.
    for (int x = 11; x <= 110; ++x) EXPECT_EQ(red.count({x, 10}), 1u) << x;
}

TEST(RadarSweep, AngleZeroPointsStraightDown) {
    Planes planes(16, 16);
    ovra::putradar(5, 2, 10, 0, 1, kGrey);
    EXPECT_EQ(planes.lit(), run(5, 2, 5, 12));
}

TEST(RadarSweep, NoTrailDrawsNothing) {
    for (int trail : {0, -3}) {
        Planes planes(16, 16);
        ovra::putradar(5, 5, 4, 30, trail, kGrey);
        EXPECT_TRUE(planes.lit().empty());
    }
}

TEST(RadarSweep, AnglesAtTheIntLimitsStayDefined) {
    // angle - i is formed without wrapping.
    Planes a(32, 32), b(32, 32);
    a.make_current();
    ovra::putradar(16, 16, 10, INT_MIN, 3, kGrey);
    b.make_current();
    ovra::putradar(16, 16, 10, INT_MIN, 1, kGrey);
    EXPECT_FALSE(a.lit().empty());
    EXPECT_NE(a.lit(), b.lit());
}

TEST(RadarSweep, AScopeReachingTheImageFromOutsideStillDraws) {
    // Centre 10 left of the image; at 270 degrees the line points right and
    // 11 sin(270 / 57.3) reaches column 0.
    Planes planes(8, 8);
    ovra::putradar(-10, 5, 11, 270, 1, kGrey);
    EXPECT_EQ(planes.lit(), (std::set<Point>{{0, 5}}));
    Planes short_of(8, 8);
    ovra::putradar(-10, 5, 10, 270, 1, kGrey);
    EXPECT_TRUE(short_of.lit().empty());
}

TEST(RadarSweep, TrailsBeyondTenTurnsDrawTheirFirstTenTurns) {
    // The intensities still fall by 1 / trail.
    Planes planes(24, 24);
    ovra::putradar(12, 12, 6, 0, INT_MAX, kGrey);
    Planes expected(24, 24);
    for (int i = 0; i < ovra::kMaxTrailLines; ++i) {
        const double theta = (0.0 - i) / 57.3;
        const int ex = 12 + static_cast<int>(-6 * std::sin(theta));
        const int ey = 12 + static_cast<int>(6 * std::cos(theta));
        ovra::rline(ex, ey, 12, 12, kGrey, 1.0 - i * (1.0 / INT_MAX));
    }
    EXPECT_TRUE(planes.same_as(expected));
    EXPECT_GT(planes.lit().size(), 100u);   // a filled disc of radius 6
}

TEST(RadarDot, IsAnUnexpandedOpaqueSquareFromItsCorner) {
    Planes planes(8, 8, /*pixel=*/2);
    planes.make_current();
    ovra::rbuf[3 * 8 + 3] = 9;
    ovra::radpixl(2, 3, 3, kGrey);
    std::set<Point> want;
    for (int x = 2; x < 5; ++x)
        for (int y = 3; y < 6; ++y) want.insert({x, y});
    EXPECT_EQ(planes.lit(), want);
    EXPECT_EQ(planes.at(3, 3), (std::array<int, 3>{200, 200, 200}));
}

TEST(RadarDot, EmptySizesAndTheImageEdges) {
    Planes planes(8, 8);
    ovra::radpixl(2, 2, 0, kGrey);
    ovra::radpixl(2, 2, -4, kGrey);
    EXPECT_TRUE(planes.lit().empty());
    ovra::radpixl(6, -1, 3, kGrey);
    EXPECT_EQ(planes.lit(), (std::set<Point>{{6, 0}, {6, 1}, {7, 0}, {7, 1}}));
    // Corners and sizes at the int limits cover what they reach and no more.
    Planes big(4, 3);
    ovra::radpixl(INT_MAX - 1, 0, INT_MAX, kGrey);
    EXPECT_TRUE(big.lit().empty());
    ovra::radpixl(-5, -5, INT_MAX, kGrey);
    EXPECT_EQ(big.lit().size(), 12u);
}

// --- the radar step ---

// A radar centred at (20, 20) of the base size, radius 4, axis X/Z, range 1,
// no sweep; the camera at (5, 7, 11).
struct RadarScene {
    FakeItems items;
    ovra::hudinst inst = instest::defaults();
    RadarScene() {
        items.camera = kCamera;
        items.set(kCamera, LWIP_W_POSITION, 5, 7, 11);
        inst.radar_on = 1;
        inst.radar_cx = 20;
        inst.radar_cy = 20;
        inst.radar_r = 4;
        inst.radar_tl = 0;
        inst.radar_axis = 0;
        inst.radar_range = 1.0;
        inst.radar_dot = 1;
    }
    // One target at the camera's position plus an offset.
    void target(double dx, double dy, double dz, int slot = 0) {
        const LWItemID id = kTarget + static_cast<LWItemID>(slot);
        inst.radar_item[slot] = static_cast<int>(id);
        items.set(id, LWIP_W_POSITION, 5 + dx, 7 + dy, 11 + dz);
    }
    std::set<Point> draw(double sx = 1.0, double sy = 1.0, int frame = 0) {
        Planes planes(48, 48);
        auto ctx = instest::context(items, sx, sy, frame, /*time=*/0.5);
        ovra::draw_radar(inst, ctx);
        return planes.lit();
    }
};

TEST(RadarStep, ShowsItemsWithinTheRadiusOnly) {
    struct Case {
        double dx, dz;          // item minus camera, X and Z
        std::set<Point> dot;    // empty when not shown
    };
    const Case cases[] = {
        {3, 4, {}},                 // distance 5
        {2, 3, {{22, 17}}},         // sqrt(13) -> 3
        {4, 0, {{24, 20}}},         // exactly at the radius
        {0, -4, {{20, 24}}},
        {3, 3, {{23, 17}}},         // sqrt(18) = 4.24 -> 4
        {-4, 1, {{16, 19}}},        // sqrt(17) = 4.12 -> 4
        {0, 5, {}},
        // Positions truncate on their own, not the offsets: X 5.9 -> 5 as
        // the camera's, Z 10.1 -> 10, one below the camera's 11.
        {0.9, -0.9, {{20, 21}}},
    };
    for (const auto &c : cases) {
        RadarScene s;
        s.target(c.dx, 0, c.dz);
        EXPECT_EQ(s.draw(), c.dot) << c.dx << ", " << c.dz;
    }
    RadarScene negative;
    negative.inst.radar_r = -1;
    negative.target(0, 0, 0);
    EXPECT_TRUE(negative.draw().empty());
}

TEST(RadarStep, DotCornerLiesRightForLargerAcrossAndUpForLargerUp) {
    RadarScene s;
    s.target(2, 100, 3);    // Y plays no part on X/Z
    EXPECT_EQ(s.draw(), (std::set<Point>{{22, 17}}));
    RadarScene at_camera;
    at_camera.target(0, 0, 0);
    EXPECT_EQ(at_camera.draw(), (std::set<Point>{{20, 20}}));
}

TEST(RadarStep, AxisChoicesPickTheProjectedComponents) {
    struct Case {
        int axis;
        Point corner;
    };
    // Offsets X +1, Y +2, Z +3 from the camera.
    const Case cases[] = {{0, {21, 17}}, {1, {21, 18}}, {2, {22, 17}}, {7, {22, 17}}, {-1, {22, 17}}};
    for (const auto &c : cases) {
        RadarScene s;
        s.inst.radar_axis = c.axis;
        s.target(1, 2, 3);
        EXPECT_EQ(s.draw(), (std::set<Point>{c.corner})) << "axis " << c.axis;
    }
}

TEST(RadarStep, RangeDividesCameraAndItemsBeforeTruncating) {
    RadarScene s;
    s.inst.radar_range = 10.0;
    s.items.set(kCamera, LWIP_W_POSITION, 1000, 0, 0);
    s.inst.radar_item[0] = static_cast<int>(kTarget);
    s.items.set(kTarget, LWIP_W_POSITION, 1000, 0, 0);
    s.inst.radar_item[1] = static_cast<int>(kTarget + 1);
    s.items.set(kTarget + 1, LWIP_W_POSITION, 1020, 0, 0);
    s.inst.radar_item[2] = static_cast<int>(kTarget + 2);
    s.items.set(kTarget + 2, LWIP_W_POSITION, 1009, 0, -19);   // 100, -1: one below
    EXPECT_EQ(s.draw(), (std::set<Point>{{20, 20}, {22, 20}, {20, 21}}));
}

TEST(RadarStep, DotsArePlacedOnTheBaseSizeButNotScaled) {
    RadarScene s;
    s.inst.radar_dot = 3;
    s.target(1, 0, 2);      // corner (21, 18) of the base size
    std::set<Point> want;
    for (int x = 42; x < 45; ++x)
        for (int y = 27; y < 30; ++y) want.insert({x, y});
    EXPECT_EQ(s.draw(/*sx=*/2.0, /*sy=*/1.5), want);
}

TEST(RadarStep, SweepTurnsWithTheFrameAndUsesTheRadiusScaledAcross) {
    RadarScene s;
    s.inst.radar_r = 10;
    s.inst.radar_tl = 2;
    s.inst.radar_sa = 10;
    s.inst.radar_rgb[0] = 200, s.inst.radar_rgb[1] = 300, s.inst.radar_rgb[2] = -56;
    Planes planes(64, 64);
    auto ctx = instest::context(s.items, 2.0, 1.5, /*frame=*/9);
    ovra::draw_radar(s.inst, ctx);
    Planes expected(64, 64);
    const unsigned char c[3] = {200, 44, 200};
    ovra::putradar(40, 30, 20, 90, 2, c);
    EXPECT_TRUE(planes.same_as(expected));
    EXPECT_FALSE(planes.lit().empty());
}

TEST(RadarStep, SweepAngleBeyondTheIntRangeWrapsAs32Bits) {
    RadarScene s;
    s.inst.radar_r = 10;
    s.inst.radar_tl = 3;
    s.inst.radar_sa = 100000;
    Planes planes(64, 64);
    auto ctx = instest::context(s.items, 1.0, 1.0, /*frame=*/30000);
    ovra::draw_radar(s.inst, ctx);
    Planes expected(64, 64);
    ovra::putradar(20, 20, 10, static_cast<int>(3000000000LL - 4294967296LL), 3, ctx.colour);
    EXPECT_TRUE(planes.same_as(expected));
    // A negative frame gives a negative angle in range as it is.
    Planes negative(64, 64);
    auto back = instest::context(s.items, 1.0, 1.0, /*frame=*/-2);
    s.inst.radar_sa = 45;
    ovra::draw_radar(s.inst, back);
    Planes want(64, 64);
    ovra::putradar(20, 20, 10, -90, 3, back.colour);
    EXPECT_TRUE(negative.same_as(want));
}

TEST(RadarStep, QueriesTheFirstCameraThenEveryFilledSlotInOrder) {
    RadarScene s;
    s.target(1, 0, 1, 0);
    s.target(-1, 0, 1, 7);
    s.inst.radar_item[3] = static_cast<int>(kTarget + 3);   // answered with zeros: far away
    EXPECT_EQ(s.draw(), (std::set<Point>{{21, 19}, {19, 19}}));
    EXPECT_EQ(s.items.first_calls, (std::vector<std::pair<int, LWItemID>>{{LWI_CAMERA, 0}}));
    EXPECT_EQ(s.items.queries, (std::vector<Query>{{kCamera, LWIP_W_POSITION, 0.5},
                                                   {kTarget, LWIP_W_POSITION, 0.5},
                                                   {kTarget + 3, LWIP_W_POSITION, 0.5},
                                                   {kTarget + 7, LWIP_W_POSITION, 0.5}}));
}

TEST(RadarStep, OffWhenSwitchedOffAndSweepOnlyWithAllSlotsEmpty) {
    RadarScene s;
    s.inst.radar_tl = 1;
    s.inst.radar_r = 3;
    EXPECT_EQ(s.draw(), run(20, 20, 20, 23));
    s.inst.radar_on = 0;
    s.target(0, 0, 0);
    s.items.queries.clear();
    EXPECT_TRUE(s.draw().empty());
    EXPECT_TRUE(s.items.queries.empty());
}

TEST(RadarStep, WithoutACameraOnlyTheSweepIsDrawn) {
    RadarScene s;
    s.items.camera = 0;
    s.inst.radar_tl = 1;
    s.inst.radar_r = 3;
    s.target(0, 0, 0);
    EXPECT_EQ(s.draw(), run(20, 20, 20, 23));
    EXPECT_TRUE(s.items.queries.empty());
}

TEST(RadarStep, ZeroOrNonFiniteRangeShowsNoItems) {
    for (double range : {0.0, -0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        RadarScene s;
        s.inst.radar_tl = 1;
        s.inst.radar_r = 3;
        s.inst.radar_range = range;
        s.target(0, 0, 0);
        EXPECT_EQ(s.draw(), run(20, 20, 20, 23)) << "range " << range;
    }
    // A negative range mirrors the scope.
    RadarScene s;
    s.inst.radar_range = -1.0;
    s.target(1, 0, 1);
    EXPECT_EQ(s.draw(), (std::set<Point>{{19, 21}}));
}

TEST(RadarStep, PositionsWithoutAPlaceOnTheGridAreNotShown) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    {
        RadarScene s;
        s.target(nan, 0, 0, 0);
        s.target(0, 0, inf, 1);
        s.target(3.0e9, 0, 0, 2);
        s.target(0, nan, 0, 3);     // a component of the axis not scanned counts too
        s.target(1, 0, 1, 4);
        EXPECT_EQ(s.draw(), (std::set<Point>{{21, 19}}));
    }
    {
        RadarScene s;
        s.items.set(kCamera, LWIP_W_POSITION, 0, 0, nan);
        s.target(0, 0, 0);
        EXPECT_TRUE(s.draw().empty());
    }
}

TEST(RadarStep, DistanceIsExactBeyondThirtyTwoBits) {
    // Offsets of 60000 on both axes: d1^2 + d2^2 = 7.2e9 wraps a 32-bit int;
    // its truncated root is 84852.
    for (int r : {84852, 84851, INT_MAX}) {
        RadarScene s;
        s.inst.radar_r = r;
        s.inst.radar_cx = 60005;
        s.inst.radar_cy = -59995;
        s.items.set(kCamera, LWIP_W_POSITION, 0, 0, 0);
        s.inst.radar_item[0] = static_cast<int>(kTarget);
        s.items.set(kTarget, LWIP_W_POSITION, -60000, 0, -60000);
        const auto lit = s.draw();
        if (r == 84851)
            EXPECT_TRUE(lit.empty());
        else
            EXPECT_EQ(lit, (std::set<Point>{{5, 5}})) << "r " << r;
    }
    // Offsets as far apart as the int range allows.
    RadarScene s;
    s.inst.radar_r = INT_MAX;
    s.items.set(kCamera, LWIP_W_POSITION, -2147483648.0, 0, 0);
    s.inst.radar_item[0] = static_cast<int>(kTarget);
    s.items.set(kTarget, LWIP_W_POSITION, 2147483647.0, 0, 0);
    EXPECT_TRUE(s.draw().empty());
}

}  // namespace
