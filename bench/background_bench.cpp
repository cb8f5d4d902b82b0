// The sky background a scene without one gets, drawn into one frame again
// and again as a render does: its cost comes before every frame's pass.
#include <benchmark/benchmark.h>

#include "standin/scene/background.h"

namespace {

void BM_SkyBackground(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    standin::Frame f;
    double bank = 0;
    for (auto _ : state) {
        standin::fill_sky(f, w, h, bank);
        bank += 0.25;
        benchmark::DoNotOptimize(f.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}

BENCHMARK(BM_SkyBackground)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
