// Hostile settings through the built module: each is loaded as a settings
// line and rendered over a few frames with a scene's items; every frame
// completes, writes only inside the frame and follows the alpha rule, and
// where a value's drawing is defined, it is drawn so.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "persist/settings_line.h"
#include "shell/hudinst.h"
#include "shell/instance.h"
#include "standin/scene/scene.h"
#include "support/hostile.h"
#include "support/hud.h"

namespace {

using ovra::hudinst;

using namespace hudtest::hostile;

// What a pass may hand back: the input's alpha, or 255 where "HUD to Alpha"
// is on and the pixel is not black.
void expect_alpha_rule(const standin::Frame &in, const standin::Frame &out, bool toalpha,
                       const std::string &where) {
    int wrong = 0;
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            const uint8_t *o = out.pixel(x, y);
            const bool lit = o[0] + o[1] + o[2] > 0;
            if (o[3] != (toalpha && lit ? 255 : in.pixel(x, y)[3])) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << where;
}

TEST(Hostile, EveryFrameCompletesWithTheAlphaRule) {
    const standin::Scene scene = standin::Scene::parse(kScene, "hostile.json");
    for (const Case &c : cases()) {
        for (int toalpha : {0, 1}) {
            hudtest::Hud hud;
            ASSERT_TRUE(hud.ok());
            hud.set_items(&scene);
            hudinst r;
            ovra::set_defaults(r);
            all_on(r, kTarget);
            c.edit(r);
            r.toalpha = toalpha;
            ovra::settings_buffer line;
            ovra::format_line(r, line);
            hud.load(line);
            standin::Frame in(c.width, c.height);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    uint8_t *p = in.pixel(x, y);
                    p[0] = static_cast<uint8_t>(x * 3); p[1] = static_cast<uint8_t>(y * 5);
                    p[2] = static_cast<uint8_t>((x + y) & 1); p[3] = static_cast<uint8_t>(x + y);
                }
            for (int frame : {0, 1, 2, INT_MAX, INT_MIN}) {
                const std::string where = std::string(c.name) + ", toalpha " + std::to_string(toalpha) +
                                          ", frame " + std::to_string(frame);
                const standin::Frame out = hud.process(in, frame, scene.time_of(frame));
                ASSERT_EQ(out.width(), in.width()) << where;
                EXPECT_EQ(hud.last_stats().bad_writes, 0) << where;
                EXPECT_EQ(hud.last_stats().bad_lines, 0) << where;
                EXPECT_TRUE(hud.services().messages().empty()) << where;
                expect_alpha_rule(in, out, toalpha != 0, where);
            }
        }
    }
}

// Where hostile values have a defined drawing, it is drawn: a colour of
// -2^31 is byte 0, and pixel expansion 4 on a 1x1 frame still plots the one
// pixel a line crosses.
TEST(Hostile, DefinedDrawingOfHostileValues) {
    {
        hudtest::Hud hud;
        ASSERT_TRUE(hud.ok());
        hudinst &r = hud.inst();
        r.line_on[0] = 1;
        r.line[0][0] = 0; r.line[0][1] = 0; r.line[0][2] = 100; r.line[0][3] = 0;
        r.line_rgb[0] = INT_MIN; r.line_rgb[1] = 256 + 7; r.line_rgb[2] = -1;
        r.basesize = 0;
        standin::Frame in(160, 120);
        in.fill(50, 60, 70, 80);
        const standin::Frame out = hud.process(in);
        const uint8_t *p = out.pixel(50, 0);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 7);
        EXPECT_EQ(p[2], 255);
    }
    {
        hudtest::Hud hud;
        ASSERT_TRUE(hud.ok());
        hudinst &r = hud.inst();
        r.pixel = 4;
        r.line_on[0] = 1;
        r.line[0][0] = -50; r.line[0][1] = 0; r.line[0][2] = 50; r.line[0][3] = 0;
        r.line_rgb[0] = 200; r.line_rgb[1] = 100; r.line_rgb[2] = 0;
        standin::Frame in(1, 1);
        in.fill(1, 2, 3, 4);
        const standin::Frame out = hud.process(in);
        EXPECT_EQ(out.pixel(0, 0)[0], 200);
        EXPECT_EQ(out.pixel(0, 0)[1], 100);
        EXPECT_EQ(out.pixel(0, 0)[2], 0);
        EXPECT_EQ(out.pixel(0, 0)[3], 4);
    }
}

}  // namespace
