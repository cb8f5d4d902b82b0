// Image renders in this process: on the overlapped threads, or as a stream
// worker serving its parent's requests.
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "standin/cli/render_steps.h"
#include "standin/frames/image_library.h"
#include "standin/frames/mapped_frame.h"
#include "standin/frames/raw_pipe.h"
#include "standin/frames/write_all.h"
#include "standin/render/interrupt.h"
#include "standin/render/overlapped_render.h"
#include "standin/render/stream_render.h"
#include "standin/scene/background.h"

namespace standin {

bool interrupted() { return interrupt_signal() != 0; }

std::string interrupted_message() {
    return "hud: interrupted by signal " + std::to_string(interrupt_signal()) +
           "; the frames written are complete, render the rest with --frames";
}

namespace {

// Frame n of the render's input, into `into`: raw frames from standard
// input, or the scene's background.
class FramesIn {
public:
    explicit FramesIn(const RenderPlan &plan, WideFrames *wide = nullptr) {
        if (plan.frames_in) reader_.emplace(0, plan.scene.width(), plan.scene.height());
        else background_.emplace(plan.scene);
        if (background_) background_->keep_wide(wide);
    }
    void read(int n, Frame &into) {
        if (reader_) return reader_->read_required(into, n);
        try {
            background_->frame(n, into);
        } catch (const ImageError &e) {
            throw RenderError(std::string("background ") + e.what());
        }
    }
    void cancel() {
        if (reader_) reader_->cancel();
    }
    // After the range's frames: raw frames on a pipe must end there (a
    // regular file's rest is left for whatever reads it next).
    void check_nothing_left(const RenderPlan &plan) {
        if (!reader_) return;
        // A reader of its own: the render's was cancelled once its frames were in.
        RawFrameReader past_the_range(0, plan.scene.width(), plan.scene.height());
        if (past_the_range.more_input())
            throw raw_input_left_over("standard input", reader_->frames_read(), plan.scene.width(),
                                      plan.scene.height());
    }

private:
    std::optional<RawFrameReader> reader_;
    std::optional<BackgroundSource> background_;
};

// Where frame n goes: raw frames on standard output or image files.
class FramesOut {
public:
    explicit FramesOut(const RenderPlan &plan, WideFrames *wide = nullptr) {
        if (plan.frames_out) writer_.emplace(1);
        else sink_.emplace(*plan.pattern);
        if (sink_) sink_->write_back_wide(wide);
    }
    void write(int n, const Frame &frame) {
        if (writer_) writer_->write(frame, n);
        else sink_->write(n, frame);
    }

private:
    std::optional<RawFrameWriter> writer_;
    std::optional<PatternSink> sink_;
};

// Background images read and image files written in one process: frames
// of more than 8 bits are kept whole between the two, so that what the HUD
// leaves alone is written back as it was read.
std::optional<WideFrames> wide_frames_for(const RenderRequest &request, const RenderPlan &plan) {
    if (!plan.pattern || plan.frames_in || plan.frames_out || plan.scene.background.kind != Background::Images)
        return std::nullopt;
    return std::optional<WideFrames>(std::in_place, *plan.pattern, request.options.compression);
}

// Says a failure of the frames' render and returns its status.
template <class Render>
int report_failures(RenderConsole &console, const std::string &scene_name, bool rethrow_other, Render &&render) {
    try {
        return render();
    } catch (const RenderError &e) {
        console.say(std::string("hud: ") + e.what());
    } catch (const RawPipeError &e) {
        console.say(std::string("hud: ") + e.what());
    } catch (const std::bad_alloc &) {
        console.say("hud: out of memory while rendering " + scene_name);
    } catch (const std::runtime_error &e) {
        if (rethrow_other) throw;
        console.say(std::string("hud: ") + e.what());
    }
    return kExitRenderFailure;
}

}  // namespace

int render_here(const RenderRequest &request, const RenderPlan &plan, Renderer &renderer, OutlineLayers *outlines,
                RenderConsole &console, std::optional<OutputTemporaries> &temps) {
    return report_failures(console, request.scene_name, true, [&] {
        // This process forks no workers: image files may be read and
        // written on the image library's threads.
        if (!request.options.worker && plan.needs_image_library()) let_image_library_use_threads();
        std::optional<WideFrames> wide = wide_frames_for(request, plan);
        FramesIn in(plan, wide ? &*wide : nullptr);
        FramesOut out(plan, wide ? &*wide : nullptr);
        renderer.preroll(plan.scene.first_frame, plan.range.first);
        FrameStages stages;
        stages.read = [&](int n, Frame &into) { in.read(n, into); };
        stages.cancel_read = [&] { in.cancel(); };
        bool passed_one = false;
        stages.pass = [&](int n, const Frame &input, Frame &output) {
            renderer.process(input, output, n);
            if (outlines) outlines->apply(output, n);
            passed_one = true;
        };
        stages.write = [&](int n, const Frame &frame) { out.write(n, frame); };
        stages.written = [&](int n) {
            // A worker tells its parent each frame it has written.
            if (request.options.worker) (void)write_all(1, std::to_string(n) + "\n");
            console.frame_done();
        };
        // The first frame always starts, as a render of one frame would.
        stages.stop = [&] { return passed_one && interrupted(); };
        if (!run_overlapped(plan.range, stages)) {
            if (temps) temps->remove_stale();
            console.say(interrupted_message());
            return static_cast<int>(kExitRenderFailure);
        }
        in.check_nothing_left(plan);
        console.finish();
        return static_cast<int>(kExitOk);
    });
}

int serve_stream(const RenderRequest &request, const RenderPlan &plan, Renderer &renderer, OutlineLayers *outlines,
                 RenderConsole &console) {
    return report_failures(console, request.scene_name, false, [&] {
        const auto [w, h] = frame_size(plan.scene, plan.scene.first_frame);
        const std::size_t frame_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        StreamSlots slots(request.options.stream_worker, frame_bytes);
        std::optional<WideFrames> wide = wide_frames_for(request, plan);
        std::optional<FramesIn> background;
        if (!plan.frames_in) background.emplace(plan, wide ? &*wide : nullptr);
        std::optional<PatternSink> sink;
        if (!plan.frames_out) sink.emplace(*plan.pattern);
        if (sink) sink->write_back_wide(wide ? &*wide : nullptr);
        Frame input, output;
        int state_frame = plan.scene.first_frame;    // the filters' state is that before this frame
        StreamSlots::Request request;
        while (slots.next_request(request)) {
            const int n = request.frame;
            if (n < state_frame)
                throw std::runtime_error("stream worker: frame " + std::to_string(n) + " asked for after frame " +
                                         std::to_string(state_frame - 1));
            renderer.preroll(state_frame, n);
            if (plan.frames_in && request.input < 0 && request.offset < 0)
                throw std::runtime_error("stream worker: frame " + std::to_string(n) + " came without its input");
            if (background) background->read(n, input);
            // A frame of the input file is used where it lies in the file.
            std::optional<MappedFrame> mapped;
            if (request.offset >= 0)
                mapped.emplace(kStreamInputFd, static_cast<std::size_t>(request.offset), n, w, h,
                               n - plan.range.first, "standard input");
            const PixelsIn in = background ? std::as_const(input).pixels()
                                : mapped   ? PixelsIn{mapped->data(), w, h}
                                           : PixelsIn{std::as_const(slots).slot(request.input), w, h};
            if (in.width != w || in.height != h)
                throw RenderError("frame " + std::to_string(n) + " is " + std::to_string(in.width) + "x" +
                                  std::to_string(in.height) + ", the render's frames are " + std::to_string(w) + "x" +
                                  std::to_string(h));
            if (plan.frames_out && !outlines) {
                renderer.process(in, PixelsOut{slots.slot(request.output), w, h}, n);
            } else {
                // The outlines are drawn into a frame of this worker's, then
                // handed on as any frame.
                output.resize(w, h);
                renderer.process(in, output.pixels(), n);
                if (outlines) outlines->apply(output, n);
                if (plan.frames_out) std::memcpy(slots.slot(request.output), output.data(), frame_bytes);
                else sink->write(n, output);
            }
            state_frame = n + 1;
            StreamSlots::answer(n);
        }
        // The requests end once the parent has written every frame of ours.
        slots.release();
        return static_cast<int>(kExitOk);
    });
}

}  // namespace standin
