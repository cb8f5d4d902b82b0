// The digit font, putstring and the coordinate read-out step.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "instrument_fixture.h"
#include "render/digits.h"

namespace {

using instest::FakeItems;
using instest::Planes;
using instest::Point;

// Draws digits and whole read-outs into a small image and compares the set of lit pixels with a
// set worked out here from pictures of the font. The expected side goes from `glyph`, which turns
// one picture into points, to `text_pixels`, which sets glyphs side by side, and where needed to
// `clip`. The drawing side works on shared image planes and a shared glyph scale, so a `Planes`
// object has to exist before the drawing call and is read back after it. The read-out tests add a
// fake item source, which supplies positions and records each query.
const unsigned char kWhite[3] = {255, 255, 255};

// The glyphs as pictures, digit 0 to 9 left to right, # for a dot.
const char *const kGlyphRows[8] = {
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    ".######. ...##... .######. .######. .#..#... .######. .######. .######. .######. .######.",
    ".#....#. ....#... ......#. ......#. .#..#... .#...... .#...... ......#. .#....#. .#....#.",
    ".#....#. ....#... .######. ...####. .#..#... .######. .######. ......#. .######. .######.",
    ".#....#. ....#... .#...... ......#. .######. ......#. .#....#. ......#. .#....#. ......#.",
    ".#....#. ....#... .#...... ......#. ....#... ......#. .#....#. ......#. .#....#. ......#.",
    ".######. ...###.. .######. .######. ....#... .######. .#.####. ......#. .######. .######.",
    "........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
};

// The pixels of `digit` with its cell at (x, y) and each dot s x s.
std::set<Point> glyph(int digit, int x, int y, int s) {
    // Each row string holds ten pictures of eight characters with one space between them, so digit
    // 3 starts at character 27. A `digit` outside 0 to 9 would index outside the rows.
    std::set<Point> out;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (kGlyphRows[r][digit * 9 + c] == '#')
                for (int i = 0; i < s; ++i)
                    for (int j = 0; j < s; ++j) out.insert({x + c * s + i, y + r * s + j});
    return out;
}

// Cells are eight dots wide, so at scale 2 the second digit starts 16 pixels after the first.
// Characters must be '0' to '9', since they go to `glyph` unchecked. An empty string gives an
// empty set, which stands for "nothing drawn".
std::set<Point> text_pixels(const std::string &digits, int x, int y, int s) {
    std::set<Point> out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto g = glyph(digits[i] - '0', x + static_cast<int>(i) * 8 * s, y, s);
        out.insert(g.begin(), g.end());
    }
    return out;
}

std::set<Point> clip(const std::set<Point> &pts, int w, int h) {
    std::set<Point> out;
    for (const auto &p : pts)
        if (p.first >= 0 && p.second >= 0 && p.first < w && p.second < h) out.insert(p);
    return out;
}

TEST(DigitFont, EveryGlyphMatchesItsPicture) {
    for (int d = 0; d <= 9; ++d) {
        // A new image for each digit keeps earlier glyphs out of `lit()`. The cell at (2, 1)
        // covers columns 2 to 9 and rows 1 to 8, so the whole glyph fits.
        Planes planes(12, 10);
        ovra::ptchar(2, 1, d, kWhite);
        EXPECT_EQ(planes.lit(), glyph(d, 2, 1, 1)) << "digit " << d;
    }
}

TEST(DigitFont, GlyphIsOpaqueAndIgnoresPixelExpansion) {
    Planes planes(10, 10, /*pixel=*/2);
    // The old red value would leak into the result if the glyph were blended; the exact 10
    // expected below shows it is overwritten.
    ovra::rbuf[1 * 10 + 1] = 7;     // under the top-left dot of 8
    const unsigned char c[3] = {10, 20, 30};
    ovra::ptchar(0, 0, 8, c);
    EXPECT_EQ(planes.lit(), glyph(8, 0, 0, 1));
    EXPECT_EQ(planes.at(1, 1), (std::array<int, 3>{10, 20, 30}));
}

// The second cell starts at 1 + 16 = 17 and ends at column 32, and the rows end at 17, so nothing
// is cut and both glyphs are compared whole.
TEST(DigitFont, ScaleTwoDoublesEveryDotAndSpacesCellsSixteenApart) {
    Planes planes(40, 20, 0, /*digits=*/2);
    ovra::putstring(1, 2, "12", kWhite);
    EXPECT_EQ(planes.lit(), text_pixels("12", 1, 2, 2));
}

TEST(DigitFont, GlyphScaleZeroOrBelowDrawsNothing) {
    // INT_MIN is included because a cell width of eight times the scale does not fit an int there.
    for (int s : {0, -1, INT_MIN}) {
        Planes planes(20, 20, 0, s);
        ovra::ptchar(0, 0, 8, kWhite);
        ovra::putstring(0, 0, "88", kWhite);
        EXPECT_TRUE(planes.lit().empty()) << "i_digits " << s;
    }
}

