// The outline: the disc dilation of a HUD's pixels, the colour laid over
// what lies beneath in whole numbers, and the border left off every pixel a
// HUD covers; exact pixels on small frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/render/outline.h"

namespace {

using standin::PixelMask;

// A mask from rows of text: '#' set, '.' clear.
PixelMask mask_of(const std::vector<std::string> &rows) {
    PixelMask m;
    for (const auto &row : rows)
        for (char c : row) m.push_back(c == '#');
    return m;
}

std::vector<std::string> rows_of(const PixelMask &m, int width) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < m.size(); i += width) {
        std::string row;
        for (int x = 0; x < width; ++x) row += m[i + x] ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(Outline, DilationIsADiscOfTheRadius) {
    struct Case {
        int radius;
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {1,
         {".......", ".......", "...#...", ".......", "......."},
         {".......", "...#...", "..###..", "...#...", "......."}},
        // Radius 2 reaches (2, 0) and (1, 1), not (2, 1): 5 > 4.
        {2,
         {".......", ".......", "...#...", ".......", "......."},
         {"...#...", "..###..", ".#####.", "..###..", "...#..."}},
        // Radius 3: (2, 2) is 8 <= 9 in, (3, 1) is 10 out.
        {3,
         {".........", ".........", ".........", "....#....", ".........", ".........", "........."},
         {"....#....", "..#####..", "..#####..", ".#######.", "..#####..", "..#####..", "....#...."}},
        // The frame's edges cut the disc; two pixels grow into one shape.
        {1,
         {"#....", ".....", "....#"},
         {"##...", "#...#", "...##"}},
        {0, {"#..", ".#."}, {"#..", ".#."}},
    };
    for (const auto &c : cases) {
        const int w = static_cast<int>(c.in[0].size()), h = static_cast<int>(c.in.size());
        EXPECT_EQ(rows_of(standin::dilate(mask_of(c.in), w, h, c.radius), w), c.out) << "radius " << c.radius;
    }
}

TEST(Outline, TheColourIsLaidOverInWholeNumbers) {
    struct Case {
        std::array<uint8_t, 4> pixel, colour, expected;
    };
    const Case cases[] = {
        // Over opaque footage: (c * a + p * (255 - a)) / 255, rounded.
        {{255, 255, 255, 255}, {0, 0, 0, 153}, {102, 102, 102, 255}},
        {{200, 100, 0, 255}, {0, 0, 0, 153}, {80, 40, 0, 255}},
        {{10, 20, 30, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {{10, 20, 30, 255}, {255, 0, 0, 0}, {10, 20, 30, 255}},
        // Over transparent black (a HUD-only layer): the colour itself.
        {{0, 0, 0, 0}, {0, 0, 0, 153}, {0, 0, 0, 153}},
        {{0, 0, 0, 0}, {255, 128, 0, 100}, {255, 128, 0, 100}},
        // Over a half-transparent pixel: alpha 153 + 128 * 102 / 255.
        {{255, 255, 255, 128}, {0, 0, 0, 153}, {64, 64, 64, 204}},
    };
    for (const auto &c : cases) {
        std::array<uint8_t, 4> p = c.pixel;
        standin::lay_over(p.data(), c.colour);
        EXPECT_EQ(p, c.expected) << int(c.pixel[0]) << " " << int(c.pixel[3]) << " under " << int(c.colour[3]);
    }
}

TEST(Outline, TheBorderGoesAroundTheHudAndLeavesCoveredPixels) {
    // A 5 x 3 frame of white footage; the HUD is the middle pixel, a later
    // HUD covers the pixel right of it.
    standin::Frame image(5, 3);
    image.fill(255, 255, 255, 255);
    image.pixel(2, 1)[0] = 0;   // the HUD's own pixel, stamped green
    image.pixel(2, 1)[2] = 0;
    const PixelMask hud = mask_of({".....", "..#..", "....."});
    const PixelMask covered = mask_of({".....", "..##.", "....."});
    standin::Outline outline;   // width 2, black at 60 %
    standin::draw_outline(image, hud, covered, outline);

    const std::array<uint8_t, 4> white{255, 255, 255, 255}, dark{102, 102, 102, 255}, green{0, 255, 0, 255};
    // d: outlined; #: the HUD; c: covered by the later HUD; .: beyond the
    // disc ((0, 0) is 2^2 + 1^2 = 5 away, (4, 1) exactly 2).
    const char *rows[] = {".ddd.", "dd#cd", ".ddd."};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t *p = image.pixel(x, y);
            const std::array<uint8_t, 4> got{p[0], p[1], p[2], p[3]};
            const char want = rows[y][x];
            const std::array<uint8_t, 4> expect = want == 'd' ? dark : want == '#' ? green : white;
            EXPECT_EQ(got, expect) << "(" << x << ", " << y << ") " << want;
        }
}

}  // namespace
