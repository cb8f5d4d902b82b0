// Shapes: the worked examples, and identity with the plain walks for random
// and extreme arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "canvas.h"
#include "random_cases.h"
#include "reference.h"
#include "render/shapes.h"

namespace {

using hudtest::Arguments;
using hudtest::Canvas;
using hudtest::Rgb;

// Checks the pixels of circles, boxes, crosses and filled rectangles in three ways: against masks
// drawn by hand, against point sets computed in the test, and against the plain walks in `ref` for
// random arguments. The primitives and the plain walks write to the same global planes and take no
// canvas argument, so the canvas that is current decides where a call draws. Building a `Canvas`
// makes it current; where two exist at once, `activate()` must come before each drawing call.
// Random tests use fixed seeds, so a failing case comes back on the next run, and their messages
// print the call that failed.
const unsigned char kWhite[3] = {255, 255, 255};

// Each row ends in a newline, the last one too, because `Canvas::mask()` is compared as one string
// in that form.
std::string rows(std::initializer_list<const char *> lines) {
    std::string s;
    for (const char *l : lines) s += std::string(l) + "\n";
    return s;
}

// Pixels drawn inside a rectangle, everything else black.
std::string block(int w, int h, int x0, int y0, int x1, int y1) {
    // Both corners are inclusive, so (3, 1) to (3, 5) is a column of five pixels. If x1 is below
    // x0 or y1 below y0, no pixel is set.
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) s += (x >= x0 && x <= x1 && y >= y0 && y <= y1) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// One worked circle: radius, pixel expansion and the exact picture expected. With its centre at
// (6, 6), a ring of radius 6 is the largest that fits the frame without expansion.
struct CircleCase {
    const char *name;
    int r, pixel;
    std::string mask;   // 13 x 13, centre (6, 6)
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// otherwise it would print the struct as raw bytes.
void PrintTo(const CircleCase &c, std::ostream *os) { *os << c.name; }

class PutcircleShape : public testing::TestWithParam<CircleCase> {};

TEST_P(PutcircleShape, DrawsTheMidpointRing) {
    const CircleCase &c = GetParam();
    Canvas canvas(13, 13, c.pixel);
    ovra::putcircle(6, 6, c.r, kWhite);
    EXPECT_EQ(canvas.mask(), c.mask);
}

// The corners are given in reverse order, (1, 1) to (0, 0), which makes an all-black picture.
const std::string kEmpty13 = block(13, 13, 1, 1, 0, 0);

// Radius 3 shows how the walk leaves gaps. It starts at (0, 3) with d = -3, goes to (1, 3) with d
// = 3, then to (2, 2), where x < y no longer holds, so the diagonal point is not plotted. For
// radius 1 the walk plots only (0, 1), whose mirror images are the four points; an expansion of 1
// turns each into a 3 x 3 square, and together they fill the centre.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PutcircleShape,
    testing::Values(
        CircleCase{"r1_four_points", 1, 0,
                   rows({".............", ".............", ".............", ".............",
                         ".............", "......#......", ".....#.#.....", "......#......",
                         ".............", ".............", ".............", ".............",
                         "............."})},
        CircleCase{"r2_twelve_points", 2, 0,
                   rows({".............", ".............", ".............", ".............",
                         ".....###.....", "....#...#....", "....#...#....", "....#...#....",
                         ".....###.....", ".............", ".............", ".............",
                         "............."})},
        CircleCase{"r3_diagonals_open", 3, 0,
                   rows({".............", ".............", ".............", ".....###.....",
                         ".............", "...#.....#...", "...#.....#...", "...#.....#...",
                         ".............", ".....###.....", ".............", ".............",
                         "............."})},
        CircleCase{"r5_closed", 5, 0,
                   rows({".............", "....#####....", "...#.....#...", "..#.......#..",
                         ".#.........#.", ".#.........#.", ".#.........#.", ".#.........#.",
                         ".#.........#.", "..#.......#..", "...#.....#...", "....#####....",
                         "............."})},
        CircleCase{"r1_expanded", 1, 1,
                   rows({".............", ".............", ".............", ".............",
                         ".....###.....", "....#####....", "....#####....", "....#####....",
                         ".....###.....", ".............", ".............", ".............",
                         "............."})},
        CircleCase{"r0_nothing", 0, 0, kEmpty13},
        CircleCase{"negative_radius_nothing", -4, 0, kEmpty13},
        CircleCase{"negative_expansion_nothing", 5, -1, kEmpty13}),
    [](const auto &info) { return std::string(info.param.name); });

// Random circles of every size, most of them placed so that their ring
// crosses the frame at a random angle, against the plain midpoint walk.
TEST(ShapeIdentity, RandomCirclesMatchThePlainWalk) {
    Arguments args(424242);
    for (int i = 0; i < 1500; ++i) {
        const int w = static_cast<int>(args.between(1, 24)), h = static_cast<int>(args.between(1, 20));
        // Two in three radii lie in -2 to 40, which includes the ones that draw nothing. The rest
        // take a random power of two as their upper limit, up to 2^20, so small and large sizes
        // both occur often.
        const int r = static_cast<int>(args.between(0, 2) ? args.between(-2, 40)
                                                         : args.between(1, 1LL << args.between(1, 20)));
        // One case in four uses an expansion near INT_MAX, where coordinate plus expansion can
        // leave the int range. Each plot of the plain walk then fills the whole frame, so this is
        // kept to radii below 70000 to bound the running time.
        const int p = args.between(0, 3) ? args.pixel() : (r < 70000 ? INT_MAX - 5 : 0);
        int cx = static_cast<int>(args.between(-30, 50)), cy = static_cast<int>(args.between(-30, 50));
        if (args.between(0, 2)) {
            const double angle = args.unit() * 6.283185307179586;
            // Picks a point in or just beside the frame and steps back from it by the radius along
            // the angle. With r = 100 and angle 0 the centre lies 100 pixels to the left, and the
            // ring's rightmost point lands on the chosen one.
            cx = static_cast<int>(args.between(0, w) - std::llround(r * std::cos(angle)));
            cy = static_cast<int>(args.between(0, h) - std::llround(r * std::sin(angle)));
        }
        Canvas expected(w, h, p), actual(w, h, p);
        // `actual` was built last and is current here, so without this call the plain walk would
        // draw into it too.
        expected.activate();
        ref::putcircle(cx, cy, r, kWhite);
        actual.activate();
        ovra::putcircle(cx, cy, r, kWhite);
        ASSERT_EQ(actual.mask(), expected.mask())
            << "putcircle(" << cx << ", " << cy << ", " << r << ") on " << w << "x" << h
            << " i_pixel " << p;
    }
}

// Every point of every ring up to radius 150, each ring whole on its frame:
// the closed form of the walk must agree with it to the last step.
TEST(ShapeIdentity, WholeRingsMatchThePlainWalk) {
    for (int r = 1; r <= 150; ++r) {
        // The ring spans 1 to 2r + 1 on both axes, which leaves a border of one pixel all round. A
        // point plotted one step too far out would therefore show in the mask instead of being
        // clipped.
        const int side = 2 * r + 3;
        Canvas expected(side, side, 0), actual(side, side, 0);
        expected.activate();
        ref::putcircle(r + 1, r + 1, r, kWhite);
        actual.activate();
        ovra::putcircle(r + 1, r + 1, r, kWhite);
        ASSERT_EQ(actual.mask(), expected.mask()) << "r " << r;
    }
}

// A radius of 2 000 000 000 whose ring crosses the frame near its diagonal,
// where the walk ends and 4r^2 is close to 2^64: 1.4e9 steps of the plain
// walk (its eight plots tested inline, for speed) against the clipped one.
TEST(ShapeIdentity, HugeCircleMatchesThePlainWalk) {
    const long long r = 2000000000, c = -1414213562 + 3;    // r / sqrt(2) from the frame
    Canvas expected(24, 20, 0), actual(24, 20, 0);
    // Writes through `set`, not through the global planes, so `expected` need not be current
    // during the walk.
    const auto plot = [&expected](long long x, long long y) {
        if (x >= 0 && y >= 0 && x < 24 && y < 20) expected.set(static_cast<int>(x), static_cast<int>(y), {1, 2, 3});
    };
    // The walk needs 64 bits: d starts at 3 - 4000000000, already below INT_MIN.
    long long x = 0, y = r, d = 3 - 2 * r;
    do {
        plot(c + x, c + y); plot(c + x, c - y); plot(c - x, c + y); plot(c - x, c - y);
        plot(c + y, c + x); plot(c + y, c - x); plot(c - y, c + x); plot(c - y, c - x);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    } while (x < y);
    const unsigned char colour[3] = {1, 2, 3};
    actual.activate();
    ovra::putcircle(static_cast<int>(c), static_cast<int>(c), static_cast<int>(r), colour);
    // If the ring missed the frame, both masks would be empty and their equality would prove
    // nothing.
    EXPECT_NE(expected.points(), "");
    EXPECT_EQ(actual.mask(), expected.mask()) << expected.mask();
}

TEST(ShapeIdentity, HugeCirclesAroundAndBesideTheFrame) {
    {
        // The frame lies inside the ring: nothing to draw.
        Canvas canvas(24, 20, 4);
        ovra::putcircle(10, 10, INT_MAX, kWhite);
        // This centre is about 3.04e9 from the frame along the diagonal and the radius is about
        // 2.15e9, so here the frame lies outside the ring, far beyond an expansion of 4.
        ovra::putcircle(INT_MIN, INT_MAX, INT_MAX, kWhite);
        EXPECT_EQ(canvas.points(), "");
    }
    {
        // The rightmost point of a huge ring, and its neighbours above and below.
        Canvas canvas(4, 5, 0);
        // The centre is placed so that the ring's rightmost column is 2. At this radius the first
        // steps away from the axis do not change the column, so all five rows show the same one.
        ovra::putcircle(2 - INT_MAX, 2, INT_MAX, kWhite);
        EXPECT_EQ(canvas.points(), "(2,0)(2,1)(2,2)(2,3)(2,4)");
    }
    {
        // A huge expansion of a ring that passes near the frame fills it.
        Canvas canvas(4, 4, INT_MAX);
        // The ring's nearest diagonal point is near -6.3e8 on both axes. Adding the expansion of
        // about 2.15e9 carries its square right across the frame.
        ovra::putcircle(INT_MIN, INT_MIN, INT_MAX, kWhite);
        EXPECT_EQ(canvas.mask(), "####\n####\n####\n####\n");
    }
}

TEST(Putbox, OutlineCoversBothEnds) {
    Canvas canvas(24, 20, 0);
    // The height comes before the width in the argument list. The edges lie at x + w = 18 and y +
    // h = 15, both included, so the outline is nine columns by six rows.
    ovra::putbox(10, 10, 5, 8, kWhite);
    std::string expected;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool in = x >= 10 && x <= 18 && y >= 10 && y <= 15;
            const bool edge = x == 10 || x == 18 || y == 10 || y == 15;
            expected += in && edge ? '#' : '.';
        }
        expected += '\n';
    }
    EXPECT_EQ(canvas.mask(), expected);
}

