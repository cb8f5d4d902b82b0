// The artificial horizon: rx/ry, the five figures, and the horizon step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "instrument_fixture.h"
#include "render/horizon.h"
#include "render/plot.h"

namespace {

using instest::FakeItems;
using instest::Planes;
using instest::Point;
using instest::run;
using instest::unite;

const unsigned char kWhite[3] = {255, 255, 255};
constexpr LWItemID kJet = 268435457;
const double kQuarter = std::acos(-1.0) / 2;

TEST(HorizonRotation, TurnsClockwiseOnTheScreenForAPositiveAngle) {
    EXPECT_EQ(ovra::rx(3, 4, 0.0), 3.0);
    EXPECT_EQ(ovra::ry(3, 4, 0.0), 4.0);
    // A quarter turn takes the right (+x) to below (+y) as rows run down.
    EXPECT_NEAR(ovra::rx(10, 0, kQuarter), 0.0, 1e-12);
    EXPECT_EQ(ovra::ry(10, 0, kQuarter), 10.0);
    EXPECT_EQ(ovra::rx(0, 10, kQuarter), -10.0);
    EXPECT_DOUBLE_EQ(ovra::rx(2, -1, 0.5), 2 * std::cos(0.5) + std::sin(0.5));
    EXPECT_DOUBLE_EQ(ovra::ry(2, -1, 0.5), -std::cos(0.5) + 2 * std::sin(0.5));
}

// The figure drawn by `horizon` at the centre of an 81 x 81 image.
std::set<Point> figure(int type, double angle, int height = 60, int width = 60) {
    Planes planes(81, 81);
    ovra::horizon(40, 40, height, width, type, kWhite, angle);
    return planes.lit();
}

TEST(Horizon, FiguresAtBankZero) {
    // Width and height 60: W2 = H2 = 30, W4 = H4 = 15, centre (40, 40).
    const auto across = run(10, 40, 70, 40);
    const auto down = run(40, 10, 40, 70);
    EXPECT_EQ(figure(0, 0.0), across);
    EXPECT_EQ(figure(1, 0.0), unite({across, down}));
    // Hairs: the arms from 30 to 15 out, open from -15 to 15 on both axes.
    EXPECT_EQ(figure(2, 0.0), unite({run(10, 40, 25, 40), run(55, 40, 70, 40),
                                     run(40, 10, 40, 25), run(40, 55, 40, 70)}));
    EXPECT_EQ(figure(3, 0.0), unite({run(10, 40, 40, 70), run(70, 40, 40, 70),
                                     run(10, 40, 40, 10), run(70, 40, 40, 10)}));
    // Half box: the two sides and the outer quarters of top and bottom.
    EXPECT_EQ(figure(4, 0.0), unite({run(10, 10, 25, 10), run(10, 70, 25, 70),
                                     run(55, 10, 70, 10), run(55, 70, 70, 70),
                                     run(70, 10, 70, 70), run(10, 10, 10, 70)}));
}

TEST(Horizon, QuarterTurnStandsTheLineUpright) {
    // (W2, 0) lands at (cx, cy + W2), below the centre.
    EXPECT_EQ(figure(0, kQuarter), run(40, 10, 40, 70));
    EXPECT_EQ(figure(1, kQuarter, /*height=*/20, /*width=*/60),
              unite({run(40, 10, 40, 70), run(30, 40, 50, 40)}));
    // A quarter turn the other way: the same line drawn from the other end.
    EXPECT_EQ(figure(0, -kQuarter), run(40, 10, 40, 70));
}

TEST(Horizon, EveryEndIsRotatedAndTruncatedOnItsOwn) {
    // Rotated corners of the half box come out of the double arithmetic just
    // short of whole numbers and truncate toward zero, each on its own.
    const double angle = kQuarter;
    auto end = [&](int x, int y) {
        return Point{40 + static_cast<int>(x * std::cos(angle) - y * std::sin(angle)),
                     40 + static_cast<int>(y * std::cos(angle) + x * std::sin(angle))};
    };
    Planes expected(81, 81);
    const int seg[6][4] = {{-30, -30, -15, -30}, {-30, 30, -15, 30}, {30, -30, 15, -30},
                           {30, 30, 15, 30},     {30, 30, 30, -30},  {-30, 30, -30, -30}};
    for (const auto &s : seg) {
        const Point a = end(s[0], s[1]), b = end(s[2], s[3]);
        ovra::putline(a.first, a.second, b.first, b.second, kWhite);
    }
    const auto want = expected.lit();
    EXPECT_EQ(figure(4, angle), want);
    // The left side (x = -30) now runs across the top from (10, 11) to
    // (69, 10): its ends fall on different rows although the square's did not.
    EXPECT_TRUE(want.count({10, 11}));
    EXPECT_FALSE(want.count({10, 10}));
    EXPECT_TRUE(want.count({69, 10}));
}

TEST(Horizon, OddAndTinySizesLoseTheirRemainder) {
    // 61 wide: W2 = 30, W4 = 15, as for 60.
    EXPECT_EQ(figure(2, 0.0, 60, 61), figure(2, 0.0, 60, 60));
    // 1 by 1: every segment shrinks to the centre.
    EXPECT_EQ(figure(1, 0.0, 1, 1), (std::set<Point>{{40, 40}}));
    EXPECT_EQ(figure(4, 0.3, 1, 1), (std::set<Point>{{40, 40}}));
}

TEST(Horizon, OtherTypesAndAnglesWithoutOrientationDrawNothing) {
    EXPECT_TRUE(figure(5, 0.0).empty());
    EXPECT_TRUE(figure(-1, 0.0).empty());
    EXPECT_TRUE(figure(1, std::nan("")).empty());
    EXPECT_TRUE(figure(1, std::numeric_limits<double>::infinity()).empty());
}

TEST(Horizon, DrawsWithPutlineSoThePixelExpansionApplies) {
    Planes planes(81, 81, /*pixel=*/1);
    ovra::horizon(40, 40, 60, 4, 0, kWhite, 0.0);
    // W2 = 2: the line (38..42, 40) thickened to a 7 x 3 block.
    std::set<Point> want;
    for (int x = 37; x <= 43; ++x)
        for (int y = 39; y <= 41; ++y) want.insert({x, y});
    EXPECT_EQ(planes.lit(), want);
}

TEST(Horizon, FiguresAtTheIntLimitsStayDefined) {
    // Sizes at the int limits, a centre far off: the rotated ends are held at
    // the int range and the visible part is still drawn.
    Planes planes(8, 8);
    ovra::horizon(4, 4, INT_MAX, INT_MIN, 1, kWhite, 0.0);
    // W2 = INT_MIN / 2, H2 = INT_MAX / 2: the cross spans the whole image.
    EXPECT_EQ(planes.lit(), unite({run(0, 4, 7, 4), run(4, 0, 4, 7)}));
    Planes far(8, 8);
    ovra::horizon(INT_MAX, INT_MIN, INT_MAX, INT_MAX, 4, kWhite, 0.7);
    EXPECT_TRUE(far.lit().empty());
}

// --- the horizon step ---

ovra::hudinst horizon_settings(int type) {
    auto inst = instest::defaults();
    inst.hz_item = static_cast<int>(kJet);
    inst.hz_type = type;
    return inst;     // 30 x 30 at the base size
}

TEST(HorizonStep, TiltsWithTheBankOnlyAtTheImageCentreInWhite) {
    FakeItems items;
    items.set(kJet, LWIP_ROTATION, 0.4, -0.2, kQuarter);     // heading and pitch are ignored
    auto inst = horizon_settings(0);
    Planes planes(81, 81);
    auto ctx = instest::context(items, /*sx=*/2.0, /*sy=*/2.0, /*frame=*/3, /*time=*/0.1);
    ctx.colour[0] = 1;
    ovra::draw_horizon(inst, ctx);
    EXPECT_EQ(planes.lit(), run(40, 10, 40, 70));
    EXPECT_EQ(planes.at(40, 10), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(ctx.colour[0], 255);
    EXPECT_EQ(items.queries, (std::vector<instest::Query>{{kJet, LWIP_ROTATION, 0.1}}));
}

TEST(HorizonStep, SizesScaleWithTheBaseSizeAndTheCentreWithTheImage) {
    FakeItems items;
    auto inst = horizon_settings(1);
    inst.hz_width = 10;
    inst.hz_height = 7;
    Planes planes(41, 30);      // centre (20, 15)
    auto ctx = instest::context(items, /*sx=*/3.0, /*sy=*/1.5);
    ovra::draw_horizon(inst, ctx);
    // width 30 -> W2 15; height 10.5 -> 10 -> H2 5.
    EXPECT_EQ(planes.lit(), unite({run(5, 15, 35, 15), run(20, 10, 20, 20)}));
}

TEST(HorizonStep, NoItemNoQueryAndUnknownTypesStillQuery) {
    FakeItems items;
    for (int type : {0, 1, 2, 3, 4}) {
        auto inst = horizon_settings(type);
        inst.hz_item = 0;
        Planes planes(81, 81);
        auto ctx = instest::context(items);
        ovra::draw_horizon(inst, ctx);
        EXPECT_TRUE(planes.lit().empty());
    }
    EXPECT_TRUE(items.queries.empty());
    for (int type : {5, -1}) {
        auto inst = horizon_settings(type);
        Planes planes(81, 81);
        auto ctx = instest::context(items);
        ovra::draw_horizon(inst, ctx);
        EXPECT_TRUE(planes.lit().empty()) << "type " << type;
    }
    EXPECT_EQ(items.queries.size(), 2u);
}

TEST(HorizonStep, ABankThatIsNotANumberDrawsNothing) {
    FakeItems items;
    items.set(kJet, LWIP_ROTATION, 0, 0, std::nan(""));
    auto inst = horizon_settings(1);
    Planes planes(81, 81);
    auto ctx = instest::context(items);
    ovra::draw_horizon(inst, ctx);
    EXPECT_TRUE(planes.lit().empty());
}

}  // namespace
