// The settings line: its exact text, its order, and how it reads back.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "module/persist/test_records.h"
#include "persist/settings_line.h"

namespace {

using ovra::hudinst;
using ovra::settings_buffer;
using persisttest::distinct;
using persisttest::fresh;
using persisttest::line_of;

// The defaults' line, grouped as the line's order runs: the first seven
// values, the four element blocks, the shared colours, the blinker colours,
// the three meters, the radar and the read-out with the last two options.
const std::string fresh_line =
    "100 0 0 0 0 30 30 "
    "0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 "
    "0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 "
    "0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 "
    "0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 "
    "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 "
    "255 255 255 255 255 255 255 255 255 255 255 255 "
    "0 0 0 0 0 0 255 255 255 0 0 1 "
    "0 0 0 0 0 0 255 255 255 0 0 1 "
    "0 0 0 0 0 0 255 255 255 0 0 1 "
    "0 0 0 0 0 0 255 255 255 0 1 1 0 0 0 0 0 0 0 0 "
    "0 0 0 0 0 0 0 0 0 0 0 1 0 1";

// White space of any length separates tokens, so the value at position p, counted from 1, is found
// at index p - 1.
std::vector<std::string> tokens(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

std::string join(const std::vector<std::string> &t) {
    std::string s;
    // The space goes before each value but the first, which leaves no trailing space, just as in
    // fresh_line.
    for (const auto &v : t) s += (s.empty() ? "" : " ") + v;
    return s;
}

template <class T>
std::string str(T v) {
    // A default stream prints doubles with six significant digits, so the expected text has the
    // same form as the line's own numbers.
    std::ostringstream o;
    o << v;
    return o.str();
}

TEST(SettingsLine, FreshRecordWritesTheKnownLineThenZeroBytes) {
    // Checks the literal itself before it is used: 351 characters of values and 230 single spaces
    // between the 231 values, with no space at the end.
    ASSERT_EQ(fresh_line.size(), 581u);
    settings_buffer buf;
    // The filler makes any byte that format_line leaves untouched show up as an x, both in the
    // text and in the 3515 bytes after it.
    std::memset(buf, 'x', sizeof buf);
    ovra::format_line(fresh(), buf);
    EXPECT_EQ(std::string(buf, fresh_line.size()), fresh_line);
    for (std::size_t i = fresh_line.size(); i < sizeof buf; ++i)
        ASSERT_EQ(buf[i], '\0') << "byte " << i;
}

TEST(SettingsLine, ValuesStandAtTheirPositions) {
    const hudinst d = distinct();
    const auto t = tokens(line_of(d));
    ASSERT_EQ(t.size(), 231u);
    struct At {
        int pos;
        std::string value;
    };
    // An element block takes 31 positions: six switches, four rounds of one number each for line,
    // box, circle, cross and blink, then five for tbox. Block k therefore starts at 8 + 31k, which
    // puts line_on[3] at 101. The shared colours go round six elements per channel, so
    // coord_rgb[2] is at 132 + 6 * 2 + 5 = 149. Each meter takes 12 positions, from 162, 174 and
    // 186.
    const At table[] = {
        {1, str(d.rgbmix)}, {2, str(d.pixel)}, {3, str(d.digits)}, {4, str(d.hz_item)},
        {5, str(d.hz_type)}, {6, str(d.hz_height)}, {7, str(d.hz_width)},
        {8, str(d.line_on[0])}, {9, str(d.box_on[0])}, {10, str(d.circle_on[0])},
        {11, str(d.cross_on[0])}, {12, str(d.blink_on[0])}, {13, str(d.tbox_on[0])},
        {14, str(d.line[0][0])}, {15, str(d.box[0][0])}, {16, str(d.circle[0][0])},
        {17, str(d.cross[0][0])}, {18, str(d.blink[0][0])}, {19, str(d.line[0][1])},
        {33, str(d.blink[0][3])}, {34, str(d.tbox[0][0])}, {38, str(d.tbox[0][4])},
        {39, str(d.line_on[1])}, {101, str(d.line_on[3])}, {126, str(d.blink[3][3])},
        {131, str(d.tbox[3][4])},
        {132, str(d.line_rgb[0])}, {133, str(d.box_rgb[0])}, {134, str(d.circle_rgb[0])},
        {135, str(d.cross_rgb[0])}, {136, str(d.tbox_rgb[0])}, {137, str(d.coord_rgb[0])},
        {138, str(d.line_rgb[1])}, {149, str(d.coord_rgb[2])},
        {150, str(d.blink_rgb[0][0])}, {153, str(d.blink_rgb[1][0])}, {161, str(d.blink_rgb[3][2])},
        {162, str(d.meter_on[0])}, {163, str(d.meter[0][0])}, {167, str(d.meter[0][4])},
        {168, str(d.meter_rgb[0][0])}, {170, str(d.meter_rgb[0][2])}, {171, str(d.meter_ctl[0][0])},
        {172, str(d.meter_ctl[0][1])}, {173, str(d.meter_div[0])}, {174, str(d.meter_on[1])},
        {185, str(d.meter_div[1])}, {186, str(d.meter_on[2])}, {197, str(d.meter_div[2])},
        {198, str(d.radar_on)}, {199, str(d.radar_cx)}, {200, str(d.radar_cy)}, {201, str(d.radar_r)},
        {202, str(d.radar_sa)}, {203, str(d.radar_tl)}, {204, str(d.radar_rgb[0])},
        {206, str(d.radar_rgb[2])}, {207, str(d.radar_axis)}, {208, str(d.radar_range)},
        {209, str(d.radar_dot)}, {210, str(d.radar_item[0])}, {217, str(d.radar_item[7])},
        {218, str(d.coord[0][0])}, {219, str(d.coord[0][1])}, {221, str(d.coord[1][0])},
        {226, str(d.coord[2][2])}, {227, str(d.coord_places)}, {228, str(d.coord_item)},
        {229, str(d.coord_div)}, {230, str(d.toalpha)}, {231, str(d.basesize)},
    };
    for (const auto &a : table) EXPECT_EQ(t[a.pos - 1], a.value) << "position " << a.pos;
}

TEST(SettingsLine, NumbersTakeTheStreamsDefaultForms) {
    struct Case {
        double value;
        const char *text;
    };
    // The cases sit on both sides of the switch to exponent form, which comes at a decimal
    // exponent of 6 or more, or below -4. So 999999 and -0.0001 stay plain, while 1e6 and 0.00001
    // do not. Longer numbers are rounded to six digits.
    const Case cases[] = {
        {1.0, "1"},          {2.5, "2.5"},           {0.1, "0.1"},         {-0.0001, "-0.0001"},
        {999999.0, "999999"}, {1e6, "1e+06"},        {2e6, "2e+06"},       {1234567.0, "1.23457e+06"},
        {0.1234567, "0.123457"}, {0.00001, "1e-05"}, {1e300, "1e+300"},    {-1.5e-300, "-1.5e-300"},
    };
    for (const auto &c : cases) {
        hudinst r = fresh();
        r.coord_div = c.value;
        // Index 228 is position 229, where coord_div stands.
        EXPECT_EQ(tokens(line_of(r))[228], c.text) << c.value;
    }
    hudinst r = fresh();
    // The two int extremes go in the first and last positions, so front() and back() find them
    // without an index.
    r.rgbmix = INT_MIN;
    r.basesize = INT_MAX;
    const auto t = tokens(line_of(r));
    EXPECT_EQ(t.front(), "-2147483648");
    EXPECT_EQ(t.back(), "2147483647");
}

TEST(SettingsLine, EveryFieldRoundTripsAndBlinkPhasesStay) {
    const hudinst saved = distinct();
    settings_buffer buf;
    ovra::format_line(saved, buf);

    hudinst loaded = fresh();
    // The mixed signs would reveal a parse that set all the phases to one value, and they differ
    // from a fresh record's four -1s.
    const int phases[4] = {-1, 1, -1, 1};
    std::memcpy(loaded.blink_phase, phases, sizeof phases);
    EXPECT_EQ(ovra::parse_line(buf, loaded), 231);
    persisttest::expect_same_saved_fields(saved, loaded);
    EXPECT_EQ(0, std::memcmp(loaded.blink_phase, phases, sizeof phases));
}

TEST(SettingsLine, NonFiniteDoublesRoundTrip) {
    hudinst saved = fresh();
    saved.meter_div[0] = INFINITY;
    saved.meter_div[1] = -INFINITY;
    saved.meter_div[2] = std::nan("");
    saved.radar_range = -std::nan("");
    // These two ordinary values stand after the non-finite ones in the line, so they come back
    // only if parsing carries on past inf and nan.
    saved.coord_div = 0.25;
    saved.basesize = 3;
    settings_buffer buf;
    ovra::format_line(saved, buf);

    hudinst loaded = distinct();
    EXPECT_EQ(ovra::parse_line(buf, loaded), 231);
    EXPECT_EQ(loaded.meter_div[0], INFINITY);
    EXPECT_EQ(loaded.meter_div[1], -INFINITY);
    // A nan is unequal even to itself, so the test asks for its kind and its sign in place of
    // comparing values.
    EXPECT_TRUE(std::isnan(loaded.meter_div[2]) && !std::signbit(loaded.meter_div[2]));
    EXPECT_TRUE(std::isnan(loaded.radar_range) && std::signbit(loaded.radar_range));
    EXPECT_EQ(loaded.coord_div, 0.25);
    EXPECT_EQ(loaded.basesize, 3);
}

TEST(SettingsLine, MoreThanSixSignificantDigitsComeBackRounded) {
    hudinst saved = fresh();
    saved.meter_div[1] = 0.1234567;
    saved.coord_div = 1234567.0;
    settings_buffer buf;
    ovra::format_line(saved, buf);
    hudinst loaded = fresh();
    ovra::parse_line(buf, loaded);
    // The rounding happens when the text is written: 0.1234567 becomes 0.123457 and 1234567
    // becomes 1.23457e+06, which reads back as 1234570. Saving and loading is therefore exact only
    // for doubles that fit in six digits.
    EXPECT_EQ(loaded.meter_div[1], 0.123457);
    EXPECT_EQ(loaded.coord_div, 1234570.0);
}

// The fresh line with the value at a position (from 1) replaced by `text`.
std::string fresh_line_with(int pos, const std::string &text) {
    // The text may be anything without white space; a space inside it would shift the positions
    // after it.
    auto t = tokens(fresh_line);
    t[pos - 1] = text;
    return join(t);
}

// Each case parses `text` over a record holding distinct values and expects
// `read` values taken, the first of them formatting as `loaded`, and every
// later field still holding its distinct value.
struct ParseCase {
    const char *name;
    std::string text;
    // Has to equal the size of `loaded`, which the test asserts for each case before parsing.
    int read;
    std::vector<std::string> loaded;
};

// The expected side of fresh_line_with. The two texts differ when the input is not in the form the
// line is written in: 1000000 goes in at position 185 and 1e+06 is expected back.
std::vector<std::string> fresh_tokens_with(int pos, const std::string &text) {
    auto t = tokens(fresh_line);
    t[pos - 1] = text;
    return t;
}

std::vector<std::string> first(std::vector<std::string> t, int n) {
    // Works on its own copy, so the caller's list keeps its full length. n must not exceed that
    // length, or empty strings would be added.
    t.resize(n);
    return t;
}

// After each value one character is dropped unseen, then white space is skipped before the next.
// In "12x13 14" the x goes after 12, the space after 13, and 14 follows. In "12.5 3" the point is
// dropped, so an int position takes 12 and the next takes 5. "infinity" gives inf, loses its
// second i, and "nity" then stops the parse at 173 values.
TEST(SettingsLine, ParsingFollowsStreamRules) {
    const auto fresh_all = tokens(fresh_line);
    // The two texts with a zero byte inside are given explicit lengths, 8 and 6, because a string
    // built from a plain literal would stop at that byte.
    const ParseCase cases[] = {
        {"single spaces", fresh_line, 231, fresh_all},
        {"any white space run separates", "7  1\t2 \n 3", 4, {"7", "1", "2", "3"}},
        {"the character after a value is dropped, whatever it is", "1,2;3", 3, {"1", "2", "3"}},
        {"12x loses the x, not the space", "12x13 14", 3, {"12", "13", "14"}},
        {"12x then a space", "12x 13", 2, {"12", "13"}},
        {"a decimal point splits an integer", "12.5 3", 3, {"12", "5", "3"}},
        {"signs and leading zeros", "+5 -0 007", 3, {"5", "0", "7"}},
        {"int extremes", "2147483647 -2147483648", 2, {"2147483647", "-2147483648"}},
        {"short line", "1 2 3", 3, {"1", "2", "3"}},
        {"short line with a trailing space", "1 2 3 ", 3, {"1", "2", "3"}},
        {"empty text", "", 0, {}},
        {"white space only", "   \n ", 0, {}},
        {"a word", "1 2 abc 4", 2, {"1", "2"}},
        {"a lone sign", "1 2 - 4", 2, {"1", "2"}},
        {"above the int range", "2147483648 5", 0, {}},
        {"below the int range", "5 -2147483649 6", 1, {"5"}},
        {"non-finite text in an int position", "1 inf 3", 1, {"1"}},
        {"a zero byte ends the text", std::string("1 2\0 3 4", 8), 2, {"1", "2"}},
        {"a zero byte as a separator ends the text", std::string("1\0 2 3", 6), 1, {"1"}},
        {"a double with seven digits", fresh_line_with(173, "0.1234567"), 231,
         fresh_tokens_with(173, "0.123457")},
        {"the exponent form", fresh_line_with(185, "2e+06"), 231, fresh_tokens_with(185, "2e+06")},
        {"a plain double of a million", fresh_line_with(185, "1000000"), 231,
         fresh_tokens_with(185, "1e+06")},
        {"inf", fresh_line_with(173, "inf"), 231, fresh_tokens_with(173, "inf")},
        {"-inf", fresh_line_with(197, "-inf"), 231, fresh_tokens_with(197, "-inf")},
        {"nan", fresh_line_with(208, "nan"), 231, fresh_tokens_with(208, "nan")},
        {"-nan", fresh_line_with(229, "-nan"), 231, fresh_tokens_with(229, "-nan")},
        {"infinity reads inf and drops an i", fresh_line_with(173, "infinity"), 173,
         first(fresh_tokens_with(173, "inf"), 173)},
        {"a double beyond the double range", fresh_line_with(173, "1e999"), 172, first(fresh_all, 172)},
        {"an exponent without digits", fresh_line_with(208, "1e"), 207, first(fresh_all, 207)},
        {"a word in a double position", fresh_line_with(229, "one"), 228, first(fresh_all, 228)},
        {"text after the last value is ignored", fresh_line + " 99 98", 231, fresh_all},
    };
    // What the record holds before each parse, in the line's own form, so that untouched fields
    // can be compared as text.
    const auto previous = tokens(line_of(distinct()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(static_cast<int>(c.loaded.size()), c.read);
        settings_buffer buf;
        persisttest::put_text(buf, c.text);
        hudinst r = distinct();
        EXPECT_EQ(ovra::parse_line(buf, r), c.read);
        auto expected = c.loaded;
        // The value that stops the parse must not be stored either. A standard stream would put
        // the int limit or zero into its target on failure, but here "5 -2147483649 6" changes the
        // first field only and the other 230 keep their previous values.
        expected.insert(expected.end(), previous.begin() + c.read, previous.end());
        EXPECT_EQ(tokens(line_of(r)), expected);
        // The phases are not part of the line, so the comparison above cannot see them; distinct()
        // sets the first one to 1.
        EXPECT_EQ(r.blink_phase[0], 1);
    }
}

TEST(SettingsLine, ParsingKeepsWithinABufferWithoutAZeroByte) {
    // Exactly 4096 bytes on the heap, so reading past them is caught by the
    // address sanitizer.
    struct Text {
        // The array is wrapped in a struct because std::make_unique does not accept an array type
        // of known length.
        settings_buffer b;
    };
    auto text = std::make_unique<Text>();

    // Every value 1, the rest of the buffer more of the same.
    for (std::size_t i = 0; i < sizeof text->b; ++i) text->b[i] = i % 2 ? ' ' : '1';
    hudinst r = distinct();
    // The buffer holds 2048 values, but parsing has to stop after the 231st, which lies within the
    // first 462 bytes.
    EXPECT_EQ(ovra::parse_line(text->b, r), 231);
    EXPECT_EQ(r.basesize, 1);
    EXPECT_EQ(r.coord_div, 1.0);

    // The last value's digits run up to the very last byte.
    std::memset(text->b, ' ', sizeof text->b);
    // 230 single digits at the even offsets 0 to 458 fill every position but the last. Spaces then
    // run up to offset 4093.
    for (int i = 0; i < 230; ++i) text->b[2 * i] = '2';
    text->b[sizeof text->b - 2] = '4';
    // No character follows this digit, so the end of the buffer alone must end the number 42, and
    // there is no separator left to drop.
    text->b[sizeof text->b - 1] = '2';
    r = distinct();
    EXPECT_EQ(ovra::parse_line(text->b, r), 231);
    EXPECT_EQ(r.toalpha, 2);
    EXPECT_EQ(r.basesize, 42);

    // One number of 4096 digits, and nothing but white space.
    for (const char fill : {'7', ' ', '\n'}) {
        std::memset(text->b, fill, sizeof text->b);
        r = distinct();
        // Both kinds of fill give no value: the digits go far beyond the int range, and white
        // space is skipped to the end without finding a number.
        EXPECT_EQ(ovra::parse_line(text->b, r), 0) << "fill " << int(fill);
        persisttest::expect_same_saved_fields(r, distinct());
    }
}

// A locale that writes and reads numbers the German way.
struct comma_numpunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte value 3 asks for groups of three digits, so with this locale a plain stream would
    // write 2147483647 as 2.147.483.647.
    std::string do_grouping() const override { return "\3"; }
};

TEST(SettingsLine, TheProcesssLocaleDoesNotChangeTheText) {
    // Streams made from here on take this locale unless told otherwise. The locale owns the facet
    // and deletes it, so the bare new needs no matching delete.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new comma_numpunct));
    hudinst saved = distinct();
    // With the comma this would be written as 2,5, which an int position would read as two values.
    saved.coord_div = 2.5;
    const std::string line = line_of(saved);
    hudinst loaded = fresh();
    settings_buffer buf;
    ovra::format_line(saved, buf);
    const int read = ovra::parse_line(buf, loaded);
    // Restored before the checks, so that the helpers they use and the tests that run later work
    // with the usual locale. Both formatting and parsing have to come before this line.
    std::locale::global(old);

    EXPECT_EQ(tokens(line)[228], "2.5");
    // distinct() has INT_MIN in the first position, a number long enough for thousands separators
    // to show.
    EXPECT_EQ(tokens(line)[0], "-2147483648");
    EXPECT_EQ(read, 231);
    persisttest::expect_same_saved_fields(saved, loaded);
}

}  // namespace
