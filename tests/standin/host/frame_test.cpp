// Frames and the filter access record: line access by code, writes into an
// output that starts as a copy of the input, requests outside the frame, and
// a whole pass of the loaded module.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "standin/host/frame.h"
#include "support/hud.h"

namespace {

// A 3 x 2 frame whose every byte tells its place: channel c of (x, y) is
// 100 * c + 10 * y + x.
standin::Frame numbered() {
    standin::Frame f(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) f.pixel(x, y)[c] = static_cast<uint8_t>(50 * c + 10 * y + x);
    return f;
}

FilterAccess seen{};
std::vector<std::vector<uint8_t>> lines;

void recording_process(LWInstance, const FilterAccess *a) {
    seen = *a;
    lines.clear();
    for (int code = LWBUF_RED; code <= LWBUF_ALPHA; ++code)
        for (int row = 0; row < a->height; ++row) {
            const unsigned char *l = a->getLine(code, row);
            lines.emplace_back(l, l + a->width);
        }
    const unsigned char rgb[3] = {1, 2, 3};
    a->setRGB(2, 1, rgb);
    a->setAlpha(0, 0, 77);
    // Outside the frame: dropped and counted, never written.
    a->setRGB(3, 0, rgb);
    a->setRGB(-1, 0, rgb);
    a->setAlpha(0, 2, 1);
    a->setAlpha(0, -1, 1);
    const unsigned char *zero = a->getLine(36, 0);
    const unsigned char *zero2 = a->getLine(LWBUF_RED, 2);
    lines.emplace_back(zero, zero + a->width);
    lines.emplace_back(zero2, zero2 + a->width);
}

TEST(Frame, AccessRecordReadsRowsByCodeAndWritesTheOutput) {
    ImageFilterHandler table{};
    table.process = recording_process;
    const standin::Frame in = numbered();
    standin::Frame out;
    const standin::PassStats stats = standin::run_pass(table, nullptr, in, out, 42, 1.4);

    EXPECT_EQ(seen.width, 3);
    EXPECT_EQ(seen.height, 2);
    EXPECT_EQ(seen.frame, 42);
    EXPECT_EQ(seen.time, 1.4);
    ASSERT_EQ(lines.size(), 10u);
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(lines[c * 2 + row],
                      (std::vector<uint8_t>{uint8_t(50 * c + 10 * row), uint8_t(50 * c + 10 * row + 1),
                                            uint8_t(50 * c + 10 * row + 2)}))
                << "code " << 32 + c << " row " << row;
    EXPECT_EQ(lines[8], std::vector<uint8_t>(3, 0));
    EXPECT_EQ(lines[9], std::vector<uint8_t>(3, 0));
    EXPECT_EQ(stats.bad_lines, 2);
    EXPECT_EQ(stats.bad_writes, 4);

    standin::Frame expected = in;
    expected.pixel(2, 1)[0] = 1;
    expected.pixel(2, 1)[1] = 2;
    expected.pixel(2, 1)[2] = 3;
    expected.pixel(0, 0)[3] = 77;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(in, numbered());          // the input is never written
}

// The output is the input with the pass's writes, whatever order the writes
// come in: rows visited again keep their earlier writes, rows never written
// are the input's, and a reused output frame shows nothing of its last pass.
struct WriteStep {
    bool rgb;           // set-RGB, else set-alpha
    int x, y;
    uint8_t value;      // the alpha, or the red of red, green, blue = v, v+1, v+2
};
std::vector<WriteStep> steps;

void scripted_process(LWInstance, const FilterAccess *a) {
    for (const WriteStep &s : steps) {
        const unsigned char rgb[3] = {s.value, uint8_t(s.value + 1), uint8_t(s.value + 2)};
        if (s.rgb) a->setRGB(s.x, s.y, rgb);
        else a->setAlpha(s.x, s.y, s.value);
    }
}

// A frame wide enough for the line split's blocks of 16 pixels and a rest,
// whose every byte tells its place: channel c of (x, y) is 60 c + 7 y + x.
standin::Frame placed(int width, int height) {
    standin::Frame f(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) f.pixel(x, y)[c] = static_cast<uint8_t>(c * 60 + y * 7 + x);
    return f;
}

// The input with the writes made, those outside the frame left out (and
// counted in `outside`).
standin::Frame with_writes(const standin::Frame &in, const std::vector<WriteStep> &writes, int *outside = nullptr) {
    standin::Frame expected = in;
    for (const WriteStep &s : writes) {
        if (s.x < 0 || s.x >= in.width() || s.y < 0 || s.y >= in.height()) {
            if (outside) ++*outside;
            continue;
        }
        uint8_t *p = expected.pixel(s.x, s.y);
        if (s.rgb) {
            p[0] = s.value;
            p[1] = uint8_t(s.value + 1);
            p[2] = uint8_t(s.value + 2);
        } else {
            p[3] = s.value;
        }
    }
    return expected;
}

TEST(Frame, WritesInAnyOrderLandOnACopyOfTheInput) {
    struct Case {
        const char *what;
        std::vector<WriteStep> steps;
        int bad_writes;
    };
    const std::vector<Case> cases = {
        {"no writes", {}, 0},
        {"back to an earlier row", {{true, 0, 0, 1}, {true, 1, 1, 4}, {false, 2, 0, 9}, {true, 2, 1, 7}}, 0},
        {"alpha before colour, rows downwards and up",
         {{false, 1, 1, 5}, {true, 1, 1, 6}, {false, 0, 0, 3}, {true, 0, 1, 8}}, 0},
        {"outside before any row is open", {{true, 0, -1, 1}, {false, 0, -1, 1}, {true, 3, 0, 1}}, 3},
        {"outside right after a row is open",
         {{true, 1, 0, 2}, {true, 0, -1, 1}, {false, -1, 0, 1}, {true, 3, 0, 1}, {false, 1, 2, 1}, {true, 2, 0, 3}},
         4},
        {"the same pixel twice", {{true, 2, 1, 10}, {true, 0, 0, 1}, {true, 2, 1, 20}, {false, 2, 1, 30}}, 0},
        // A module's write-back order (colour then alpha, left to right),
        // kept, broken off or left early: the input's bytes stay in every
        // place not written.
        {"a row in order to its end, then a pixel again",
         {{true, 0, 0, 1}, {false, 0, 0, 2}, {true, 1, 0, 3}, {false, 1, 0, 4}, {true, 2, 0, 5}, {false, 2, 0, 6},
          {true, 1, 0, 7}},
         0},
        {"in order, left after a colour alone",
         {{true, 0, 1, 1}, {false, 0, 1, 2}, {true, 1, 1, 3}, {true, 2, 0, 4}}, 0},
        {"in order, then out of order in the same row",
         {{true, 0, 0, 1}, {false, 0, 0, 2}, {false, 2, 0, 3}, {true, 1, 0, 4}}, 0},
        {"a colour twice before its alpha", {{true, 0, 0, 1}, {true, 0, 0, 2}, {false, 0, 0, 3}}, 0},
        {"the pass ends after a colour alone", {{true, 0, 0, 1}, {false, 0, 0, 2}, {true, 1, 0, 3}}, 0},
        {"an alpha first where the colour was expected", {{false, 0, 1, 1}, {true, 0, 1, 2}}, 0},
        {"outside in the middle of a row in order",
         {{true, 0, 0, 1}, {false, 0, 0, 2}, {true, 3, 0, 9}, {false, -1, 0, 9}, {true, 1, 0, 3}, {false, 1, 0, 4}},
         2},
    };
    ImageFilterHandler table{};
    table.process = scripted_process;
    const standin::Frame in = numbered();
    standin::Frame out(3, 2);
    out.fill(0xEE, 0xEE, 0xEE, 0xEE);   // stale pixels that must not show through
    for (const Case &c : cases) {
        steps = c.steps;
        const standin::Frame expected = with_writes(in, c.steps);
        const standin::PassStats stats = standin::run_pass(table, nullptr, in, out, 0, 0.0);
        EXPECT_EQ(out, expected) << c.what;
        EXPECT_EQ(stats.bad_writes, c.bad_writes) << c.what;
        // The next case reuses the output, this case's pixels still in it.
    }
    // Frames without pixels: rows without columns and columns without rows
    // take every write as outside the frame.
    for (const auto &[w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
        steps = {{true, 0, 0, 1}, {false, 0, 0, 2}, {true, 1, 1, 3}};
        const standin::Frame empty(w, h);
        standin::Frame result(2, 2);
        const standin::PassStats stats = standin::run_pass(table, nullptr, empty, result, 0, 0.0);
        EXPECT_EQ(result.width(), w);
        EXPECT_EQ(result.height(), h);
        EXPECT_EQ(stats.bad_writes, 3) << w << "x" << h;
    }
    // An output of another size takes the input's.
    standin::Frame big(5, 5);
    steps = {};
    standin::run_pass(table, nullptr, in, big, 0, 0.0);
    EXPECT_EQ(big, in);
    EXPECT_THROW(standin::run_pass(table, nullptr, in, const_cast<standin::Frame &>(in), 0, 0.0),
                 std::invalid_argument);
}

// Long random runs of writes, mostly in the write-back's order with jumps,
// repeats and writes outside between: the output is always the input with
// exactly the writes made.
TEST(Frame, WritesMostlyInOrderWithJumpsLandOnACopyOfTheInput) {
    const standin::Frame in = placed(37, 5);
    ImageFilterHandler table{};
    table.process = scripted_process;
    std::mt19937 random(11);
    for (int run = 0; run < 200; ++run) {
        steps.clear();
        int x = 0, y = 0;
        bool colour_next = true;
        for (int i = 0; i < 150; ++i) {
            const unsigned pick = random() % 20;
            if (pick == 0) {            // a jump anywhere, outside too
                x = static_cast<int>(random() % 39) - 1;
                y = static_cast<int>(random() % 7) - 1;
            } else if (pick == 1) {
                colour_next = !colour_next;     // a colour or an alpha twice
            }
            steps.push_back({colour_next, x, y, static_cast<uint8_t>(random())});
            if (!colour_next && ++x == 37) {
                x = 0;
                ++y;
            }
            colour_next = !colour_next;
        }
        int outside = 0;
        const standin::Frame expected = with_writes(in, steps, &outside);
        standin::Frame out(37, 5);
        out.fill(0xEE, 0xEE, 0xEE, 0xEE);
        const standin::PassStats stats = standin::run_pass(table, nullptr, in, out, 0, 0.0);
        ASSERT_EQ(out, expected) << "run " << run;
        ASSERT_EQ(stats.bad_writes, outside) << "run " << run;
    }
}

TEST(Frame, PassesDoNotNest) {
    standin::Frame in(1, 1), out, out2;
    standin::FramePass pass(in, out, 0, 0.0);
    EXPECT_THROW(standin::FramePass(in, out2, 0, 0.0), std::logic_error);
}

TEST(Frame, SizeMustMatchTheBytes) {
    EXPECT_THROW(standin::Frame(2, 2, std::vector<uint8_t>(15)), std::invalid_argument);
    EXPECT_THROW(standin::Frame(-1, 2), std::invalid_argument);
    EXPECT_EQ(standin::Frame(2, 3).bytes().size(), 24u);
}

// The module with every element off hands back the colour unchanged and the
// alpha by the "HUD to Alpha" rule.
TEST(Frame, AllOffModulePassKeepsColourAndFollowsTheAlphaRule) {
    hudtest::Hud hud;
    ASSERT_TRUE(hud.ok());
    standin::Frame in(4, 1);
    const uint8_t px[4][4] = {{0, 0, 0, 10}, {0, 0, 1, 20}, {200, 100, 50, 0}, {0, 0, 0, 255}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c) in.pixel(x, 0)[c] = px[x][c];

    EXPECT_EQ(hud.process(in), in);

    hud.inst().toalpha = 1;
    standin::Frame expected = in;
    expected.pixel(1, 0)[3] = 255;      // not black: opaque
    expected.pixel(2, 0)[3] = 255;
    EXPECT_EQ(hud.process(in), expected);
    EXPECT_EQ(hud.last_stats().bad_writes, 0);
}

}  // namespace

namespace {

// Fetches in a random order of codes and rows on a frame wide enough for
// the split in blocks of 16 pixels and a rest: after every fetch, the line
// last handed out for each code still holds its own row's channel (a line
// lives until the next fetch of its code, whatever else is fetched).
std::vector<std::string> held_line_faults;

void random_fetches(LWInstance, const FilterAccess *a) {
    std::mt19937 random(5);
    const unsigned char *held[4] = {};
    int held_row[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 400; ++i) {
        const int c = static_cast<int>(random() % 4);
        const int row = static_cast<int>(random() % 3);
        held[c] = a->getLine(LWBUF_RED + c, row);
        held_row[c] = row;
        for (int k = 0; k < 4; ++k) {
            if (!held[k]) continue;
            for (int x = 0; x < a->width; ++x)
                if (held[k][x] != static_cast<uint8_t>(k * 60 + held_row[k] * 7 + x))
                    held_line_faults.push_back("fetch " + std::to_string(i) + ": code " + std::to_string(k) +
                                               ", row " + std::to_string(held_row[k]) + ", x " + std::to_string(x));
        }
    }
}

}  // namespace

TEST(Frame, ALineLivesUntilTheNextFetchOfItsCode) {
    const standin::Frame in = placed(37, 3);
    ImageFilterHandler table{};
    table.process = random_fetches;
    standin::Frame out;
    held_line_faults.clear();
    standin::run_pass(table, nullptr, in, out, 0, 0.0);
    EXPECT_TRUE(held_line_faults.empty()) << held_line_faults.size() << " faults, the first: " << held_line_faults[0];
}
