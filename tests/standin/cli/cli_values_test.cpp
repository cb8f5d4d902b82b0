// Command-line values: frame sizes and backgrounds.
#include <gtest/gtest.h>

#include "standin/cli/cli_values.h"

namespace {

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
        if (c.kind == B::Color) {
            EXPECT_EQ(b.color, c.color) << c.text;
        }
    }
    EXPECT_EQ(standin::parse_background("a.png").images, "a.png");
    for (const char *bad : {"", "#12345", "#12345g", "1,2", "1,2,3,4,5", "300,0,0", "1.5,2,3"})
        EXPECT_THROW(standin::parse_background(bad), standin::ValueError) << bad;
}

}  // namespace