// The image has room for a whole glyph at (0, 0), so an empty result comes from the digit value
// and not from clipping.
TEST(DigitFont, DigitOutsideTheFontDrawsNothing) {
    Planes planes(20, 20);
    ovra::ptchar(0, 0, 10, kWhite);
    ovra::ptchar(0, 0, -1, kWhite);
    EXPECT_TRUE(planes.lit().empty());
}

// 'a' and '-' lie 49 above and 3 below '0'. `ptchar` draws nothing for such values, so `putstring`
// has to replace them with zero itself.
TEST(DigitFont, NonDigitCharactersDrawTheGlyphZero) {
    Planes planes(40, 10);
    ovra::putstring(0, 0, "7a-", kWhite);
    EXPECT_EQ(planes.lit(), text_pixels("700", 0, 0, 1));
}

TEST(DigitFont, TextIsCutAtTheImageEdgesPixelByPixel) {
    // The cells cover columns -3 to 4 and 5 to 12, and rows -2 to 5. The first is cut at the left,
    // both at top and bottom, and the second ends exactly on the last column.
    Planes planes(13, 5);
    ovra::putstring(-3, -2, "08", kWhite);
    EXPECT_EQ(planes.lit(), clip(text_pixels("08", -3, -2, 1), 13, 5));
}

TEST(DigitFont, HugeGlyphScaleDrawsOnlyTheVisibleDotParts) {
    // The dot at row 1, column 1 of glyph 0 spans [0, s) on both axes here.
    for (int s : {1000, INT_MAX}) {
        Planes planes(6, 4, 0, s);
        ovra::ptchar(-s, -s, 0, kWhite);
        EXPECT_EQ(planes.lit().size(), 24u) << "i_digits " << s;
        // Cells far beyond the int range to the right end the text.
        Planes second(6, 4, 0, s);
        // With s = INT_MAX, starting at INT_MIN puts the first glyph's left stroke at column -1,
        // so it still covers all 6 x 4 = 24 pixels. The next cell would start near 1.5e10.
        ovra::putstring(s == INT_MAX ? INT_MIN : -s, -s, "0000", kWhite);
        EXPECT_EQ(second.lit().size(), 24u) << "i_digits " << s;
    }
}

// --- the read-out step ---

constexpr LWItemID kItem = 268435457;

// All three lines share the place (1, 1), so a test that expects more than one line to show must
// move them apart.
ovra::hudinst readout(int places, bool x_on, bool y_on, bool z_on) {
    auto inst = instest::defaults();
    inst.coord_item = static_cast<int>(kItem);
    inst.coord_places = places;
    const bool on[3] = {x_on, y_on, z_on};
    for (int a = 0; a < 3; ++a) {
        inst.coord[a][0] = on[a] ? 1 : 0;
        inst.coord[a][1] = 1;       // x
        inst.coord[a][2] = 1;       // y
    }
    return inst;
}

// What the step prints for one component on one axis.
std::set<Point> shown(double value, int places, int axis, double coord_div = 1.0) {
    // Only the tested axis is switched on, so the lit pixels belong to one line. Eight digits from
    // column 1 end at column 64, inside the 80 columns.
    FakeItems items;
    double pos[3] = {0, 0, 0};
    pos[axis] = value;
    items.set(kItem, LWIP_W_POSITION, pos[0], pos[1], pos[2]);
    auto inst = readout(places, axis == 0, axis == 1, axis == 2);
    inst.coord_div = coord_div;
    Planes planes(80, 12);
    auto ctx = instest::context(items);
    ovra::draw_readout(inst, ctx);
    return planes.lit();
}

TEST(Readout, PrintsTheTruncatedMagnitudeZeroPaddedAndCapped) {
    struct Case {
        double value;
        int places;
        int axis;
        const char *digits;     // "" when nothing is drawn
    };
    const double inf = std::numeric_limits<double>::infinity();
    // `places` 0, 1 and 2 give four, six and eight digits. The cap may be lower than the width
    // allows: 99999 in six digits, and in eight digits 9999999 on axes 0 and 2 but 99999999 on
    // axis 1. The fraction is dropped before the sign, so -0.9 shows as 0000.
    const Case cases[] = {
        {12.7, 0, 0, "0012"},
        {-12.7, 0, 0, "0012"},
        {0.9, 0, 0, "0000"},
        {-0.9, 0, 0, "0000"},
        {123456.0, 0, 0, "9999"},
        {123456.0, 1, 0, "099999"},
        {123456.0, 2, 0, "00123456"},
        {70000.0, 0, 1, "9999"},
        {12345678.9, 2, 1, "12345678"},
        {12345678.9, 2, 0, "09999999"},
        {12345678.9, 2, 2, "09999999"},
        {123456.0, 5, 0, "00123456"},       // any other choice: eight digits
        {99999999.0, -1, 1, "99999999"},
        {9999.0, 0, 2, "9999"},
        {-9998.99, 0, 2, "9998"},
        // Beyond the int range: no conversion of the double, the cap is shown.
        {3.0e9, 1, 0, "099999"},
        {-2147483648.0, 2, 1, "99999999"},  // the magnitude of INT_MIN
        {-1.0e300, 0, 1, "9999"},
        {inf, 0, 2, "9999"},
        {-inf, 2, 0, "09999999"},
        // A position that is not a number shows nothing.
        {std::nan(""), 0, 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shown(c.value, c.places, c.axis), text_pixels(c.digits, 1, 1, 1))
            << "value " << c.value << " places " << c.places << " axis " << c.axis;
    }
}

