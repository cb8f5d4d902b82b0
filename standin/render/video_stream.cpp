#include "standin/render/video_stream.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "standin/render/handoff.h"

namespace standin {

namespace {

// Frames written back and waiting for the encoder.
constexpr std::size_t kFramesBeforeEncoder = 3;

}  // namespace

bool one_frame_each(const std::vector<double> &times, double fps) {
    if (times.empty()) return false;
    const long base = std::lround(times.front() * fps);
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double at = times[i] * fps;
        if (std::lround(at) != base + static_cast<long>(i) || std::fabs(at - std::round(at)) > 0.25) return false;
    }
    return true;
}

VideoRenderResult run_video_through_workers(const VideoJob &job, StreamPlan plan, const std::vector<double> &times,
                                            RenderConsole &console) {
    const std::size_t frame_bytes = static_cast<std::size_t>(plan.width) * plan.height * 4;
    plan.frames_in = plan.frames_out = false;
    plan.input_file.reset();
    // One frame a worker in flight: a frame's input slot stays until its
    // write-back, so two frames a worker would hold four slots and two
    // decoded pictures. The encoder bounds the frame rate, and the workers
    // keep up with it waiting for their frames to be written (at 2160p a
    // third less of hud's memory beyond the codecs', no slower).
    plan.frames_ahead = 1;
    // Every worker's two slots take a frame within the first frames.
    plan.prefault_slots = true;

    // The decoded pictures of the frames in flight, in order (none: a
    // stand-in for a frame the decoder did not give, dropped after the
    // pass), and those written back, waiting for the encoder: a few keep it
    // fed, more would only hold memory.
    Handoff<std::unique_ptr<hudvideo::Picture>> waiting, to_encode(kFramesBeforeEncoder);
    std::mutex failure_lock;
    std::exception_ptr encode_failure;     // the first failure of the write-back or the encoder
    const auto failed_with = [&](std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(failure_lock);
        if (!encode_failure) encode_failure = e;
    };
    std::atomic<bool> encoder_failed{false};
    std::atomic<long long> written{0}, unplaced{0};
    const double near = 0.25 / job.fps;

    // Frame n's RGBA, made in the worker's slot by the stream render's
    // reading thread; the frames come in order.
    std::unique_ptr<hudvideo::Picture> ahead;   // decoded, for a later frame
    bool decoded_all = false;
    plan.fill_input = [&](long n, uint8_t *into) {
        const std::size_t i = static_cast<std::size_t>(n - plan.range.first);
        while (!ahead && !decoded_all) {
            ahead = job.input->next();
            if (!ahead) decoded_all = true;
            else if (ahead->time() < times[i] - near) {
                // At a time no packet had: left out.
                ++unplaced;
                ahead.reset();
            }
        }
        if (ahead && std::fabs(ahead->time() - times[i]) <= near) {
            ahead->to_rgba(into);
            waiting.push(std::move(ahead));
            return;
        }
        // The decoder gave no frame for this one.
        std::memset(into, 0, frame_bytes);
        waiting.push(nullptr);
    };
    // Frame n done: its changed pixels written back (on this thread, the
    // stream render's, beside the workers and the encoder) and handed on.
    plan.take_output = [&](long, const uint8_t *seen, const uint8_t *stamped) {
        std::unique_ptr<hudvideo::Picture> picture;
        if (!waiting.pop(picture)) return false;
        if (!picture) return true;
        if (encoder_failed) return false;
        try {
            picture->apply_changes(seen, stamped);
        } catch (...) {
            failed_with(std::current_exception());
            return false;
        }
        return to_encode.push(std::move(picture)) && !encoder_failed;
    };
    const auto encode = [&] {
        ::pthread_setname_np(::pthread_self(), "hud-encode");
        try {
            std::unique_ptr<hudvideo::Picture> picture;
            while (to_encode.pop(picture)) {
                job.output->write(std::move(picture));
                ++written;
            }
        } catch (...) {
            failed_with(std::current_exception());
            encoder_failed = true;
        }
        // A failed output takes no more frames: one waiting for room is dropped.
        to_encode.close();
    };
    // The thread that feeds the encoder starts once the workers are started,
    // when the first frames are on their way.
    std::thread encoder;
    plan.workers_started = [&] { encoder = std::thread(encode); };
    const auto join = [&] {
        to_encode.close();
        if (encoder.joinable()) encoder.join();
    };

    bool stopped = false;
    int status = 1;
    try {
        status = run_stream_render(plan, console, job.stop ? job.stop : [] { return false; }, stopped);
    } catch (...) {
        join();
        throw;
    }
    join();
    if (encode_failure) std::rethrow_exception(encode_failure);
    VideoRenderResult result;
    result.frames = written;
    result.stopped = stopped;
    result.failed = status != 0 && !stopped;
    result.unplaced = unplaced;
    return result;
}

}  // namespace standin
