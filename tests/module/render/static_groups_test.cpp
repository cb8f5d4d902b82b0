// The static element groups and the blinkers, driven directly with a frame
// context: guards, colours, scaling and the blink timing.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "canvas.h"
#include "render/groups.h"
#include "render/plot.h"
#include "render/shapes.h"
#include "shell/instance.h"

namespace {

using hudtest::Canvas;
using hudtest::Rgb;
using ovra::FrameContext;
using ovra::hudinst;

// The record is zeroed before set_defaults runs, so any field the defaults might skip still has a
// known value. The tests below count on the result: every element switched off, white colours and
// a blink phase of -1, which means hidden.
hudinst fresh() {
    hudinst inst{};
    ovra::set_defaults(inst);
    return inst;
}

// The scale factors are given directly instead of being derived from a frame size and a base size,
// so a case can use unrelated factors for the two axes. Frame 0, the default, is a multiple of
// every non-zero rate, so a switched-on blinker with such a rate flips on it.
FrameContext context(double sx, double sy, int frame = 0) {
    FrameContext ctx;
    ctx.sx = sx;
    ctx.sy = sy;
    ctx.frame = frame;
    return ctx;
}

// Fills the first three words only. The elements have a fourth word, and tbox a fifth, which a
// case assigns separately where it matters.
void set3(int *dst, int a, int b, int c) { dst[0] = a; dst[1] = b; dst[2] = c; }

// The steps of the static groups in the frame pass's order.
void draw_static(hudinst &inst, FrameContext &ctx) {
    // The calls share ctx and the active canvas: a group copies its colour into ctx.colour and
    // paints over what the earlier calls left, so the blinkers end up on top.
    ovra::draw_tboxes(inst, ctx);
    ovra::draw_circles(inst, ctx);
    ovra::draw_boxes(inst, ctx);
    ovra::draw_lines(inst, ctx);
    ovra::draw_crosses(inst, ctx);
    ovra::draw_blinkers(inst, ctx);
}

TEST(StaticGroups, FreshRecordDrawsNothingAndLeavesTheColour) {
    hudinst inst = fresh();
    Canvas canvas(64, 48);
    FrameContext ctx = context(0.2, 0.2);
    // Starting values that differ from the white defaults, so a group that copied its colour with
    // all its elements switched off would be noticed.
    ctx.colour[0] = 7; ctx.colour[1] = 8; ctx.colour[2] = 9;
    draw_static(inst, ctx);
    EXPECT_EQ(canvas.points(), "");
    EXPECT_EQ(ctx.colour[0], 7);
    EXPECT_EQ(ctx.colour[1], 8);
    EXPECT_EQ(ctx.colour[2], 9);
    // Still -1 although the frame is 0, where a switched-on blinker with a non-zero rate would
    // flip: a switched-off one is not stepped.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(inst.blink_phase[k], -1);
}

// Each group against the shape it must call with scaled arguments: 640 x 480
// on the default base size 320 x 240 doubles everything, 720 x 486 on
// 640 x 480 truncates 7 * 1.125 and 3 * 1.0125 down to 7 and 3.
struct GroupCase {
    const char *name;
    double sx, sy;
    // Both members hold captureless lambdas, which convert to plain function pointers. setup
    // switches on one element in unscaled units; direct makes the matching shape call with the
    // scaled numbers already worked out.
    void (*setup)(hudinst &);
    void (*direct)();
};

// googletest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const GroupCase &c, std::ostream *os) { *os << c.name; }

class GroupScaling : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupScaling, DrawsTheScaledShape) {
    const GroupCase &c = GetParam();
    hudinst inst = fresh();
    c.setup(inst);
    // The shape functions take no canvas argument, so activate decides which of the two receives
    // the drawing. It must be called before each half, because both canvases exist by then.
    Canvas expected(120, 90, 1), actual(120, 90, 1);
    expected.activate();
    c.direct();
    actual.activate();
    FrameContext ctx = context(c.sx, c.sy);
    draw_static(inst, ctx);
    // Guards the two comparisons below, which would also hold if both canvases were blank.
    EXPECT_NE(expected.points(), "");
    EXPECT_EQ(actual.mask(), expected.mask());
    EXPECT_TRUE(actual.same_pixels(expected));
}

