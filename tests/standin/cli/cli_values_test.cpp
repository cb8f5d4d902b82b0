// Command-line values: frame sizes and backgrounds.
#include <gtest/gtest.h>

#include "standin/cli/cli_values.h"

namespace {

// The separator may be x or X. "0x10" fails as a width of zero and is not read as hexadecimal, and
// spaces around the separator are refused.
TEST(CliValues, Sizes) {
    EXPECT_EQ(standin::parse_size("1920x1080"), std::make_pair(1920, 1080));
    EXPECT_EQ(standin::parse_size("8X2"), std::make_pair(8, 2));
    for (const char *bad : {"", "1920", "0x10", "10x0", "70000x10", "10x-5", "10 x 5", "axb"})
        EXPECT_THROW(standin::parse_size(bad), standin::ValueError) << bad;
}

TEST(CliValues, Backgrounds) {
    using B = standin::BackgroundChoice;
    struct Case {
        const char *text;
        B::Kind kind;
        std::array<uint8_t, 4> color;
    };
    // Colours come as hexadecimal digits of either case or as decimal values, with optional spaces
    // after the commas. Without a fourth value alpha is 255; in "#A0b0C080" the last pair, 80,
    // gives 128.
    const Case cases[] = {
        {"#102030", B::Color, {16, 32, 48, 255}},
        {"#A0b0C080", B::Color, {160, 176, 192, 128}},
        {"16,24,48", B::Color, {16, 24, 48, 255}},
        {"16, 24, 48, 0", B::Color, {16, 24, 48, 0}},
        {"-", B::Stdin, {0, 0, 0, 255}},
        {"sky", B::Sky, {0, 0, 0, 255}},
        {"plates/shot.%04d.exr", B::Images, {0, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        const B b = standin::parse_background(c.text);
        EXPECT_EQ(b.kind, c.kind) << c.text;
        // The other kinds carry no colour worth checking, so the colours in their rows are not
        // compared.
        if (c.kind == B::Color) {
            EXPECT_EQ(b.color, c.color) << c.text;
        }
    }
    EXPECT_EQ(standin::parse_background("a.png").images, "a.png");
    // The refused texts cover a wrong digit count, a digit that is not hexadecimal, too few or too
    // many values, a value above 255 and a fraction.
    for (const char *bad : {"", "#12345", "#12345g", "1,2", "1,2,3,4,5", "300,0,0", "1.5,2,3"})
        EXPECT_THROW(standin::parse_background(bad), standin::ValueError) << bad;
}

}  // namespace

namespace {

TEST(CliValues, Outlines) {
    struct Case {
        const char *text;
        int width;
        std::array<uint8_t, 4> colour;
    };
    // Alpha is 153 unless the colour gives its own, as "2:#10203080" does with 128. The accepted
    // widths include both ends, 1 and 16.
    const Case cases[] = {
        {"2", 2, {0, 0, 0, 153}},
        {"16", 16, {0, 0, 0, 153}},
        {"1:white", 1, {255, 255, 255, 153}},
        {"3:grey", 3, {128, 128, 128, 153}},
        {"2:#102030", 2, {16, 32, 48, 153}},
        {"2:#10203080", 2, {16, 32, 48, 128}},
        {"2:0,0,0,200", 2, {0, 0, 0, 200}},
        {"4:10,20,30", 4, {10, 20, 30, 153}},
    };
    for (const Case &c : cases) {
        const standin::Outline o = standin::parse_outline(c.text);
        EXPECT_EQ(o.width, c.width) << c.text;
        EXPECT_EQ(o.colour, c.colour) << c.text;
    }
    struct Bad {
        const char *text;
        const char *message;
    };
    // "-3" is a number and fails on its range, while "two" is none and fails on the form.
    const Bad bad[] = {
        {"0", "--outline 0: width 0 is out of range; give 1 to 16 pixels"},
        {"17", "--outline 17: width 17 is out of range; give 1 to 16 pixels"},
        {"-3", "--outline -3: width -3 is out of range"},
        {"", "--outline : expected N[:COLOUR]"},
        {"two", "--outline two: expected N[:COLOUR]"},
        {"2:purple", "--outline 2:purple: unknown colour \"purple\"; give black, white, grey"},
        {"2:", "--outline 2:: unknown colour \"\""},
        {"2:#1234", "--outline 2:#1234: a colour in hexadecimal has 6 or 8 digits"},
        {"2:1,2,300", "--outline 2:1,2,300: colour value 300 is out of range"},
    };
    for (const Bad &b : bad) {
        // EXPECT_THROW would not show the text, so the exception is caught by hand and a missing
        // one is reported explicitly.
        try {
            standin::parse_outline(b.text);
            ADD_FAILURE() << "no error for " << b.text;
        } catch (const standin::ValueError &e) {
            // rfind with position 0 matches only at the start, so each message need only be a
            // prefix of the real one.
            EXPECT_EQ(std::string(e.what()).rfind(b.message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
