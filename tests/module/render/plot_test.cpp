// Pixel and line plotting: the worked examples, and pixel-for-pixel identity
// of the clipped primitives with the plain walks for random and extreme
// arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "canvas.h"
#include "random_cases.h"
#include "reference.h"
#include "render/plot.h"

namespace {

using hudtest::Arguments;
using hudtest::Canvas;
using hudtest::Rgb;

// With white ink, a plotted pixel reads 255 in the first channel and an untouched one on a fresh
// canvas 0, so tests can compare that channel alone.
const unsigned char kWhite[3] = {255, 255, 255};

// Keeps walk order and repeats, so a start point plotted twice shows as "(0,0)(0,0)".
std::string joined(const std::vector<ref::Point> &points) {
    std::string s;
    for (const auto &[x, y] : points) s += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    return s;
}

// Both canvases get the same pseudo-random background.
void speckle(Canvas &a, Canvas &b, Arguments &args) {
    // One colour is drawn per pixel and written to both canvases. Drawing separately for each
    // would give them different backgrounds and make the later comparison fail.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb c = {args.byte(), args.byte(), args.byte()};
            a.set(x, y, c);
            b.set(x, y, c);
        }
}

struct PixelCase {
    const char *name;
    // The centre, then the expansion radius handed to the canvas; a radius p covers x - p to x + p
    // and the same in y.
    int x, y, pixel;
    // Expected lit pixels, row by row from the top and left to right within a row; empty when
    // nothing may be drawn.
    const char *points;
};

// googletest finds this overload by argument type and shows the case name in place of the struct's
// raw bytes.
void PrintTo(const PixelCase &c, std::ostream *os) { *os << c.name; }

class PutpixlExpansion : public testing::TestWithParam<PixelCase> {};

TEST_P(PutpixlExpansion, DrawsTheClippedSquare) {
    const PixelCase &c = GetParam();
    // The canvas must exist before the call: putpixl takes no image argument and draws on the
    // current canvas with that canvas's radius.
    Canvas canvas(8, 8, c.pixel);
    ovra::putpixl(c.x, c.y, kWhite);
    EXPECT_EQ(canvas.points(), c.points);
}

// The two far corner cases sit on either side of the limit: INT_MIN + INT_MAX is -1, so the square
// ends one column and row short of the image, while INT_MIN + 1 + INT_MAX is 0 and lights just
// (0,0). A negative radius gives an empty range, as 3 - (-1) = 4 to 3 + (-1) = 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutpixlExpansion,
    testing::Values(
        PixelCase{"radius0", 3, 3, 0, "(3,3)"},
        PixelCase{"radius1", 3, 3, 1, "(2,2)(3,2)(4,2)(2,3)(3,3)(4,3)(2,4)(3,4)(4,4)"},
        PixelCase{"radius2_at_corner", 0, 0, 2, "(0,0)(1,0)(2,0)(0,1)(1,1)(2,1)(0,2)(1,2)(2,2)"},
        PixelCase{"left_of_image_radius0", -1, 5, 0, ""},
        PixelCase{"left_of_image_radius1", -1, 5, 1, "(0,4)(0,5)(0,6)"},
        PixelCase{"negative_radius", 3, 3, -1, ""},
        PixelCase{"int_min_radius", 3, 3, INT_MIN, ""},
        PixelCase{"far_corner_huge_radius_just_misses", INT_MIN, INT_MIN, INT_MAX, ""},
        PixelCase{"far_corner_huge_radius_reaches", INT_MIN + 1, INT_MIN + 1, INT_MAX, "(0,0)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PutpixlExpansion, RadiiZeroToFourDrawSquaresOfOddSide) {
    for (int p = 0; p <= 4; ++p) {
        // The largest square, radius 4 about 5, spans 1 to 9, leaving a blank border in which a
        // square one pixel too wide would show.
        Canvas canvas(11, 11, p);
        ovra::putpixl(5, 5, kWhite);
        std::string expected;
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 11; ++x) expected += (std::abs(x - 5) <= p && std::abs(y - 5) <= p) ? '#' : '.';
            expected += '\n';
        }
        EXPECT_EQ(canvas.mask(), expected) << "i_pixel " << p;
    }
}