// White, the colour a fresh record gives every group. The setups leave the colours alone, so the
// pixels can be compared as well as the covered positions.
const unsigned char kDefault[3] = {255, 255, 255};

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupScaling,
    testing::Values(
        GroupCase{"box_doubled", 2.0, 2.0,
                  [](hudinst &i) { i.box_on[2] = 1; set3(i.box[2], 10, 5, 20); i.box[2][3] = 30; },
                  [] { ovra::putbox(20, 10, 40, 60, kDefault); }},
        GroupCase{"box_truncated", 1.125, 1.0125,
                  [](hudinst &i) { i.box_on[0] = 1; set3(i.box[0], 7, 3, 9); i.box[0][3] = 7; },
                  [] { ovra::putbox(7, 3, 9, 7, kDefault); }},
        GroupCase{"line_each_end_by_its_axis", 1.5, 0.5,
                  [](hudinst &i) { i.line_on[3] = 1; set3(i.line[3], 10, 100, 70); i.line[3][3] = 20; },
                  [] { ovra::putline(15, 50, 105, 10, kDefault); }},
        GroupCase{"circle_radius_takes_sx", 2.0, 0.5,
                  [](hudinst &i) {
                      i.circle_on[1] = 1;
                      set3(i.circle[1], 20, 90, 15);
                      i.circle[1][3] = 99999;   // the spare word is not read
                  },
                  [] { ovra::putcircle(40, 45, 30, kDefault); }},
        GroupCase{"cross_height_takes_sy", 0.5, 2.0,
                  [](hudinst &i) { i.cross_on[0] = 1; set3(i.cross[0], 100, 20, 15); i.cross[0][3] = 41; },
                  [] { ovra::putcross(50, 40, 30, 20, kDefault); }},
        GroupCase{"tbox_t_not_scaled", 2.0, 3.0,
                  [](hudinst &i) { i.tbox_on[3] = 1; set3(i.tbox[3], 5, 6, 7); i.tbox[3][3] = 8; i.tbox[3][4] = 40; },
                  [] { ovra::puttbox(10, 18, 21, 16, kDefault, 40); }},
        GroupCase{"blinker_side_takes_sx", 2.0, 0.5,
                  [](hudinst &i) { i.blink_on[1] = 1; set3(i.blink[1], 5, 20, 6); i.blink[1][3] = 1; },
                  [] { ovra::blinkcircle(10, 10, 12, kDefault); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StaticGroups, ColourSettingsDrawWithTheirLowByte) {
    hudinst inst = fresh();
    inst.line_on[0] = 1;
    set3(inst.line[0], 1, 1, 6);
    inst.line[0][3] = 1;
    // 256 has low byte 0, -1 has 255, and 300 - 256 leaves 44. The line runs from (1,1) to (6,1),
    // so the pixel read at (3,1) lies on it.
    set3(inst.line_rgb, 256, -1, 300);
    Canvas canvas(8, 3);
    FrameContext ctx = context(1.0, 1.0);
    ovra::draw_lines(inst, ctx);
    EXPECT_EQ(canvas.at(3, 1), (Rgb{0, 255, 44}));
    // The context holds the reduced byte too, not the setting's 300.
    EXPECT_EQ(ctx.colour[2], 44);
}

// Every group takes its own colour setting, copied just before each element:
// a later group's colour never leaks into an earlier one, and the blinkers'
// colours are their own.
TEST(StaticGroups, EachElementDrawsWithItsGroupColour) {
    hudinst inst = fresh();
    // The elements stand apart in x, so each pixel read below belongs to just one of them. Sizes
    // of 0 still plot the starting point, and the circle around (3,10) with radius 1 is read at
    // (3,9), on its rim.
    inst.tbox_on[0] = 1; set3(inst.tbox[0], 0, 0, 1); inst.tbox[0][3] = 1; inst.tbox[0][4] = 0;
    inst.circle_on[0] = 1; set3(inst.circle[0], 3, 10, 1);
    inst.box_on[1] = 1; set3(inst.box[1], 8, 0, 0); inst.box[1][3] = 0;
    inst.line_on[2] = 1; set3(inst.line[2], 10, 0, 10); inst.line[2][3] = 0;
    inst.cross_on[3] = 1; set3(inst.cross[3], 12, 0, 0); inst.cross[3][3] = 0;
    inst.blink_on[0] = 1; set3(inst.blink[0], 14, 0, 1); inst.blink[0][3] = 1;
    // Blinkers 0 and 3 have different colours, so using one shared entry of blink_rgb for both
    // would fail.
    inst.blink_on[3] = 1; set3(inst.blink[3], 16, 0, 1); inst.blink[3][3] = 1;
    set3(inst.tbox_rgb, 1, 2, 3);
    set3(inst.circle_rgb, 4, 5, 6);
    set3(inst.box_rgb, 7, 8, 9);
    set3(inst.line_rgb, 10, 11, 12);
    set3(inst.cross_rgb, 13, 14, 15);
    set3(inst.blink_rgb[0], 16, 17, 18);
    set3(inst.blink_rgb[3], 19, 20, 21);
    Canvas canvas(20, 12);
    FrameContext ctx = context(1.0, 1.0);
    draw_static(inst, ctx);
    EXPECT_EQ(canvas.at(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(canvas.at(3, 9), (Rgb{4, 5, 6}));
    EXPECT_EQ(canvas.at(8, 0), (Rgb{7, 8, 9}));
    EXPECT_EQ(canvas.at(10, 0), (Rgb{10, 11, 12}));
    EXPECT_EQ(canvas.at(12, 0), (Rgb{13, 14, 15}));
    EXPECT_EQ(canvas.at(14, 0), (Rgb{16, 17, 18}));
    EXPECT_EQ(canvas.at(16, 0), (Rgb{19, 20, 21}));
}

// Later blinkers lie over earlier ones; an opaque blinker hides the image.
TEST(StaticGroups, BlinkersDrawInIndexOrder) {
    hudinst inst = fresh();
    for (int k = 0; k < 4; ++k) {
        inst.blink_on[k] = 1;
        // Blinker k covers x from k to k + 3 in red 10 * (k + 1). Each later one hides all but the
        // first pixel of the one before, giving 10, 20, 30, then 40 at x 3 to 6; x 7 keeps the
        // background's 99.
        set3(inst.blink[k], k, 0, 4);
        inst.blink[k][3] = 1;
        set3(inst.blink_rgb[k], 10 * (k + 1), 0, 0);
    }
    Canvas canvas(8, 1, 0, {99, 99, 99});
    FrameContext ctx = context(1.0, 1.0);
    ovra::draw_blinkers(inst, ctx);
    std::vector<int> reds;
    for (int x = 0; x < 8; ++x) reds.push_back(canvas.at(x, 0)[0]);
    EXPECT_EQ(reds, (std::vector<int>{10, 20, 30, 40, 40, 40, 40, 99}));
}

// Blink timing: which of a run of processed frames show the blinker.
struct BlinkCase {
    const char *name;
    int rate, side;
    std::vector<int> frames;
    std::string shown;          // one character per frame: '#' shown, '.' hidden
    // The phase's sign carries the state: positive is shown, negative is hidden.
    int final_phase;
};

void PrintTo(const BlinkCase &c, std::ostream *os) { *os << c.name; }

class BlinkTiming : public testing::TestWithParam<BlinkCase> {};

TEST_P(BlinkTiming, ShowsOnTheExpectedFrames) {
    const BlinkCase &c = GetParam();
    hudinst inst = fresh();
    inst.blink_on[2] = 1;
    set3(inst.blink[2], 1, 1, c.side);
    inst.blink[2][3] = c.rate;
    std::string shown;
    for (const int frame : c.frames) {
        // A new canvas per frame makes points() report that frame alone, while inst lives outside
        // the loop and carries the phase from one frame to the next.
        Canvas canvas(4, 4);
        FrameContext ctx = context(1.0, 1.0, frame);
        ovra::draw_blinkers(inst, ctx);
        shown += canvas.points().empty() ? '.' : '#';
        // Side 0 is left out because its phase turns positive while nothing is drawn.
        if (c.side > 0) {
            EXPECT_EQ(inst.blink_phase[2] > 0, shown.back() == '#') << "frame " << frame;
        }
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(inst.blink_phase[2], c.final_phase);
}

// Both ends are included, and a first above last gives an empty list. last must stay below
// INT_MAX, since the loop counter steps one past it.
std::vector<int> frames(int first, int last) {
    std::vector<int> f;
    for (int i = first; i <= last; ++i) f.push_back(i);
    return f;
}

// The phase changes sign on frames divisible by the rate. From -1 with rate 5, frame 0 shows the
// blinker, 5 hides it and 10 shows it again; frame 3 alone never reaches a flip. The test thus
// depends on the frames processed, not on the frame number alone. INT_MIN with rate -1 has its own
// case because that quotient does not fit in an int, and a plain remainder would be undefined.
INSTANTIATE_TEST_SUITE_P(
    Sequences, BlinkTiming,
    testing::Values(
        BlinkCase{"rate1_even_frames", 1, 2, frames(0, 5), "#.#.#.", -1},
        BlinkCase{"rate5_from_zero", 5, 2, frames(0, 12), "#####.....###", 1},
        BlinkCase{"negative_rate_as_magnitude", -5, 2, frames(0, 12), "#####.....###", 1},
        BlinkCase{"only_frame_3", 5, 2, {3}, ".", -1},
        BlinkCase{"side_0_draws_nothing_but_flips", 5, 0, frames(0, 4), ".....", 1},
        BlinkCase{"rate0_never_flips", 0, 2, frames(0, 4), ".....", -1},
        BlinkCase{"negative_frames", 3, 2, {-6, -5, -4, -3, -2, -1, 0}, "###...#", 1},
        BlinkCase{"frame_int_min_rate_minus_1", -1, 2, {INT_MIN, INT_MIN + 1}, "#.", -1},
        BlinkCase{"rate_int_min", INT_MIN, 2, {INT_MIN, 0, INT_MAX, 1}, "#...", -1},
        BlinkCase{"rate_int_max", INT_MAX, 2, {INT_MAX, 5, -INT_MAX, 0}, "##.#", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BlinkTiming, SwitchedOffBlinkerKeepsItsPhase) {
    hudinst inst = fresh();
    set3(inst.blink[0], 0, 0, 2);
    inst.blink[0][3] = 1;
    inst.blink_phase[0] = 1;
    Canvas canvas(4, 4);
    // One canvas serves all five frames, so drawing on any of them would show. With rate 1, a
    // switched-on blinker would flip five times and end at -1.
    for (int frame = 0; frame < 5; ++frame) {
        FrameContext ctx = context(1.0, 1.0, frame);
        ovra::draw_blinkers(inst, ctx);
    }
    EXPECT_EQ(inst.blink_phase[0], 1);
    EXPECT_EQ(canvas.points(), "");
}

// A rate of 0 holds the phase: a blinker already shown stays shown.
TEST(BlinkTiming, RateZeroHoldsAShownPhase) {
    hudinst inst = fresh();
    inst.blink_on[1] = 1;
    set3(inst.blink[1], 0, 0, 1);
    inst.blink[1][3] = 0;
    // Set by hand, since a rate of 0 can never bring the phase from -1 to shown.
    inst.blink_phase[1] = 1;
    for (int frame = 0; frame < 3; ++frame) {
        Canvas canvas(2, 2);
        FrameContext ctx = context(1.0, 1.0, frame);
        ovra::draw_blinkers(inst, ctx);
        EXPECT_EQ(canvas.points(), "(0,0)");
    }
    EXPECT_EQ(inst.blink_phase[1], 1);
}

// A phase of INT_MIN cannot be negated in int; it still changes sign.
TEST(BlinkTiming, ExtremePhasesStillFlipSign) {
    hudinst inst = fresh();
    inst.blink_on[0] = 1;
    set3(inst.blink[0], 0, 0, 1);
    inst.blink[0][3] = 1;
    inst.blink_phase[0] = INT_MIN;
    Canvas canvas(2, 2);
    FrameContext ctx = context(1.0, 1.0, 0);
    ovra::draw_blinkers(inst, ctx);
    EXPECT_EQ(inst.blink_phase[0], INT_MAX);
    EXPECT_EQ(canvas.points(), "(0,0)");
    // The same context and frame number again: the flip happens per call, so processing one frame
    // twice moves the phase twice, here from INT_MAX to -INT_MAX.
    ovra::draw_blinkers(inst, ctx);
    EXPECT_EQ(inst.blink_phase[0], -INT_MAX);
}

// Hostile settings everywhere: every group must finish, drawing what is visible.
TEST(StaticGroups, HostileSettingsFinish) {
    hudinst inst = fresh();
    inst.pixel = INT_MAX;
    for (int k = 0; k < 4; ++k) {
        inst.box_on[k] = inst.line_on[k] = inst.circle_on[k] = inst.cross_on[k] = 1;
        inst.tbox_on[k] = inst.blink_on[k] = 1;
        // Even k gets INT_MIN where odd k gets INT_MAX, and nv is the opposite extreme, so both
        // signs reach each group.
        const int v = k % 2 ? INT_MAX : INT_MIN, nv = k % 2 ? INT_MIN : INT_MAX;
        set3(inst.box[k], v, nv, v); inst.box[k][3] = nv;
        set3(inst.line[k], v, v, nv); inst.line[k][3] = nv;
        set3(inst.circle[k], nv, v, INT_MAX);
        set3(inst.cross[k], v, nv, v); inst.cross[k][3] = v;
        set3(inst.tbox[k], v, v, INT_MAX); inst.tbox[k][3] = INT_MAX; inst.tbox[k][4] = v;
        set3(inst.blink[k], nv, v, INT_MAX); inst.blink[k][3] = v;
    }
    Canvas canvas(32, 24, INT_MAX);
    // A factor of 1e6 takes these coordinates far outside int, so the scaling must cope with
    // products that a plain conversion cannot represent. Frame INT_MIN is also a multiple of the
    // INT_MIN rate of blinkers 0 and 2.
    FrameContext ctx = context(1e6, 1e6, INT_MIN);
    draw_static(inst, ctx);
    EXPECT_NE(canvas.points(), "");
}

}  // namespace
