// The instruments end to end: a small scene file rendered by the built `hud`
// command, its PNG frames read back and checked pixel by pixel.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "standin/frames/image_io.h"
#include "support/hud.h"

namespace {

namespace fs = std::filesystem;

using Point = std::pair<int, int>;
using Colour = std::array<int, 3>;

constexpr int kW = 160, kH = 120;

// Items in scene order: objects Jet, Near, Far, Gauge (268435457 to 268435460),
// camera Cam (805306369).
constexpr int kJet = 268435457, kNear = 268435458, kFar = 268435459, kGauge = 268435460;

// The settings line of a HUD with the four instruments, as the module saves it.
std::string instrument_settings() {
    hudtest::Hud h;
    EXPECT_TRUE(h.ok());
    ovra::hudinst &inst = h.inst();
    inst.basesize = 0;          // 160 x 120: one pixel per base unit
    inst.hz_item = kJet;
    inst.hz_type = 0;
    inst.hz_width = 20;         // W2 = 10
    inst.radar_on = 1;
    inst.radar_cx = 130, inst.radar_cy = 90, inst.radar_r = 8;
    inst.radar_tl = 0;
    inst.radar_dot = 2;
    inst.radar_rgb[0] = 0, inst.radar_rgb[1] = 200, inst.radar_rgb[2] = 0;
    inst.radar_item[0] = kNear;
    inst.radar_item[5] = kFar;
    inst.meter_on[0] = 1;
    inst.meter[0][0] = 10, inst.meter[0][1] = 100, inst.meter[0][2] = 20;
    inst.meter[0][3] = 2, inst.meter[0][4] = 0;
    inst.meter_ctl[0][0] = kGauge, inst.meter_ctl[0][1] = 0;
    inst.meter_rgb[0][0] = 255, inst.meter_rgb[0][1] = 128, inst.meter_rgb[0][2] = 0;
    inst.coord_item = kJet;
    inst.coord[0][0] = 1, inst.coord[0][1] = 4, inst.coord[0][2] = 6;
    inst.coord_rgb[0] = 0, inst.coord_rgb[1] = 0, inst.coord_rgb[2] = 255;
    return h.save();
}

std::string scene_text() {
    return std::string(R"({
  "fps": 10,
  "frames": [0, 10],
  "size": [160, 120],
  "background": {"color": [0, 0, 0, 255]},
  "items": [
    {"name": "Jet", "type": "object",
     "position": [[0, [0, 0, 0]], [10, [-42.5, 0, 0]]],
     "rotation": [[0, [0, 0, 0]], [10, [0, 0, 90]]]},
    {"name": "Near", "type": "object", "position": [103, 0, 196]},
    {"name": "Far", "type": "object", "position": [110, 0, 200]},
    {"name": "Gauge", "type": "object", "scale": [[0, [0.25, 1, 1]], [10, [2, 1, 1]]]},
    {"name": "Cam", "type": "camera", "position": [100, 0, 200]}
  ],
  "filters": [{"server": "Ovra_HUDBETA", "settings": ")") +
           instrument_settings() + "\"}]\n}\n";
}

// Runs `hud render` on the scene into PNG files and reads them back.
std::vector<std::vector<uint8_t>> render(const fs::path &scene, int first, int last) {
    const fs::path out = scene.parent_path() / "out";
    const std::string cmd = "'" + hudtest::hud_binary() + "' render '" + scene.string() + "' -o '" +
                            (out / "f.%04d.png").string() + "' --frames " + std::to_string(first) +
                            "-" + std::to_string(last) + " 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd << ": status " << status;
    std::vector<std::vector<uint8_t>> frames;
    for (int f = first; f <= last; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "f.%04d.png", f);
        const auto frame = standin::read_image((out / name).string());
        EXPECT_EQ(frame.width(), kW);
        EXPECT_EQ(frame.height(), kH);
        frames.push_back(frame.bytes());
    }
    return frames;
}

std::map<Point, Colour> lit(const std::vector<uint8_t> &rgba) {
    std::map<Point, Colour> out;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t *p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
            if (p[0] || p[1] || p[2]) out[{x, y}] = {p[0], p[1], p[2]};
        }
    return out;
}

void add_run(std::map<Point, Colour> &out, int x1, int y1, int x2, int y2, Colour c) {
    for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) out[{x, y}] = c;
}

// The digits of a four-digit read-out at (x, y), from the font's pictures.
void add_digits(std::map<Point, Colour> &out, const std::string &digits, int x, int y, Colour c) {
    static const char *const rows[8] = {
        "........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
        ".######. ...##... .######. .######. .#..#... .######. .######. .######. .######. .######.",
        ".#....#. ....#... ......#. ......#. .#..#... .#...... .#...... ......#. .#....#. .#....#.",
        ".#....#. ....#... .######. ...####. .#..#... .######. .######. ......#. .######. .######.",
        ".#....#. ....#... .#...... ......#. .######. ......#. .#....#. ......#. .#....#. ......#.",
        ".#....#. ....#... .#...... ......#. ....#... ......#. .#....#. ......#. .#....#. ......#.",
        ".######. ...###.. .######. .######. ....#... .######. .#.####. ......#. .######. .######.",
        "........ ........ ........ ........ ........ ........ ........ ........ ........ ........",
    };
    for (std::size_t i = 0; i < digits.size(); ++i)
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col)
                if (rows[r][(digits[i] - '0') * 9 + col] == '#')
                    out[{x + static_cast<int>(i) * 8 + col, y + r}] = c;
}

class InstrumentsHudRender : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hud-instruments-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "scene.json") << scene_text();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(InstrumentsHudRender, KeyedBankPositionAndScaleDriveTheInstruments) {
    const auto frames = render(dir_ / "scene.json", 0, 10);
    ASSERT_EQ(frames.size(), 11u);

    // The radar: Near lies 3 right of and 4 behind the camera (distance 5 of
    // radius 8): dot corner (133, 94), 2 x 2. Far is 10 away and not shown.
    std::map<Point, Colour> radar;
    add_run(radar, 133, 94, 134, 95, {0, 200, 0});

    // Frame 0: bank 0, a level line through the centre (80, 60); scale 0.25
    // of M 20 gives a bar of 5 on rows 100 and 101; the jet at X 0.
    std::map<Point, Colour> first = radar;
    add_run(first, 70, 60, 90, 60, {255, 255, 255});
    add_run(first, 10, 100, 15, 101, {255, 128, 0});
    add_digits(first, "0000", 4, 6, {0, 0, 255});
    EXPECT_EQ(lit(frames[0]), first);

    // Frame 10: banked 90 degrees, the line stands upright; scale 2 is held
    // at full scale, 20; the jet at X -42.5 reads 0042.
    std::map<Point, Colour> last = radar;
    add_run(last, 80, 50, 80, 70, {255, 255, 255});
    add_run(last, 10, 100, 30, 101, {255, 128, 0});
    add_digits(last, "0042", 4, 6, {0, 0, 255});
    EXPECT_EQ(lit(frames[10]), last);

    // Halfway: scale 1.125 held at 20; X -21.25 reads 0021.
    const auto mid = lit(frames[5]);
    for (int x = 10; x <= 30; ++x) EXPECT_EQ(mid.count({x, 100}), 1u) << x;
    std::map<Point, Colour> digits;
    add_digits(digits, "0021", 4, 6, {0, 0, 255});
    for (const auto &[p, c] : digits) EXPECT_EQ(mid.at(p), c);
}

}  // namespace