TEST(Readout, DividesByTheDivisorAndShowsZeroOrNonFiniteDivisorsUndivided) {
    struct Case {
        double value;
        double div;
        const char *digits;
    };
    // The division comes before truncation: 12345.6 / 1000 is 12.3456, shown as 0012. Used as they
    // are, the last four divisors would give an infinite quotient, NaN or 0, and so 9999, no
    // digits or 0000 in place of 1234.
    const Case cases[] = {
        {1234.9, 1.0, "1234"},              // the default leaves the number as it is
        {12345.6, 1000.0, "0012"},
        {12345.6, -1000.0, "0012"},
        {5.0, 0.5, "0010"},
        {5.0, 1e-300, "9999"},              // a huge quotient is capped
        {1234.9, 0.0, "1234"},
        {1234.9, -0.0, "1234"},
        {1234.9, std::nan(""), "1234"},
        {1234.9, std::numeric_limits<double>::infinity(), "1234"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown(c.value, 0, 0, c.div), text_pixels(c.digits, 1, 1, 1))
            << "value " << c.value << " div " << c.div;
}

TEST(Readout, EachAxisAtItsScaledPlaceInTheReadoutColour) {
    FakeItems items;
    items.set(kItem, LWIP_W_POSITION, 1.0, 22.0, 333.0);
    auto inst = readout(0, true, true, true);
    inst.coord[0][1] = 0, inst.coord[0][2] = 0;
    inst.coord[1][1] = 20, inst.coord[1][2] = 5;
    inst.coord[2][1] = 3, inst.coord[2][2] = 11;
    // Only the low eight bits of a colour count: 265 becomes 9 and -1 becomes 255.
    inst.coord_rgb[0] = 256 + 9, inst.coord_rgb[1] = -1, inst.coord_rgb[2] = 40;
    Planes planes(80, 40, /*pixel=*/1, /*digits=*/1);
    auto ctx = instest::context(items, /*sx=*/2.0, /*sy=*/1.5, 0, /*time=*/0.25);
    ovra::draw_readout(inst, ctx);

    // Positions follow the base size (3 * 1.5 = 4.5 -> 4, 11 * 1.5 = 16.5 -> 16);
    // the glyphs do not, and the pixel expansion does not apply.
    EXPECT_EQ(planes.lit(), instest::unite({text_pixels("0001", 0, 0, 1),
                                            text_pixels("0022", 40, 7, 1),
                                            text_pixels("0333", 6, 16, 1)}));
    EXPECT_EQ(planes.at(7, 22), (std::array<int, 3>{9, 255, 40}));   // a dot of the Z line's first 0
    // One query serves all three axes, and it carries the time given to the context.
    EXPECT_EQ(items.queries, (std::vector<instest::Query>{{kItem, LWIP_W_POSITION, 0.25}}));
}

TEST(Readout, NoItemMeansNoQueryAndNoSwitchMeansNothingDrawn) {
    FakeItems items;
    items.set(kItem, LWIP_W_POSITION, 5.0, 5.0, 5.0);
    {
        // Every axis is on, so the missing item alone has to stop both the query and the drawing.
        auto inst = readout(0, true, true, true);
        inst.coord_item = 0;
        Planes planes(40, 12);
        auto ctx = instest::context(items);
        ovra::draw_readout(inst, ctx);
        EXPECT_TRUE(planes.lit().empty());
        EXPECT_TRUE(items.queries.empty());
    }
    {
        auto inst = readout(0, false, false, false);
        Planes planes(40, 12);
        auto ctx = instest::context(items);
        ovra::draw_readout(inst, ctx);
        EXPECT_TRUE(planes.lit().empty());
        EXPECT_EQ(items.queries.size(), 1u);    // the position is still asked for
    }
}

TEST(Readout, GlyphScaleZeroDrawsNoDigit) {
    FakeItems items;
    items.set(kItem, LWIP_W_POSITION, 88.0, 0, 0);
    auto inst = readout(0, true, false, false);
    inst.digits = -1;
    // The image takes a glyph scale one above `inst.digits`, so -1 gives scale 0. The axis is on
    // and the item has a position, which leaves the scale as the only reason for an empty image.
    Planes planes(40, 12, 0, inst.digits + 1);
    auto ctx = instest::context(items);
    ovra::draw_readout(inst, ctx);
    EXPECT_TRUE(planes.lit().empty());
}

}  // namespace
