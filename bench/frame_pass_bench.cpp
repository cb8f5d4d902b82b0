// The frame pass through the loaded module, as `hud render` runs it: the
// host copies the input frame to the output frame, and the module's process
// reads the rows through line access, draws, and writes every pixel back
// through set-RGB and set-alpha. Bytes processed are the RGBA bytes of one
// frame per pass, so the figures compare directly with the copy baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_host.h"

namespace {

using hudbench::Hud;

constexpr int kSizes[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};

void set_bytes(benchmark::State &state, int w, int h) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

// Baseline: the RGBA frame copied in to a working buffer and out again.
void BM_CopyInOut(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const standin::Frame input = hudbench::input_frame(w, h);
    std::vector<uint8_t> work(input.bytes().size()), output(input.bytes().size());
    for (auto _ : state) {
        std::memcpy(work.data(), input.data(), work.size());
        benchmark::ClobberMemory();
        std::memcpy(output.data(), work.data(), output.size());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(output.data());
    set_bytes(state, w, h);
}

// One frame pass per iteration; frame numbers run through the demo's range
// so the instruments move (sweep, blinkers, meters, horizon).
void BM_FramePass(benchmark::State &state, Hud hud) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    hudbench::LoadedHud loaded(hud);
    const standin::Frame input = hudbench::input_frame(w, h);
    standin::Frame output(w, h);
    int frame = 0;
    for (auto _ : state) {
        loaded.filter().process(input, output, frame, loaded.time_of(frame));
        benchmark::DoNotOptimize(output.data());
        frame = frame == 119 ? 0 : frame + 1;
    }
    set_bytes(state, w, h);
}

void sizes(benchmark::internal::Benchmark *b) {
    for (const auto &s : kSizes) b->Args({s[0], s[1]});
    b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CopyInOut)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FramePass, off, Hud::Off)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FramePass, demo, Hud::Demo)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FramePass, hud40, Hud::Hud40)->Apply(sizes);
BENCHMARK_CAPTURE(BM_FramePass, hostile, Hud::Hostile)->Apply(sizes);

}  // namespace
