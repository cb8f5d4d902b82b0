// The web editor's live preview, as the editor waits for it after a change:
// one request through the preview process (standin/edit/preview_process.h)
// to the worker, which plays the edit so far on a fresh instance of the
// demo's HUD, presses OK on the panels left open, renders the frame of the
// demo scene at 640 x 480 through the module and sends it back as PNG. Each
// iteration types another width into the open Boxes panel, so every
// preview is of a new value. Frame 0 has nothing before it; frame 119, the
// demo's last, first processes the 119 frames before it at 1x1 pixels.
#include <benchmark/benchmark.h>

#include <string>

#include "standin/edit/preview_process.h"

namespace {

std::string edit_so_far(int width) {
    return "pick \"Pixel Expand :\" \" 3x3 \"\n"
           "set \"Horizon Height :\" 40\n"
           "pick \"Static Items :\" \"  Boxes  \"\n"
           "set \"Boxes RGB :\" 255 64 0\n"
           "set \"Box 1\" on\n"
           "set \"X :\" 100\n"
           "set \"Y :\" 80\n"
           "set \"H :\" 60\n"
           "set \"W :\" " +
           std::to_string(width) + "\n";
}

void BM_LivePreview(benchmark::State &state) {
    const std::string scene = std::string(HUD_SOURCE_DIR) + "/examples/demo.json";
    standin::PreviewProcess previews({HUD_BINARY_PATH, "edit", scene, "--module", HUD_MODULE_PATH, "--preview-worker"},
                                     std::chrono::seconds(60));
    standin::PreviewRequest request;
    request.frame = static_cast<int>(state.range(0));
    if (state.range(1)) request.outline = standin::Outline{};
    request.script = edit_so_far(10);
    if (previews.render(request).kind != standin::PreviewProcess::Result::Done) {
        state.SkipWithError("the preview worker did not answer");
        return;
    }
    int width = 10;
    for (auto _ : state) {
        request.script = edit_so_far(width = width == 200 ? 10 : width + 1);
        const auto shown = previews.render(request);
        if (shown.kind != standin::PreviewProcess::Result::Done) {
            state.SkipWithError(shown.why.c_str());
            return;
        }
        benchmark::DoNotOptimize(shown.png.data());
    }
}

BENCHMARK(BM_LivePreview)
    ->Args({0, 0})
    ->Args({119, 0})
    ->Args({119, 1})
    ->ArgNames({"frame", "outline"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