TEST(Putbox, ZeroWidthIsOneVerticalSegment) {
    Canvas canvas(8, 8, 0);
    // Both vertical edges fall on column 3 and the horizontal ones shrink to single points,
    // leaving rows 1 to 5.
    ovra::putbox(3, 1, 4, 0, kWhite);
    EXPECT_EQ(canvas.mask(), block(8, 8, 3, 1, 3, 5));
}

TEST(Putbox, NegativeSizesDrawUpAndLeft) {
    Canvas a(12, 12, 0);
    // The opposite corner is (9 - 6, 8 - 5) = (3, 3), so this is the same rectangle as the second
    // call draws from its other corner. The first box is finished before `b` is built, so no
    // `activate()` is needed.
    ovra::putbox(9, 8, -5, -6, kWhite);
    Canvas b(12, 12, 0);
    ovra::putbox(3, 3, 5, 6, kWhite);
    EXPECT_EQ(a.mask(), b.mask());
}

TEST(Putbox, HugeWidthEndsPastTheFrame) {
    Canvas canvas(8, 6, 0);
    // The right edge would be at 2 + INT_MAX, which does not fit an int. The horizontal edges run
    // to the last column and no right edge appears.
    ovra::putbox(2, 1, 3, INT_MAX, kWhite);
    EXPECT_EQ(canvas.mask(), rows({"........", "..######", "..#.....", "..#.....", "..######", "........"}));
    Canvas wide(8, 6, 0);
    ovra::putbox(INT_MAX, INT_MAX, INT_MAX, INT_MAX, kWhite);
    // INT_MIN + INT_MIN wrapped to 32 bits is 0, which would put a corner inside the frame. The
    // sum has to be taken in a wider type for the canvas to stay empty.
    ovra::putbox(INT_MIN, INT_MIN, INT_MIN, INT_MIN, kWhite);
    EXPECT_EQ(wide.points(), "");
}

