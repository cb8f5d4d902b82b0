// The frame pass around the drawing: base-size scaling, the drawing colour,
// the copy in and write-back with the "HUD to Alpha" rule, the frame
// parameters, frames of unusual sizes and the failed-allocation path.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "frame_pass_fake.h"
#include "module/shell/fake_services.h"
#include "render/frame_pass.h"
#include "render/frame_state.h"
#include "render/numeric.h"
#include "shell/activate.h"
#include "shell/instance.h"
#include "shell/services.h"

#if defined(__SANITIZE_ADDRESS__)
#define HUD_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HUD_TEST_ASAN 1
#endif
#endif

namespace {

using ovra::hudinst;

// A record with the defaults and a fake host with both services.
struct FramePass : testing::Test {
    void SetUp() override {
        fakehost::reset();
        ImageFilterHandler table{};
        ASSERT_EQ(ovra::activate(2, fakehost::global, &table, nullptr), 0);
        inst = static_cast<hudinst *>(ovra::create(nullptr));
        ASSERT_NE(inst, nullptr);
    }
    void TearDown() override { ovra::destroy(inst); }
    hudinst *inst = nullptr;
};

TEST(BaseSize, ChoicesAndEveryOtherValue) {
    const struct { int basesize, w, h; } cases[] = {
        {0, 160, 120}, {1, 320, 240}, {2, 640, 480}, {3, 1280, 960}, {4, 2560, 1920},
        {5, 160, 120}, {-1, 160, 120}, {INT_MAX, 160, 120}, {INT_MIN, 160, 120},
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        ovra::base_size(c.basesize, w, h);
        EXPECT_EQ(w, c.w) << c.basesize;
        EXPECT_EQ(h, c.h) << c.basesize;
    }
}

TEST(BaseSize, ScaleFactorsAndScaledValues) {
    hudinst r;
    ovra::set_defaults(r);      // basesize 1: 320 x 240

    // 640 x 480 on the default base size: everything doubles, so a box at
    // (10, 5) of height 20 and width 30 lands at (20, 10), 40 high, 60 wide.
    auto ctx = ovra::frame_context(r, 640, 480, 0, 0.0);
    EXPECT_EQ(ctx.sx, 2.0);
    EXPECT_EQ(ctx.sy, 2.0);
    EXPECT_EQ(ctx.scale_x(10), 20);
    EXPECT_EQ(ctx.scale_y(5), 10);
    EXPECT_EQ(ctx.scale_y(20), 40);
    EXPECT_EQ(ctx.scale_x(30), 60);

    // 720 x 486 on Medium: 1.125 and 1.0125; products truncate toward zero.
    r.basesize = 2;
    ctx = ovra::frame_context(r, 720, 486, 0, 0.0);
    EXPECT_EQ(ctx.sx, 1.125);
    EXPECT_EQ(ctx.sy, 486.0 / 480.0);
    EXPECT_EQ(ctx.scale_y(3), 3);       // 3.0375
    EXPECT_EQ(ctx.scale_x(7), 7);       // 7.875
    EXPECT_EQ(ctx.scale_x(-7), -7);     // -7.875 toward zero
    EXPECT_EQ(ctx.scale_x(8), 9);

    // Values outside the choices scale against 160 x 120.
    for (int bs : {5, -1}) {
        r.basesize = bs;
        ctx = ovra::frame_context(r, 640, 480, 0, 0.0);
        EXPECT_EQ(ctx.sx, 4.0) << bs;
        EXPECT_EQ(ctx.sy, 4.0) << bs;
    }

    // The context carries the frame number, time and item service.
    ctx = ovra::frame_context(r, 10, 10, 17, 0.5);
    EXPECT_EQ(ctx.frame, 17);
    EXPECT_EQ(ctx.time, 0.5);
    EXPECT_EQ(ctx.items, ovra::itemid);
}

TEST(Numeric, SaturateTruncIsAPlainConversionInRangeAndSaturatesBeyond) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct { double v; int expected; } cases[] = {
        {0.0, 0}, {0.9, 0}, {-0.9, 0}, {7.875, 7}, {-7.875, -7},
        {2147483646.99, 2147483646}, {2147483647.0, INT_MAX}, {2147483647.5, INT_MAX},
        {2147483648.0, INT_MAX}, {1e300, INT_MAX}, {inf, INT_MAX},
        {-2147483647.99, -2147483647}, {-2147483648.0, INT_MIN}, {-2147483648.5, INT_MIN},
        {-2147483649.0, INT_MIN}, {-1e300, INT_MIN}, {-inf, INT_MIN},
        {std::nan(""), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(ovra::saturate_trunc(c.v), c.expected) << c.v;

    // A sweep across the whole int range: identical to the plain conversion.
    uint64_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double v = (static_cast<double>(seed >> 11) / 9007199254740992.0) * 4294967294.0 -
                         2147483647.0;
        ASSERT_EQ(ovra::saturate_trunc(v), static_cast<int>(v)) << v;
    }
}

TEST(Numeric, ScaledValuesSaturateToTheIntRange) {
    hudinst r;
    ovra::set_defaults(r);
    auto ctx = ovra::frame_context(r, 640, 480, 0, 0.0);      // sx = sy = 2
    EXPECT_EQ(ctx.scale_x(INT_MAX), INT_MAX);
    EXPECT_EQ(ctx.scale_y(INT_MIN), INT_MIN);
    EXPECT_EQ(ctx.scale_x(1073741823), 2147483646);
    EXPECT_EQ(ctx.scale_x(1073741824), INT_MAX);
    EXPECT_EQ(ctx.scale_y(-1073741824), INT_MIN);
    EXPECT_EQ(ctx.scale_y(-1073741825), INT_MIN);
    // Every in-range product is the plain truncation.
    r.basesize = 2;
    ctx = ovra::frame_context(r, 720, 486, 0, 0.0);
    for (int v = -5000; v <= 5000; v += 7) {
        EXPECT_EQ(ctx.scale_x(v), static_cast<int>(v * (720.0 / 640.0))) << v;
        EXPECT_EQ(ctx.scale_y(v), static_cast<int>(v * (486.0 / 480.0))) << v;
    }
}

TEST(Numeric, ColoursTakeTheLow8Bits) {
    const struct { int v; unsigned char b; } cases[] = {
        {0, 0}, {255, 255}, {256, 0}, {-1, 255}, {300, 44}, {-256, 0}, {INT_MAX, 255}, {INT_MIN, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(ovra::low_byte(c.v), c.b) << c.v;
    ovra::FrameContext ctx;
    const int rgb[3] = {256, -1, 300};
    ctx.set_colour(rgb);
    EXPECT_EQ(ctx.colour[0], 0);
    EXPECT_EQ(ctx.colour[1], 255);
    EXPECT_EQ(ctx.colour[2], 44);
}

TEST_F(FramePass, LinesAreFetchedRowByRowAndEveryPixelWrittenOnce) {
    FilterAccess a = fakeframe::make(3, 2);
    auto &f = fakeframe::frame();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) f.set(x, y, 10 * x + y, 100 + x, 200 + y, 7 * x + y);

    ovra::process(inst, &a);

    const std::vector<std::pair<int, int>> expected = {
        {32, 0}, {33, 0}, {34, 0}, {32, 1}, {33, 1}, {34, 1}, {35, 0}, {35, 1}};
    EXPECT_EQ(f.lines, expected);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const std::size_t i = f.index(x, y);
            EXPECT_EQ(f.rgb_calls[i], 1) << x << "," << y;
            EXPECT_EQ(f.alpha_calls[i], 1) << x << "," << y;
            EXPECT_EQ(f.out_rgb[i * 3 + 0], 10 * x + y);
            EXPECT_EQ(f.out_rgb[i * 3 + 1], 100 + x);
            EXPECT_EQ(f.out_rgb[i * 3 + 2], 200 + y);
            EXPECT_EQ(f.out_alpha[i], 7 * x + y);
        }
    EXPECT_EQ(f.outside, 0);
    EXPECT_TRUE(fakehost::services().shown.empty());

    // The frame parameters for the primitives; the planes are gone.
    EXPECT_EQ(ovra::i_width, 3);
    EXPECT_EQ(ovra::i_height, 2);
    EXPECT_EQ(ovra::rbuf, nullptr);
    EXPECT_EQ(ovra::gbuf, nullptr);
    EXPECT_EQ(ovra::bbuf, nullptr);
}

TEST_F(FramePass, HudToAlphaRule) {
    // colour, incoming alpha, alpha with toalpha 0, alpha with toalpha on
    const struct { uint8_t r, g, b, a, off, on; } px[] = {
        {0, 0, 0, 10, 10, 10},      // black keeps its alpha
        {0, 0, 1, 20, 20, 255},     // not black: opaque, drawn on or not
        {1, 0, 0, 0, 0, 255},
        {0, 1, 0, 128, 128, 255},
        {255, 255, 255, 0, 0, 255},
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 255, 255, 255},
    };
    const int n = static_cast<int>(std::size(px));
    for (int toalpha : {0, 1, 2, -1}) {
        inst->toalpha = toalpha;
        FilterAccess a = fakeframe::make(n, 1);
        auto &f = fakeframe::frame();
        for (int x = 0; x < n; ++x) f.set(x, 0, px[x].r, px[x].g, px[x].b, px[x].a);
        ovra::process(inst, &a);
        for (int x = 0; x < n; ++x) {
            EXPECT_EQ(f.out_alpha[x], toalpha ? px[x].on : px[x].off) << "toalpha " << toalpha << " x " << x;
            EXPECT_EQ(f.out_rgb[x * 3 + 2], px[x].b);
            EXPECT_EQ(f.alpha_calls[x], 1);
        }
    }
}

