#include "standin/render/video_render.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "standin/render/overlapped_render.h"

namespace standin {

namespace {

// A frame between the threads: the decoded picture (none when the frames
// come from the background), the RGBA the filters saw, and its scene frame.
struct InFlight {
    std::unique_ptr<hudvideo::Picture> picture;
    std::vector<uint8_t> seen;
    int scene_frame = 0;
};

// The frames read and not yet written, by their place in the render.
class FramesInFlight {
public:
    void put(int n, InFlight f) {
        std::lock_guard<std::mutex> lock(m_);
        frames_[n] = std::move(f);
    }
    InFlight &at(int n) {
        std::lock_guard<std::mutex> lock(m_);
        return frames_.at(n);
    }
    InFlight take(int n) {
        std::lock_guard<std::mutex> lock(m_);
        InFlight f = std::move(frames_.at(n));
        frames_.erase(n);
        return f;
    }

private:
    std::mutex m_;
    std::map<int, InFlight> frames_;
};

}  // namespace

int scene_frame_at(double seconds, double fps, int first_frame) {
    const double f = static_cast<double>(first_frame) + std::round(seconds * fps);
    if (!(f > INT_MIN && f < INT_MAX)) throw RenderError("a frame's time lies beyond the frame numbers hud can count");
    return static_cast<int>(f);
}

VideoRenderResult run_video_render(const VideoJob &job) {
    FramesInFlight frames;
    std::atomic<long> end_at{-1};     // the place of the first frame past the end
    long passes = 0;
    int state_frame = job.input ? job.first_frame : job.range.first;
    if (!job.input) job.renderer->preroll(job.first_frame, job.range.first);
    std::atomic<long long> written{0};

    FrameStages stages;
    stages.read = [&](int n, Frame &into) {
        if (end_at >= 0) return;
        InFlight f;
        if (job.input) {
            f.picture = job.input->next();
            if (!f.picture) {
                end_at = n;
                return;
            }
            const hudvideo::VideoInfo &info = job.input->info();
            f.scene_frame = scene_frame_at(f.picture->time(), job.fps, job.first_frame);
            f.seen.resize(static_cast<std::size_t>(info.width) * info.height * 4);
            f.picture->to_rgba(f.seen.data());
            into.resize(info.width, info.height);
            std::memcpy(into.data(), f.seen.data(), f.seen.size());
        } else {
            const long frame = static_cast<long>(job.range.first) + n;
            if (frame > job.range.last) {
                end_at = n;
                return;
            }
            f.scene_frame = static_cast<int>(frame);
            job.background(f.scene_frame, into);
        }
        frames.put(n, std::move(f));
    };
    stages.stop = [&] { return (end_at >= 0 && passes >= end_at) || (job.stop && job.stop()); };
    stages.pass = [&](int n, const Frame &in, Frame &out) {
        ++passes;
        const int scene_frame = frames.at(n).scene_frame;
        // Frames skipped (a gap in the timestamps) at 1x1, so the filters'
        // state is that of a render of every frame; a frame again (two
        // timestamps on one frame) is drawn as that frame.
        if (scene_frame > state_frame) job.renderer->preroll(state_frame, scene_frame);
        job.renderer->process(in, out, scene_frame);
        if (job.outlines) job.outlines->apply(out, scene_frame);
        state_frame = std::max(state_frame, scene_frame + 1);
    };
    stages.write = [&](int n, const Frame &out) {
        InFlight f = frames.take(n);
        if (job.output) {
            if (f.picture) {
                f.picture->apply_changes(f.seen.data(), out.data());
                job.output->write(std::move(f.picture));
            } else {
                job.output->write_rgba(out.data(), (f.scene_frame - job.first_frame) / job.fps);
            }
        } else {
            job.sink->write(f.scene_frame, out);
        }
        ++written;
    };
    stages.written = [&](int) {
        if (job.frame_done) job.frame_done();
    };
    const bool finished = run_overlapped({0, INT_MAX - 1}, stages, 3);
    VideoRenderResult result;
    result.frames = written;
    // Ended by the end of the frames, or by `stop`.
    result.stopped = !finished && !(end_at >= 0 && passes >= end_at);
    return result;
}

}  // namespace standin