TEST(Putcross, BarsOfTruncatedHalves) {
    Canvas canvas(60, 60, 0);
    // The halves are 7 / 2 = 3 and 4 / 2 = 2, giving rows 47 to 53 and columns 48 to 52. An even
    // size therefore draws one pixel more than its value.
    ovra::putcross(50, 50, 7, 4, kWhite);
    std::string expected;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if ((x == 50 && y >= 47 && y <= 53) || (y == 50 && x >= 48 && x <= 52))
                expected += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    EXPECT_EQ(canvas.points(), expected);
}

TEST(Putcross, NegativeHeightDrawsTheSamePixels) {
    Canvas a(20, 20, 1), b(20, 20, 1);
    a.activate();
    // Integer division rounds toward zero, so -7 / 2 is -3 and the bar only swaps its ends.
    // Halving with a shift would give -4 and a bar two pixels longer.
    ovra::putcross(9, 9, -7, -5, kWhite);
    b.activate();
    ovra::putcross(9, 9, 7, 5, kWhite);
    EXPECT_EQ(a.mask(), b.mask());
}

TEST(Putcross, HugeBarsCrossTheWholeFrame) {
    Canvas canvas(5, 4, 0);
    // The halves reach about 1.07e9 pixels each way, so each bar crosses the frame from edge to
    // edge, on column 2 and row 1.
    ovra::putcross(2, 1, INT_MAX, INT_MIN, kWhite);
    EXPECT_EQ(canvas.mask(), rows({"..#..", "#####", "..#..", "..#.."}));
}