TEST(PutpixlExpansion, LastColumnWithRadiusFourDrawsFiveByNine) {
    // The square spans columns 15 to 23 and rows 6 to 14; the image ends at column 19, which
    // leaves 5 by 9.
    Canvas canvas(20, 20, 4);
    ovra::putpixl(19, 10, kWhite);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(canvas.at(x, y)[0], (x >= 15 && y >= 6 && y <= 14) ? 255 : 0) << x << "," << y;
}

TEST(PutpixlExpansion, HugeRadiusCoversTheWholeFrame) {
    // The far edge, 2 + INT_MAX, does not fit an int, so the bounds have to be formed wider or
    // clipped before adding.
    Canvas canvas(5, 4, INT_MAX);
    ovra::putpixl(2, 1, kWhite);
    EXPECT_EQ(canvas.mask(), "#####\n#####\n#####\n#####\n");
}

// The walk itself, as the reference takes it and as the worked examples give it.
struct WalkCase {
    const char *name;
    int x1, y1, x2, y2;
    // The full sequence in walk order, with the start listed twice: max(|dx|, |dy|) + 2 plots, so
    // (0,0) to (4,2) gives 6.
    const char *plots;
};

void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

class PutlineWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(PutlineWalk, PlotsTheWorkedSequenceAndItsPixels) {
    const WalkCase &c = GetParam();
    // The reference is pinned to the hand-worked sequence first, since the drawn pixels below are
    // judged against it.
    const auto plots = ref::line_points(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(joined(plots), c.plots);

    Canvas canvas(12, 12, 0);
    // Shifting by 6 brings the negative coordinates onto the canvas: the cases reach from -5 to 4,
    // which become 1 to 10. The scan below takes the 6 off again.
    ovra::putline(c.x1 + 6, c.y1 + 6, c.x2 + 6, c.y2 + 6, kWhite);
    for (const auto &[x, y] : plots) EXPECT_EQ(canvas.at(x + 6, y + 6)[0], 255) << x << "," << y;
    std::vector<ref::Point> drawn;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            if (canvas.at(x, y)[0]) drawn.emplace_back(x - 6, y - 6);
    // The image shows neither order nor repeats, and the scan collects by rows. Both lists are
    // therefore sorted, and the doubled start is removed from the expected one.
    std::sort(drawn.begin(), drawn.end());
    auto expected = plots;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(drawn, expected);
}

// In these sequences the minor coordinate is the nearest integer, and an exact half stays on the
// side of the start: (0,0) to (4,2) has y = 0.5 at x = 1 and plots 0, then 1.5 at x = 3 and plots
// 1.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PutlineWalk,
    testing::Values(WalkCase{"shallow_down", 0, 0, 4, 2, "(0,0)(0,0)(1,0)(2,1)(3,1)(4,2)"},
                    WalkCase{"steep_up", 0, 0, 3, -5, "(0,0)(0,0)(1,-1)(1,-2)(2,-3)(2,-4)(3,-5)"},
                    WalkCase{"length_zero", 0, 0, 0, 0, "(0,0)(0,0)"},
                    WalkCase{"shallow_up_left", 0, 0, -4, -2, "(0,0)(0,0)(-1,0)(-2,-1)(-3,-1)(-4,-2)"},
                    WalkCase{"steep_down", 0, 0, 2, 4, "(0,0)(0,0)(0,1)(1,2)(1,3)(2,4)"},
                    WalkCase{"diagonal_down_left", 0, 0, -3, 3, "(0,0)(0,0)(-1,1)(-2,2)(-3,3)"},
                    WalkCase{"vertical_up", 0, 0, 0, -3, "(0,0)(0,0)(0,-1)(0,-2)(0,-3)"},
                    WalkCase{"horizontal", 0, 0, 3, 0, "(0,0)(0,0)(1,0)(2,0)(3,0)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PutlineWalk, InvisibleSegmentTakesAllItsStepsAndDrawsNothing) {
    // 990 steps plus the doubled start make 992 plots, all left of column 0.
    EXPECT_EQ(ref::line_points(-1000, 10, -10, 10).size(), 992u);
    Canvas canvas(20, 20, 0);
    ovra::putline(-1000, 10, -10, 10, kWhite);
    EXPECT_EQ(canvas.points(), "");
}

TEST(PutlineWalk, NegativeExpansionDrawsNothing) {
    // A radius of -1 makes each plotted square empty, for a diagonal and for a single point alike.
    Canvas canvas(10, 10, -1);
    ovra::putline(0, 0, 9, 9, kWhite);
    ovra::putline(4, 4, 4, 4, kWhite);
    EXPECT_EQ(canvas.points(), "");
}

// Lines from a centre to every point on a ring, in both directions, with and
// without expansion: every octant, the axes and the diagonals.
TEST(PutlineWalk, AllOctantsMatchTheReference) {
    for (int p = 0; p <= 2; ++p)
        for (int dx = -7; dx <= 7; ++dx)
            for (int dy = -7; dy <= 7; ++dy) {
                // Direction matters because halves round toward the start: (0,0) to (4,2) passes
                // (1,0) and (3,1), but the way back passes (3,2) and (1,1). A clipped walk that
                // swapped the ends would fail here.
                for (const bool reverse : {false, true}) {
                    const int x1 = reverse ? 10 + dx : 10, y1 = reverse ? 9 + dy : 9;
                    const int x2 = reverse ? 10 : 10 + dx, y2 = reverse ? 9 : 9 + dy;
                    // Ends lie in columns 3 to 17 and rows 2 to 16, so even with radius 2 the
                    // squares stay within 21 by 19 and nothing is clipped. Each canvas is created
                    // just before its own draw, which makes it the current one.
                    Canvas expected(21, 19, p);
                    ref::putline(x1, y1, x2, y2, kWhite);
                    Canvas actual(21, 19, p);
                    ovra::putline(x1, y1, x2, y2, kWhite);
                    ASSERT_EQ(actual.mask(), expected.mask())
                        << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") i_pixel " << p;
                }
            }
}

TEST(Rpixl, BlendsTruncatingInDoublePrecision) {
    Canvas canvas(4, 4, 3);  // the expansion never applies
    canvas.set(1, 1, {100, 0, 255});
    const unsigned char colour[3] = {255, 200, 0};
    ovra::rpixl(1, 1, colour, 0.5);
    // Per channel, old * (1 - a) + new * a, cut to an integer: 50 + 127.5 gives 177, 0 + 100 gives
    // 100, 127.5 + 0 gives 127.
    EXPECT_EQ(canvas.at(1, 1), (Rgb{177, 100, 127}));
    EXPECT_EQ(canvas.at(0, 0), (Rgb{0, 0, 0}));
    // Column -1 and row 4 are each one step off the 4 by 4 image, and must leave no mark elsewhere
    // on it.
    ovra::rpixl(-1, 1, colour, 1.0);
    ovra::rpixl(1, 4, colour, 1.0);
    EXPECT_EQ(canvas.points(), "(1,1)");
}

TEST(Rpixl, ZeroLeavesAndOneReplaces) {
    Canvas canvas(2, 1, 0);
    canvas.set(0, 0, {10, 20, 30});
    canvas.set(1, 0, {10, 20, 30});
    const unsigned char colour[3] = {200, 100, 50};
    // The end weights must be exact: 0 keeps the old bytes and 1 stores the new ones, with no loss
    // from truncation.
    ovra::rpixl(0, 0, colour, 0.0);
    ovra::rpixl(1, 0, colour, 1.0);
    EXPECT_EQ(canvas.at(0, 0), (Rgb{10, 20, 30}));
    EXPECT_EQ(canvas.at(1, 0), (Rgb{200, 100, 50}));
}

TEST(Rline, BlendsTheStartPixelTwice) {
    Canvas canvas(6, 2, 2);
    const unsigned char colour[3] = {200, 200, 200};
    // The start goes 0 to 100, then 50 + 100 = 150; the others are blended once. The canvas radius
    // of 2 must not apply, so column 4 and row 1 stay black.
    ovra::rline(0, 0, 3, 0, colour, 0.5);
    EXPECT_EQ(canvas.at(0, 0)[0], 150);
    EXPECT_EQ(canvas.at(1, 0)[0], 100);
    EXPECT_EQ(canvas.at(2, 0)[0], 100);
    EXPECT_EQ(canvas.at(3, 0)[0], 100);
    EXPECT_EQ(canvas.at(4, 0)[0], 0);
    EXPECT_EQ(canvas.at(0, 1)[0], 0);
}

TEST(Rline, ZeroLengthBlendsItsPixelTwice) {
    Canvas canvas(3, 3, 0);
    const unsigned char colour[3] = {200, 0, 0};
    // No steps are left after the doubled start, so the pixel is blended twice: 0, 100, 150.
    ovra::rline(1, 1, 1, 1, colour, 0.5);
    EXPECT_EQ(canvas.at(1, 1)[0], 150);
    EXPECT_EQ(canvas.points(), "(1,1)");
}

TEST(Rline, StartOutsideTheImageIsNotBlended) {
    Canvas canvas(4, 1, 0);
    const unsigned char colour[3] = {200, 0, 0};
    // Both start plots fall on column -1. Column 0 is the first visible point but an ordinary
    // step, so it gets one blend, 100 and not 150; a clipped walk must not double the point where
    // it enters.
    ovra::rline(-1, 0, 3, 0, colour, 0.5);
    EXPECT_EQ(canvas.at(0, 0)[0], 100);
    EXPECT_EQ(canvas.at(3, 0)[0], 100);
}

// Random segments of every size and place on random small frames, with
// random backgrounds: putline and rline against the plain walks. Segments
// longer than 2^18 steps are left to the extreme cases below, to keep the
// reference walk short.
TEST(PlotIdentity, RandomSegmentsMatchThePlainWalk) {
    // The fixed seed repeats the same cases on each run, so a failure can be reproduced.
    Arguments args(20261222);
    int compared = 0;
    while (compared < 6000) {
        const int w = static_cast<int>(args.between(1, 24)), h = static_cast<int>(args.between(1, 20));
        const int p = args.pixel();
        const int x1 = args.coordinate(), y1 = args.coordinate();
        // Clamping keeps a neighbour of INT_MIN or INT_MAX within int.
        const auto near = [&args](int v) {
            return static_cast<int>(std::clamp<long long>(v + args.between(-30, 30), INT_MIN, INT_MAX));
        };
        // Three draws in four take an independent coordinate, the fourth one within 30 of the
        // start. x and y choose separately, so nearly level and nearly upright segments occur too.
        const int x2 = args.between(0, 3) ? args.coordinate() : near(x1);
        const int y2 = args.between(0, 3) ? args.coordinate() : near(y1);
        // The step count is formed in long long, because the difference of two ints can reach
        // 4294967295.
        const long long n = std::max(std::abs(static_cast<long long>(x2) - x1),
                                     std::abs(static_cast<long long>(y2) - y1));
        // A skipped segment does not count, so the loop still ends with 6000 real comparisons.
        if (n > (1LL << 18)) continue;
        ++compared;
        const unsigned char colour[3] = {args.byte(), args.byte(), args.byte()};
        const double a = args.unit();
        const bool translucent = args.between(0, 1);

        Canvas expected(w, h, p), actual(w, h, p);
        speckle(expected, actual, args);
        // Both canvases already exist, so each must be made current before its own draw; otherwise
        // both lines would land on the same one.
        expected.activate();
        if (translucent) ref::rline(x1, y1, x2, y2, colour, a); else ref::putline(x1, y1, x2, y2, colour);
        actual.activate();
        if (translucent) ovra::rline(x1, y1, x2, y2, colour, a); else ovra::putline(x1, y1, x2, y2, colour);
        ASSERT_TRUE(actual.same_pixels(expected))
            << (translucent ? "rline" : "putline") << "(" << x1 << ", " << y1 << ", " << x2 << ", "
            << y2 << ") a " << a << " on " << w << "x" << h << " i_pixel " << p << "\nexpected\n"
            << expected.mask() << "actual\n" << actual.mask();
    }
}

// rline paints a weight of exactly 1 as spans and blends any other weight
// along the walk started at its first visible point: both against the plain walk
// for segments crossing each edge of one-pixel, one-row, one-column and
// odd-sized frames, at weights whose blend saturates, truncates or keeps.
TEST(PlotIdentity, BlendedSegmentsAcrossTheFrameEdges) {
    const std::pair<int, int> frames[] = {{1, 1}, {1, 7}, {7, 1}, {5, 4}, {17, 3}};
    // 0.999 lies next to the weight of 1 but must still blend: 255 over black gives 254.7, stored
    // as 254, where a painted span would store 255.
    const double weights[] = {1.0, 0.5, 0.0, 0.999, 1.5, -0.5, 1e6};
    Arguments args(526);
    for (auto [w, h] : frames) {
        // Through each edge and corner, along the edges, from far outside,
        // and a single pixel on the frame and just off it.
        const int segments[][4] = {
            {-3, h / 2, w + 2, h / 2}, {w / 2, -5, w / 2, h + 4}, {-4, -4, w + 3, h + 3},
            {w + 3, -2, -2, h + 1},    {0, 0, w - 1, 0},          {w - 1, 0, w - 1, h - 1},
            {0, h - 1, -9, h - 1},     {-1000, h / 2, 1000, h / 2}, {w / 2, 900, w / 2, -900},
            {w - 1, h - 1, w - 1, h - 1}, {w, h, w, h},           {-1, 0, 0, -1},
        };
        // Small frames collapse some segments: on 1 by 1 the line along the top edge is a single
        // point, blended twice.
        for (double a : weights)
            for (const auto &s : segments) {
                const unsigned char colour[3] = {args.byte(), args.byte(), args.byte()};
                Canvas expected(w, h, 0), actual(w, h, 0);
                speckle(expected, actual, args);
                expected.activate();
                ref::rline(s[0], s[1], s[2], s[3], colour, a);
                actual.activate();
                ovra::rline(s[0], s[1], s[2], s[3], colour, a);
                ASSERT_TRUE(actual.same_pixels(expected))
                    << "rline(" << s[0] << ", " << s[1] << ", " << s[2] << ", " << s[3] << ") a " << a << " on "
                    << w << "x" << h << "\nexpected\n" << expected.mask() << "actual\n" << actual.mask();
            }
    }
}

// Short segments with a huge expansion: every square covers most of the frame.
TEST(PlotIdentity, HugeExpansionMatchesThePlainWalk) {
    Arguments args(7);
    for (int i = 0; i < 300; ++i) {
        const int w = static_cast<int>(args.between(1, 16)), h = static_cast<int>(args.between(1, 16));
        // Half the radii lie within 100 of INT_MAX, where adding one to a coordinate can leave the
        // int range; the rest run from 1000 to 2^30.
        const int p = static_cast<int>(args.between(0, 1) ? args.between(INT_MAX - 100, INT_MAX)
                                                         : args.between(1000, 1 << 30));
        const int x1 = args.extreme(), y1 = static_cast<int>(args.between(-3000, 3000));
        // The ends stay within 2000 in x and 6000 in y, which keeps the reference walk short
        // although x1 itself may be extreme.
        const int x2 = static_cast<int>(std::clamp<long long>(x1 + args.between(-2000, 2000), INT_MIN, INT_MAX));
        const int y2 = static_cast<int>(args.between(-3000, 3000));
        // Swapping x and y puts the extreme coordinate on the vertical axis as well.
        const bool swap = args.between(0, 1);
        Canvas expected(w, h, p), actual(w, h, p);
        expected.activate();
        if (swap) ref::putline(y1, x1, y2, x2, kWhite); else ref::putline(x1, y1, x2, y2, kWhite);
        actual.activate();
        if (swap) ovra::putline(y1, x1, y2, x2, kWhite); else ovra::putline(x1, y1, x2, y2, kWhite);
        ASSERT_EQ(actual.mask(), expected.mask())
            << "putline(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ") swapped " << swap
            << " on " << w << "x" << h << " i_pixel " << p;
    }
}

// The whole int range in one segment, crossing the frame at a shallow slope:
// 2^32 steps of the plain walk (a few seconds), against the clipped walk.
TEST(PlotIdentity, FullRangeSegmentMatchesThePlainWalk) {
    Canvas expected(24, 20, 0), actual(24, 20, 0);
    const unsigned char colour[3] = {200, 10, 10};
    expected.activate();
    // The slope is about 0.233, and the line crosses column 0 near row 1.6 and column 23 near row
    // 7, so it passes through the whole width. The callback keeps just the points inside the
    // frame, testing them before narrowing to int.
    ref::walk(INT_MIN, -500000000, INT_MAX, 500000003, [&](long long x, long long y) {
        if (x >= 0 && y >= 0 && x < 24 && y < 20) expected.set(static_cast<int>(x), static_cast<int>(y), {200, 10, 10});
    });
    actual.activate();
    ovra::putline(INT_MIN, -500000000, INT_MAX, 500000003, colour);
    // Without this check, two blank canvases would agree and the test would pass having compared
    // nothing.
    EXPECT_NE(expected.points(), "");
    EXPECT_EQ(actual.mask(), expected.mask());
    EXPECT_TRUE(actual.same_pixels(expected));
}

// Full-range segments whose pixels are plain to see.
TEST(PlotIdentity, FullRangeAxesAndDiagonal) {
    {
        Canvas canvas(6, 4, 0);
        ovra::putline(INT_MIN, 2, INT_MAX, 2, kWhite);
        // Runs upward from INT_MAX to INT_MIN, so the two lines also cover both directions of
        // travel.
        ovra::putline(4, INT_MAX, 4, INT_MIN, kWhite);
        EXPECT_EQ(canvas.mask(), "....#.\n....#.\n######\n....#.\n");
    }
    {
        Canvas canvas(5, 5, 0);
        ovra::putline(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kWhite);
        EXPECT_EQ(canvas.mask(), "#....\n.#...\n..#..\n...#.\n....#\n");
    }
    {
        // One plot of a huge square anywhere on the segment covers the frame.
        Canvas canvas(3, 3, INT_MAX);
        // Here x + y stays at INT_MIN + INT_MAX = -1, so the bare line misses the frame; the lit
        // pixels come from the expansion alone.
        ovra::putline(INT_MIN, INT_MAX, INT_MAX, INT_MIN, kWhite);
        EXPECT_EQ(canvas.mask(), "###\n###\n###\n");
    }
    {
        Canvas canvas(4, 4, 0);
        const unsigned char colour[3] = {200, 0, 0};
        // The doubled start is far off the image, so the four visible pixels are blended once
        // each: 200 * 0.5 = 100.
        ovra::rline(INT_MAX, 1, INT_MIN, 1, colour, 0.5);
        EXPECT_EQ(canvas.at(0, 1)[0], 100);
        EXPECT_EQ(canvas.at(3, 1)[0], 100);
        EXPECT_EQ(canvas.points(), "(0,1)(1,1)(2,1)(3,1)");
    }
}

// Points just beyond the int range, as shapes reach them with x + w; a huge
// expansion brings them back into the frame.
TEST(PlotIdentity, WideCoordinatesMatchThePlainWalk) {
    Arguments args(99);
    for (int i = 0; i < 2000; ++i) {
        const int w = static_cast<int>(args.between(1, 16)), h = static_cast<int>(args.between(1, 16));
        // Small radii cannot reach the frame from out there and must leave it blank. With INT_MAX,
        // a centre at INT_MAX + 5 has its left edge at column 5, so where the square begins
        // depends on the exact excess.
        const int p = args.between(0, 1) ? static_cast<int>(args.between(0, 3)) : INT_MAX;
        // From INT_MAX - 10 to INT_MAX + 30, so the cases fall on both sides of the int limit.
        const long long beyond = 2147483647LL + args.between(-10, 30);
        const long long x1 = args.between(0, 1) ? beyond : -beyond, y1 = args.between(-20, 30);
        const long long x2 = x1 + args.between(-60, 60), y2 = args.between(-20, 30);
        const bool swap = args.between(0, 1);
        Canvas expected(w, h, p), actual(w, h, p);
        expected.activate();
        if (swap) ref::putline(y1, x1, y2, x2, kWhite); else ref::putline(x1, y1, x2, y2, kWhite);
        actual.activate();
        // The coordinates go in as long long; narrowing them to int would move the points just
        // past the limit.
        if (swap) ovra::putline_wide(y1, x1, y2, x2, kWhite); else ovra::putline_wide(x1, y1, x2, y2, kWhite);
        ASSERT_EQ(actual.mask(), expected.mask())
            << "putline_wide(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ") swapped "
            << swap << " on " << w << "x" << h << " i_pixel " << p;
    }
}

}  // namespace