// The write-back hands pixels out in runs and blocks of pixels: widths on
// either side of their edges, one-pixel frames and odd widths, with colours
// that are black, lit in one channel only or bright, must still give every
// pixel its colour and the alpha rule, one set-RGB and then one set-alpha
// call each, row by row and left to right.
namespace write_order {
std::vector<std::pair<int, int>> calls;      // (x, y), set-RGB as x + 1, set-alpha as -(x + 1)
FilterAccess inner;
void set_rgb(int x, int y, const unsigned char rgb[3]) { calls.emplace_back(x + 1, y); inner.setRGB(x, y, rgb); }
void set_alpha(int x, int y, unsigned char a) { calls.emplace_back(-(x + 1), y); inner.setAlpha(x, y, a); }
}  // namespace write_order

TEST_F(FramePass, WriteBackAtTheEdgesOfItsRunsAndBlocks) {
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 5}, {2, 1}, {15, 2}, {16, 1}, {17, 3}, {31, 1},
                                         {255, 1}, {256, 2}, {257, 2}, {513, 1}, {1001, 2}};
    for (int toalpha : {0, 1}) {
        inst->toalpha = toalpha;
        for (auto [w, h] : sizes) {
            write_order::inner = fakeframe::make(w, h);
            auto &f = fakeframe::frame();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int k = x * 7 + y * 13;
                    const uint8_t v = static_cast<uint8_t>(k * 37 + 11);
                    switch (k % 5) {
                        case 0: f.set(x, y, 0, 0, 0, v); break;
                        case 1: f.set(x, y, 0, 0, 1, v); break;
                        case 2: f.set(x, y, 0, v, 0, static_cast<uint8_t>(x)); break;
                        case 3: f.set(x, y, v, 255, static_cast<uint8_t>(y), 0); break;
                        default: f.set(x, y, 255, 255, 255, v); break;
                    }
                }
            FilterAccess a = write_order::inner;
            a.setRGB = write_order::set_rgb;
            a.setAlpha = write_order::set_alpha;
            write_order::calls.clear();
            ovra::process(inst, &a);

            std::vector<std::pair<int, int>> expected;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    expected.emplace_back(x + 1, y);
                    expected.emplace_back(-(x + 1), y);
                }
            EXPECT_EQ(write_order::calls, expected) << w << "x" << h << " toalpha " << toalpha;
            long wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = f.index(x, y);
                    const bool lit = f.in[0][i] + f.in[1][i] + f.in[2][i] > 0;
                    const uint8_t alpha = toalpha && lit ? 255 : f.in[3][i];
                    for (int c = 0; c < 3; ++c) wrong += f.out_rgb[i * 3 + c] != f.in[c][i];
                    wrong += f.out_alpha[i] != alpha;
                }
            EXPECT_EQ(wrong, 0) << w << "x" << h << " toalpha " << toalpha;
        }
    }
}

