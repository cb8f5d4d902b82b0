// The HUD's settings line checked value by value before the module reads
// it: the first value that is not a number of its field's kind is found and
// named.
#include <gtest/gtest.h>

#include <string>

#include "standin/scene/settings_fields.h"

namespace {

// A line of `count` zeros with `value` at the 1-based `field`.
std::string line_with(std::size_t field, const std::string &value, std::size_t count = 231) {
    std::string line;
    // A space goes before each value but the first, so the line has exactly count values; with
    // field 2 and -5 it starts 0 -5 0.
    for (std::size_t i = 1; i <= count; ++i) line += (i > 1 ? " " : "") + (i == field ? value : std::string("0"));
    return line;
}

TEST(SettingsFields, NamesAndKindsFollowTheLine) {
    const auto &names = standin::settings_field_names();
    ASSERT_EQ(names.size(), 231u);
    // The five decimals stand at 173, 185, 197, 208 and 229.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The places count from 1 and i from 0, hence the + 1; field 173 is asked for as 172.
        const bool decimal = i + 1 == 173 || i + 1 == 185 || i + 1 == 197 || i + 1 == 208 || i + 1 == 229;
        EXPECT_EQ(standin::settings_field_is_decimal(i), decimal) << i + 1 << " " << names[i];
    }
    // The label is asked for by index from 0 and prints the place from 1, so 2 gives field 3.
    EXPECT_EQ(standin::settings_field_label(2), "field 3 (digits)");
    EXPECT_EQ(standin::settings_field_label(230), "field 231 (basesize)");
    // One past the last name: the label is then the bare number, with no name in brackets.
    EXPECT_EQ(standin::settings_field_label(231), "field 232");
}

TEST(SettingsFields, TheFirstValueOfTheWrongKindIsFound) {
    // Which texts pass depends on the field: 0.25 is fine at 173 but 12.5 at field 2 is not whole,
    // and 2147483648 is one beyond the largest int. An empty or short line has no fault, and text
    // after the 231st value is not looked at.
    const struct {
        const char *name;
        std::string line;
        long field;         // 1-based; 0: no fault
        const char *why;
    } cases[] = {
        {"the module's own defaults", line_with(1, "100"), 0, ""},
        {"an empty line", "", 0, ""},
        {"a line that stops early", "100 0 0", 0, ""},
        {"white space of every kind", "100\t0\n 0  ", 0, ""},
        {"a minus sign and white space at the end", line_with(2, "-5") + " ", 0, ""},
        {"a plus sign", line_with(2, "+5"), 0, ""},
        {"extremes of an int", line_with(2, "-2147483648"), 0, ""},
        {"decimals in a divisor", line_with(173, "0.25"), 0, ""},
        {"an exponent in a divisor", line_with(185, "1e-3"), 0, ""},
        {"a leading point in a divisor", line_with(197, ".5"), 0, ""},
        {"the module's inf and nan", line_with(208, "-inf"), 0, ""},
        {"nan in the last divisor", line_with(229, "nan"), 0, ""},
        {"text after the 231st value", line_with(1, "0") + " junk", 0, ""},
        {"a letter", "100 0 x 0", 3, "is not a number"},
        {"the documentation's old placeholder", "100 0 0 0 0 30 30 ...", 8, "is not a number"},
        {"a number run into a letter", "100 12x", 2, "is not a number"},
        {"a decimal in a whole field", "100 12.5", 2, "is not a whole number"},
        {"an exponent in a whole field", "100 1e3", 2, "is not a whole number"},
        {"beyond an int", "100 2147483648", 2, "is beyond the range of a whole number"},
        {"hexadecimal", "0x10", 1, "is not a number"},
        {"inf in a whole field", "inf", 1, "is not a number"},
        {"a divisor beyond a double", line_with(173, "1e999"), 173, "is beyond the range of a number"},
        {"a bare point", line_with(173, "."), 173, "is not a number"},
        {"an exponent without digits", line_with(173, "1e"), 173, "is not a number"},
        {"a comma for a point", line_with(173, "0,5"), 173, "is not a number"},
        {"a quote", "9 \"q\"", 2, "is not a number"},
        {"the last field", line_with(231, "big"), 231, "is not a number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto fault = standin::find_settings_fault(c.line);
        if (c.field == 0) {
            // The message is built only when the expectation fails, which is when there is a fault
            // to read from.
            EXPECT_FALSE(fault) << fault->index + 1 << " " << fault->value << " " << fault->why;
            continue;
        }
        // Stops the test when nothing was found, since the lines below read from the fault.
        ASSERT_TRUE(fault);
        EXPECT_EQ(static_cast<long>(fault->index) + 1, c.field);
        // Only the start of the reason is compared, so it may go on with further words.
        EXPECT_EQ(fault->why.rfind(c.why, 0), 0u) << fault->why;
    }
}

}  // namespace
