// The write-back of a stamped video frame into its decoded samples, as a
// render of a yuv420p video does it for every frame: a HUD-like tenth of
// the pixels changed (lines and boxes of one colour, and a see-through box
// whose every pixel is the footage blended with its colour). Real time is
// the frame's wait; CPU time is the whole process's (the write-back takes
// a few threads).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "standin/frames/video/video_colour.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

struct StampedFrame {
    AVFrame *frame = nullptr;
    std::vector<uint8_t> seen, stamped;

    StampedFrame(int w, int h, AVPixelFormat format) {
        frame = av_frame_alloc();
        frame->format = format;
        frame->width = w;
        frame->height = h;
        frame->colorspace = AVCOL_SPC_BT709;
        frame->color_range = AVCOL_RANGE_MPEG;
        if (av_frame_get_buffer(frame, 0) < 0) throw std::bad_alloc();
        // Footage: smooth gradients with some texture.
        for (int p = 0; p < 3; ++p) {
            const int pw = p == 0 ? w : AV_CEIL_RSHIFT(w, 1), ph = p == 0 ? h : AV_CEIL_RSHIFT(h, format == AV_PIX_FMT_YUV420P ? 1 : 0);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    frame->data[p][y * frame->linesize[p] + x] =
                        static_cast<uint8_t>(p == 0 ? 16 + (x + y) % 220 : 100 + (x * 3 + y * p) % 56);
        }
        seen.resize(static_cast<std::size_t>(w) * h * 4);
        SwsContext *sws = nullptr;
        hudvideo::frame_to_rgba(frame, sws, seen.data());
        sws_freeContext(sws);
        stamped = seen;
        const auto put = [&](int x, int y, uint32_t rgba) {
            uint8_t *p = stamped.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            p[0] = rgba & 255, p[1] = rgba >> 8 & 255, p[2] = rgba >> 16 & 255, p[3] = 255;
        };
        // Outlined boxes and horizontal and vertical lines, two pixels wide.
        const uint32_t green = 0xff00ff00u, white = 0xffffffffu;
        for (int k = 0; k < 12; ++k) {
            const int x0 = w / 16 + k * w / 14, y0 = h / 10 + (k % 4) * h / 5, bw = w / 10, bh = h / 8;
            for (int t = 0; t < 2; ++t)
                for (int x = x0; x < x0 + bw; ++x) put(x, y0 + t, green), put(x, y0 + bh - 1 - t, green);
            for (int t = 0; t < 2; ++t)
                for (int y = y0; y < y0 + bh; ++y) put(x0 + t, y, green), put(x0 + bw - 1 - t, y, green);
        }
        for (int y = 0; y < h; y += 24)
            for (int x = w / 3; x < 2 * w / 3; ++x) put(x, y, white), put(x, y + 1, white);
        // A see-through box: the footage at half strength under dark blue.
        for (int y = h / 2; y < h / 2 + h / 5; ++y)
            for (int x = w / 4; x < w / 4 + w / 3; ++x) {
                uint8_t *p = stamped.data() + (static_cast<std::size_t>(y) * w + x) * 4;
                p[0] = static_cast<uint8_t>(p[0] / 2), p[1] = static_cast<uint8_t>(p[1] / 2),
                p[2] = static_cast<uint8_t>(p[2] / 2 + 60);
            }
    }
    ~StampedFrame() { av_frame_free(&frame); }
};

void BM_WriteChanges(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    StampedFrame f(w, h, AV_PIX_FMT_YUV420P);
    const hudvideo::SampleColour colour = hudvideo::sample_colour(f.frame);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < f.seen.size(); i += 4) changed += f.seen[i] != f.stamped[i] || f.seen[i + 2] != f.stamped[i + 2];
    for (auto _ : state) {
        hudvideo::write_changes(f.frame, colour, f.seen.data(), f.stamped.data());
        benchmark::DoNotOptimize(f.frame->data[0]);
    }
    state.counters["changed"] = static_cast<double>(changed) / (static_cast<double>(w) * h);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}

BENCHMARK(BM_WriteChanges)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
