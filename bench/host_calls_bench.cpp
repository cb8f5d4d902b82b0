// The floor of the write-back: two host calls per pixel (set-RGB, then
// set-alpha) in the pattern of the module's write-back loop, made from here
// through the access record's function pointers. "host" calls the stand-in
// host's own functions, "empty" calls functions that return at once: the
// difference is what the host's stores and bounds tests cost, the rest is
// the price of the calls themselves.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "standin/host/frame.h"

namespace {

void empty_rgb(int, int, const unsigned char *) {}
void empty_alpha(int, int, unsigned char) {}

[[gnu::noinline]] void write_back(const FilterAccess &access, const unsigned char *rp,
                                  const unsigned char *gp, const unsigned char *bp) {
    const std::size_t w = static_cast<std::size_t>(access.width);
    const auto get_line = access.getLine;
    const auto set_rgb = access.setRGB;
    const auto set_alpha = access.setAlpha;
    std::size_t index = 0;
    for (int y = 0; y < access.height; ++y) {
        const unsigned char *alpha = get_line(LWBUF_ALPHA, y);
        for (std::size_t x = 0; x < w; ++x, ++index) {
            const unsigned char rgb[3] = {rp[index], gp[index], bp[index]};
            set_rgb(static_cast<int>(x), y, rgb);
            set_alpha(static_cast<int>(x), y, alpha[x]);
        }
    }
}

void BM_WriteBackCalls(benchmark::State &state, bool empty) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const standin::Frame input(w, h);
    standin::Frame output(w, h);
    const std::vector<unsigned char> r(n, 10), g(n, 20), b(n, 30);
    standin::FramePass pass(input, output, 0, 0.0);
    FilterAccess access = *pass.access();
    if (empty) {
        access.setRGB = empty_rgb;
        access.setAlpha = empty_alpha;
    }
    benchmark::DoNotOptimize(access);
    for (auto _ : state) {
        write_back(access, r.data(), g.data(), b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * 4);
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(n),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The line fetches of a pass in the module's pattern: red, green and blue of
// every row (the copy into its planes), then the alpha of every row (the
// write-back), through the access record.
void BM_LineFetches(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const standin::Frame input(w, h);
    standin::Frame output(w, h);
    standin::FramePass pass(input, output, 0, 0.0);
    const FilterAccess access = *pass.access();
    std::vector<unsigned char> plane(static_cast<std::size_t>(w));
    for (auto _ : state) {
        for (int y = 0; y < h; ++y)
            for (int code : {LWBUF_RED, LWBUF_GREEN, LWBUF_BLUE})
                std::memcpy(plane.data(), access.getLine(code, y), plane.size());
        for (int y = 0; y < h; ++y) benchmark::DoNotOptimize(access.getLine(LWBUF_ALPHA, y)[0]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}

void sizes(benchmark::internal::Benchmark *b) {
    b->Args({640, 480})->Args({1920, 1080})->Args({3840, 2160});
    b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_WriteBackCalls, host, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_WriteBackCalls, empty, true)->Apply(sizes);
BENCHMARK(BM_LineFetches)->Apply(sizes);

}  // namespace