TEST(ShapeIdentity, RandomBoxesAndCrossesMatchThePlainWalk) {
    Arguments args(5150);
    // Counts comparisons, not attempts: arguments dropped for their length do not use up any of
    // the 3000.
    int compared = 0;
    while (compared < 3000) {
        const int w = static_cast<int>(args.between(1, 24)), h = static_cast<int>(args.between(1, 20));
        const int p = args.pixel();
        const int x = args.coordinate(), y = args.coordinate();
        const int bh = args.between(0, 2) ? static_cast<int>(args.between(-30, 30)) : args.coordinate();
        // `coordinate()` can return INT_MIN, whose magnitude does not fit an int, so the length
        // test below widens both sizes before taking `abs`.
        const int bw = args.between(0, 2) ? static_cast<int>(args.between(-30, 30)) : args.coordinate();
        // Keep the plain walk short: long edges are covered above.
        if (std::max(std::abs(static_cast<long long>(bh)), std::abs(static_cast<long long>(bw))) > (1 << 18))
            continue;
        ++compared;
        const bool cross = args.between(0, 1);
        Canvas expected(w, h, p), actual(w, h, p);
        expected.activate();
        if (cross) ref::putcross(x, y, bh, bw, kWhite); else ref::putbox(x, y, bh, bw, kWhite);
        actual.activate();
        if (cross) ovra::putcross(x, y, bh, bw, kWhite); else ovra::putbox(x, y, bh, bw, kWhite);
        ASSERT_EQ(actual.mask(), expected.mask())
            << (cross ? "putcross(" : "putbox(") << x << ", " << y << ", " << bh << ", " << bw
            << ") on " << w << "x" << h << " i_pixel " << p;
    }
}

