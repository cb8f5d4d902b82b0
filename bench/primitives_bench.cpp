// The drawing primitives on a 640 x 480 frame, with ordinary arguments and
// with hostile ones (full int range, huge radius, size or expansion). Each
// hostile case should cost about as much as the ordinary case that draws the
// same visible part, whatever the size of the invisible rest: compare the
// pairs below.
#include <benchmark/benchmark.h>

#include <climits>
#include <vector>

#include "render/frame_state.h"
#include "render/plot.h"
#include "render/shapes.h"

namespace {

const unsigned char kColour[3] = {200, 120, 40};

// Points the frame state at a 640 x 480 frame for the benchmark's lifetime.
class Frame {
public:
    explicit Frame(int pixel = 0) : r_(640 * 480), g_(640 * 480), b_(640 * 480) {
        ovra::rbuf = r_.data();
        ovra::gbuf = g_.data();
        ovra::bbuf = b_.data();
        ovra::i_width = 640;
        ovra::i_height = 480;
        ovra::i_pixel = pixel;
    }
    ~Frame() { ovra::rbuf = ovra::gbuf = ovra::bbuf = nullptr; }

private:
    std::vector<unsigned char> r_, g_, b_;
};

// A segment across the frame, and the same slope stretched over the whole
// int range: both cross about 640 columns of the frame.
void BM_Putline_Across(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putline(0, 100, 639, 340, kColour);
}
BENCHMARK(BM_Putline_Across);

void BM_Putline_FullIntRange(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putline(INT_MIN, -805306368 + 100, INT_MAX, 805306368 + 100, kColour);
}
BENCHMARK(BM_Putline_FullIntRange);

void BM_Putline_FullIntRangeInvisible(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putline(INT_MIN, -1000, INT_MAX, -1000, kColour);
}
BENCHMARK(BM_Putline_FullIntRangeInvisible);

// Translucent and opaque segments across the frame, steep (one pixel a row)
// and shallow (one row for several pixels): the radar's trail and sweep.
void BM_Rline_Across(benchmark::State &state) {
    Frame frame;
    const bool steep = state.range(0) != 0;
    const double weight = state.range(1) ? 1.0 : 0.5;
    for (auto _ : state) {
        if (steep) ovra::rline(100, 0, 340, 479, kColour, weight);
        else ovra::rline(0, 100, 639, 340, kColour, weight);
    }
}
BENCHMARK(BM_Rline_Across)->ArgNames({"steep", "opaque"})->ArgsProduct({{0, 1}, {0, 1}});

void BM_Rline_FullIntRange(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::rline(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kColour, 0.5);
}
BENCHMARK(BM_Rline_FullIntRange);

// A segment through the frame's centre, stretched further out on both sides
// at the same slope: the time levels off once the ends leave the frame.
void BM_Putline_Stretched(benchmark::State &state) {
    Frame frame;
    const long long half = state.range(0);
    const int x1 = static_cast<int>(320 - half), x2 = static_cast<int>(320 + half);
    const int y1 = static_cast<int>(240 - half / 3), y2 = static_cast<int>(240 + half / 3);
    for (auto _ : state) ovra::putline(x1, y1, x2, y2, kColour);
    state.counters["steps"] = static_cast<double>(2 * half + 2);
}
BENCHMARK(BM_Putline_Stretched)->RangeMultiplier(16)->Range(16, 1 << 28)->Arg(INT_MAX / 2);

// Expansion: the panel's largest square, and one that covers the frame from
// every plot. The huge one costs about one fill of the frame.
void BM_Putline_Expanded(benchmark::State &state) {
    Frame frame(static_cast<int>(state.range(0)));
    for (auto _ : state) ovra::putline(0, 100, 639, 340, kColour);
}
BENCHMARK(BM_Putline_Expanded)->Arg(4)->Arg(100)->Arg(INT_MAX);

void BM_Putpixl_HugeExpansion(benchmark::State &state) {
    Frame frame(INT_MAX);
    for (auto _ : state) ovra::putpixl(320, 240, kColour);
}
BENCHMARK(BM_Putpixl_HugeExpansion);

// A circle inside the frame, a radius of 2e9 whose ring crosses the frame
// (about as many visible pixels), and one whose ring encloses the frame.
void BM_Putcircle_Inside(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putcircle(320, 240, 200, kColour);
}
BENCHMARK(BM_Putcircle_Inside);

void BM_Putcircle_Radius2e9Crossing(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putcircle(320, 240 + 2000000000, 2000000000, kColour);
}
BENCHMARK(BM_Putcircle_Radius2e9Crossing);

void BM_Putcircle_Radius2e9Around(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putcircle(320, 240, 2000000000, kColour);
}
BENCHMARK(BM_Putcircle_Radius2e9Around);

// Rings through the frame's centre with growing radii: the time follows
// the visible arc, not the radius.
void BM_Putcircle_ThroughCentre(benchmark::State &state) {
    Frame frame;
    const int r = static_cast<int>(state.range(0));
    for (auto _ : state) ovra::putcircle(320 - r, 240, r, kColour);
}
BENCHMARK(BM_Putcircle_ThroughCentre)->RangeMultiplier(16)->Range(16, 1 << 28)->Arg(2000000000);

void BM_Putcircle_HugeExpansion(benchmark::State &state) {
    Frame frame(1000);
    for (auto _ : state) ovra::putcircle(320, 240, 200, kColour);
}
BENCHMARK(BM_Putcircle_HugeExpansion);

// Boxes: an outline of the frame, and one of width and height 2^31 - 1.
void BM_Putbox_Frame(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putbox(0, 0, 479, 639, kColour);
}
BENCHMARK(BM_Putbox_Frame);

void BM_Putbox_MaxSize(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putbox(0, 0, INT_MAX, INT_MAX, kColour);
}
BENCHMARK(BM_Putbox_MaxSize);

void BM_Putcross_MaxSize(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::putcross(320, 240, INT_MAX, INT_MAX, kColour);
}
BENCHMARK(BM_Putcross_MaxSize);

// Filled shapes: the whole frame, and a size of 2^31 - 1 from far outside.
void BM_Puttbox_Frame(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::puttbox(0, 0, 480, 640, kColour, 50);
}
BENCHMARK(BM_Puttbox_Frame);

void BM_Puttbox_MaxSize(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::puttbox(-1000000000, -1000000000, INT_MAX, INT_MAX, kColour, 50);
}
BENCHMARK(BM_Puttbox_MaxSize);

void BM_Blinkcircle_MaxSize(benchmark::State &state) {
    Frame frame;
    for (auto _ : state) ovra::blinkcircle(-1000000000, -1000000000, INT_MAX, kColour);
}
BENCHMARK(BM_Blinkcircle_MaxSize);

}  // namespace