TEST_F(FramePass, FrameParametersFromTheRecord) {
    const struct { int pixel, digits, i_pixel, i_digits; } cases[] = {
        {0, 0, 0, 1}, {4, 2, 4, 3}, {-1, -1, -1, 0}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN + 1},
    };
    for (const auto &c : cases) {
        inst->pixel = c.pixel;
        inst->digits = c.digits;
        FilterAccess a = fakeframe::make(2, 2);
        ovra::process(inst, &a);
        EXPECT_EQ(ovra::i_pixel, c.i_pixel);
        EXPECT_EQ(ovra::i_digits, c.i_digits) << c.digits;
        EXPECT_EQ(fakeframe::frame().rgb_total, 4);
    }
}

// Frames wider or higher than 65535 pixels are processed in full: every
// pixel is read, written back once and gets the alpha rule.
TEST_F(FramePass, FramesBeyond65535PixelsAreProcessedInFull) {
    inst->toalpha = 1;
    for (auto [w, h] : {std::pair{70000, 1}, std::pair{1, 70000}, std::pair{65536, 2}}) {
        FilterAccess a = fakeframe::make(w, h);
        auto &f = fakeframe::frame();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int k = x + y;
                f.set(x, y, 0, 0, static_cast<uint8_t>(k % 3 == 0 ? 0 : k), static_cast<uint8_t>(k >> 8));
            }
        ovra::process(inst, &a);
        EXPECT_EQ(f.rgb_total, static_cast<long>(w) * h) << w << "x" << h;
        EXPECT_EQ(f.alpha_total, static_cast<long>(w) * h);
        EXPECT_EQ(f.outside, 0);
        long wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = f.index(x, y);
                const int k = x + y;
                const uint8_t b = static_cast<uint8_t>(k % 3 == 0 ? 0 : k);
                const uint8_t alpha = b ? 255 : static_cast<uint8_t>(k >> 8);
                if (f.rgb_calls[i] != 1 || f.alpha_calls[i] != 1 || f.out_rgb[i * 3 + 2] != b ||
                    f.out_alpha[i] != alpha)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << w << "x" << h;
        EXPECT_EQ(ovra::i_width, w);
        EXPECT_EQ(ovra::i_height, h);
        EXPECT_TRUE(fakehost::services().shown.empty());
    }
}