// One blend of a single pixel: `t` is the percentage of the old byte that is kept, and the same
// bytes are used for all three channels.
struct TboxCase {
    int t;
    unsigned char old_byte, colour_byte, result;
};

void PrintTo(const TboxCase &c, std::ostream *os) { *os << "t " << c.t; }

class PuttboxBlend : public testing::TestWithParam<TboxCase> {};

TEST_P(PuttboxBlend, BlendsOldByTheShareThatShowsThrough) {
    const TboxCase &c = GetParam();
    // With an expansion of 4, a fill that obeyed it would cover the whole 3 x 3 canvas. The two
    // corner checks below catch that.
    Canvas canvas(3, 3, 4, {c.old_byte, c.old_byte, c.old_byte});  // never expanded
    const unsigned char colour[3] = {c.colour_byte, c.colour_byte, c.colour_byte};
    ovra::puttbox(1, 1, 1, 1, colour, c.t);
    EXPECT_EQ(canvas.at(1, 1), (Rgb{c.result, c.result, c.result}));
    EXPECT_EQ(canvas.at(0, 0)[0], c.old_byte);
    EXPECT_EQ(canvas.at(2, 2)[0], c.old_byte);
}

// The result is old * t / 100 + colour * (1 - t / 100), truncated and cut to its low eight bits.
// For t = 50 that is 50 + 100.5 = 150.5, stored as 150. Values outside 0 to 100 are not clamped: t
// = 150 gives 150 - 100 = 50, and t = -100 gives -100 + 400 = 300, stored as 300 - 256 = 44.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, PuttboxBlend,
                         testing::Values(TboxCase{0, 200, 30, 30}, TboxCase{25, 200, 0, 50},
                                         TboxCase{50, 100, 201, 150}, TboxCase{100, 77, 255, 77},
                                         TboxCase{150, 100, 200, 50}, TboxCase{-100, 100, 200, 44}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // minus sign is spelled out: -100 becomes t_minus_100.
                             const int t = info.param.t;
                             return "t" + std::string(t < 0 ? "_minus_" : "") + std::to_string(std::abs(t));
                         });

TEST(Puttbox, FillsOneColumnAndRowLessThanTheOutline) {
    Canvas canvas(24, 20, 0);
    // Same arguments as the outline test above, but the fill stops at x + w - 1 = 17 and y + h - 1
    // = 14, so an outline of equal size leaves its right and bottom edges outside the fill.
    ovra::puttbox(10, 10, 5, 8, kWhite, 0);
    EXPECT_EQ(canvas.mask(), block(24, 20, 10, 10, 17, 14));
}

TEST(Puttbox, EmptyAndHugeSizes) {
    // One canvas serves all the calls. That works because each call before the last must leave it
    // empty, which is checked on the way.
    Canvas canvas(6, 5, 0);
    ovra::puttbox(1, 1, 0, 3, kWhite, 0);
    ovra::puttbox(1, 1, 3, 0, kWhite, 0);
    ovra::puttbox(1, 1, -3, 4, kWhite, 0);
    ovra::puttbox(INT_MAX, INT_MAX, INT_MAX, INT_MAX, kWhite, 0);
    EXPECT_EQ(canvas.points(), "");
    ovra::puttbox(2, INT_MIN, INT_MAX, INT_MAX, kWhite, 0);   // rows INT_MIN .. -2
    EXPECT_EQ(canvas.points(), "");
    ovra::puttbox(INT_MIN, 3, INT_MAX, INT_MAX, kWhite, 0);   // columns INT_MIN .. -2
    EXPECT_EQ(canvas.points(), "");
    // The far corner lies beyond the int range on both axes, so the fill has to stop at the
    // frame's last column and row, 5 and 4.
    ovra::puttbox(2, 3, INT_MAX, INT_MAX, kWhite, 0);
    EXPECT_EQ(canvas.mask(), block(6, 5, 2, 3, 5, 4));
}