// Every element on, with items to follow (the fake host answers zeros).
void all_on(hudinst &r) {
    for (int k = 0; k < 4; ++k) {
        r.box_on[k] = r.line_on[k] = r.circle_on[k] = r.cross_on[k] = r.tbox_on[k] = 1;
        r.blink_on[k] = 1;
        r.blink[k][2] = 10;
        r.blink[k][3] = 1;
        r.tbox[k][2] = r.tbox[k][3] = 20;
        r.tbox[k][4] = 50;
    }
    r.radar_on = 1;
    r.radar_r = 40;
    r.radar_tl = 5;
    for (int &item : r.radar_item) item = 7;
    for (int j = 0; j < 3; ++j) {
        r.meter_on[j] = 1;
        r.meter_ctl[j][0] = 7;
        r.meter[j][2] = 50;
        r.meter[j][3] = INT_MAX;    // one line per row: rows of an empty frame never end
        r.coord[j][0] = 1;
    }
    r.coord_item = 7;
    r.hz_item = 7;
}

// A frame without pixels is left as it is, whatever is switched on: no line
// is fetched, nothing written or reported, and the blinkers keep their phases.
TEST_F(FramePass, FramesWithoutPixelsAreLeftAsTheyAre) {
    all_on(*inst);
    const std::pair<int, int> sizes[] = {{0, 0}, {0, 5}, {5, 0}, {-1, 5}, {5, -1}, {-3, -4},
                                         {INT_MIN, INT_MIN}, {INT_MAX, 0}};
    for (auto [w, h] : sizes) {
        FilterAccess a = fakeframe::make(w, h);
        ovra::process(inst, &a);
        const auto &f = fakeframe::frame();
        EXPECT_TRUE(f.lines.empty()) << w << "x" << h;
        EXPECT_EQ(f.rgb_total, 0) << w << "x" << h;
        EXPECT_EQ(f.alpha_total, 0) << w << "x" << h;
        EXPECT_EQ(ovra::rbuf, nullptr);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(inst->blink_phase[k], -1) << w << "x" << h;
    }
    EXPECT_TRUE(fakehost::services().shown.empty());

    // The same record on a 1 x 1 frame: every blinker (rate 1) turns.
    FilterAccess one = fakeframe::make(1, 1);
    ovra::process(inst, &one);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(inst->blink_phase[k], 1);
    EXPECT_EQ(fakeframe::frame().rgb_total, 1);
}

// The failed-allocation path, for real: in a child process whose address
// space is limited so that only some of the three planes fit, the pass shows
// the error once, writes nothing back and frees what it had allocated (the
// child can allocate that much again under the same limit).
#ifndef HUD_TEST_ASAN
std::string failed_allocation_child(double planes_that_fit) {
    fakehost::reset();
    ImageFilterHandler table{};
    if (ovra::activate(2, fakehost::global, &table, nullptr) != 0) return "activate failed";
    auto *inst = static_cast<hudinst *>(ovra::create(nullptr));
    if (!inst) return "create failed";

    const int side = 16384;                                  // 256 MiB per plane
    const std::size_t plane = static_cast<std::size_t>(side) * side;
    FilterAccess a = fakeframe::make(side, side, 0, 0.0, false);
    fakehost::services().shown.reserve(4);

    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0) return "cannot read /proc/self/statm";
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit lim{used + static_cast<rlim_t>(planes_that_fit * plane),
                     used + static_cast<rlim_t>(planes_that_fit * plane)};
    if (setrlimit(RLIMIT_AS, &lim) != 0) return "setrlimit failed";

    ovra::process(inst, &a);

    std::string problems;
    const auto &shown = fakehost::services().shown;
    if (shown.size() != 1) problems += "messages shown: " + std::to_string(shown.size()) + "; ";
    else if (shown[0].kind != "error" || shown[0].line1 != "Cannot initialise plugin buffers." ||
             shown[0].line2 != "Cannot proceed with plugin.")
        problems += "message: " + shown[0].kind + " '" + shown[0].line1 + "' '" + shown[0].line2 + "'; ";
    const auto &f = fakeframe::frame();
    if (!f.lines.empty()) problems += "lines fetched; ";
    if (f.rgb_total || f.alpha_total) problems += "pixels written back; ";
    if (ovra::rbuf || ovra::gbuf || ovra::bbuf) problems += "plane pointers left set; ";

    // Every plane that was allocated was freed: as many fit again.
    std::vector<void *> again;
    for (int k = 0; k < static_cast<int>(planes_that_fit); ++k) {
        void *p = std::malloc(plane);
        if (!p) problems += "plane " + std::to_string(k + 1) + " not freed; ";
        again.push_back(p);
    }
    for (void *p : again) std::free(p);

    // A small frame still goes through under the same limit.
    FilterAccess small = fakeframe::make(4, 4);
    ovra::process(inst, &small);
    if (fakeframe::frame().rgb_total != 16) problems += "small frame after the failure not processed; ";
    ovra::destroy(inst);
    return problems;
}
#endif

TEST(FramePassAllocation, FailedPlaneAllocationShowsTheErrorAndWritesNothing) {
#ifdef HUD_TEST_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // 0.5: the first plane fails; 1.5: the second; 2.5: the third.
    for (double fit : {0.5, 1.5, 2.5}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            const std::string problems = failed_allocation_child(fit);
            if (!problems.empty() && write(fds[1], problems.data(), problems.size()) < 0) _exit(3);
            _exit(problems.empty() ? 0 : 1);
        }
        close(fds[1]);
        std::string report;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "planes that fit " << fit << ": " << report << " (status " << status << ")";
    }
#endif
}

}  // namespace