TEST(Blinkcircle, OpaqueSquareNeverExpanded) {
    // The grey background makes the zero in the green channel meaningful: it has to replace the
    // old 9, which a black canvas could not show.
    Canvas canvas(8, 8, 3, {9, 9, 9});
    const unsigned char colour[3] = {250, 0, 7};
    ovra::blinkcircle(2, 3, 3, colour);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= 2 && x <= 4 && y >= 3 && y <= 5;
            EXPECT_EQ(canvas.at(x, y), in ? (Rgb{250, 0, 7}) : (Rgb{9, 9, 9})) << x << "," << y;
        }
}

TEST(Blinkcircle, EmptyAndHugeSides) {
    Canvas canvas(6, 5, 0);
    ovra::blinkcircle(1, 1, 0, kWhite);
    ovra::blinkcircle(1, 1, -5, kWhite);
    ovra::blinkcircle(INT_MAX, 0, INT_MAX, kWhite);
    EXPECT_EQ(canvas.points(), "");
    // The last row is INT_MIN + 7 + INT_MAX - 1 = 5, just past the frame's last row 4, so a square
    // that starts far above still covers the whole frame.
    ovra::blinkcircle(-3, INT_MIN + 7, INT_MAX, kWhite);   // rows INT_MIN + 7 .. 5
    EXPECT_EQ(canvas.mask(), block(6, 5, 0, 0, 5, 4));
}

TEST(ShapeIdentity, RandomFilledRectanglesMatchThePlainLoops) {
    Arguments args(8080);
    for (int i = 0; i < 3000; ++i) {
        const int w = static_cast<int>(args.between(1, 24)), h = static_cast<int>(args.between(1, 20));
        const int x = args.coordinate(), y = args.coordinate();
        const int bh = args.between(0, 2) ? static_cast<int>(args.between(-5, 30)) : args.coordinate();
        const int bw = args.between(0, 2) ? static_cast<int>(args.between(-5, 30)) : args.coordinate();
        // One case in four draws from -300 to 400, so blends that leave the byte range and keep
        // only their low eight bits are compared as well.
        const int t = static_cast<int>(args.between(0, 3) ? args.between(0, 100) : args.between(-300, 400));
        const unsigned char colour[3] = {args.byte(), args.byte(), args.byte()};
        const bool blink = args.between(0, 1);
        Canvas expected(w, h, args.pixel()), actual(w, h, 0);
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u) {
                // Both canvases get the same random background. The blend depends on the old byte,
                // so over plain black a wrong share of it would go unnoticed.
                const Rgb c = {args.byte(), args.byte(), args.byte()};
                expected.set(u, v, c);
                actual.set(u, v, c);
            }
        expected.activate();
        // `bw` serves as the side of the square for `blinkcircle`, which takes neither a height
        // nor `t`.
        if (blink) ref::blinkcircle(x, y, bw, colour); else ref::puttbox(x, y, bh, bw, colour, t);
        actual.activate();
        if (blink) ovra::blinkcircle(x, y, bw, colour); else ovra::puttbox(x, y, bh, bw, colour, t);
        // Compares pixel values instead of masks, because a blend can be wrong while the same
        // pixels are lit.
        ASSERT_TRUE(actual.same_pixels(expected))
            << (blink ? "blinkcircle(" : "puttbox(") << x << ", " << y << ", " << bh << ", " << bw
            << ", t " << t << ") on " << w << "x" << h;
    }
}

}  // namespace
