#include "standin/render/overlapped_render.h"

#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "standin/render/handoff.h"

namespace standin {

namespace {

// A frame on its way: its number and which of the frames it is in.
struct Held {
    int n = 0;
    int slot = 0;
};

// The failure of the earliest frame among those of the three threads.
class Failure {
public:
    void note(long frame, std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(m_);
        if (!e_ || frame < frame_) {
            frame_ = frame;
            e_ = std::move(e);
        }
    }
    void rethrow() {
        std::lock_guard<std::mutex> lock(m_);
        if (e_) std::rethrow_exception(e_);
    }

private:
    std::mutex m_;
    long frame_ = LONG_MAX;
    std::exception_ptr e_;
};

// The three threads' shared state: the frames and the queues between them.
struct Pipeline {
    const FrameStages &stages;
    FrameRange range;
    std::vector<Frame> inputs, outputs;
    Handoff<Held> free_inputs, read_frames, free_outputs, passed_frames;
    Failure failure;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> write_failed{false};

    Pipeline(const FrameStages &s, FrameRange r, int depth) : stages(s), range(r), inputs(depth), outputs(depth) {
        for (int k = 0; k < depth; ++k) {
            free_inputs.push({0, k});
            free_outputs.push({0, k});
        }
    }

    void read_all() {
        for (long n = range.first; n <= range.last; ++n) {
            Held h;
            if (!free_inputs.pop(h)) break;
            h.n = static_cast<int>(n);
            try {
                stages.read(h.n, inputs[h.slot]);
            } catch (...) {
                if (!cancelled) failure.note(n, std::current_exception());
                break;
            }
            read_frames.push(h);
        }
        read_frames.close();
    }

    void write_all() {
        Held h;
        while (passed_frames.pop(h)) {
            try {
                stages.write(h.n, outputs[h.slot]);
                if (stages.written) stages.written(h.n);
            } catch (...) {
                failure.note(h.n, std::current_exception());
                write_failed = true;
                free_outputs.close();
                return;
            }
            free_outputs.push(h);
        }
    }

    // The passes, on the calling thread; false when `stop` ended them.
    bool pass_all() {
        Held in, out;
        for (;;) {
            if (write_failed || !read_frames.pop(in)) return true;
            if (stages.stop && stages.stop()) return false;
            if (!free_outputs.pop(out)) return true;
            // The wait for a frame to write into may have been long.
            if (stages.stop && stages.stop()) return false;
            out.n = in.n;
            try {
                stages.pass(in.n, inputs[in.slot], outputs[out.slot]);
            } catch (...) {
                failure.note(in.n, std::current_exception());
                return true;
            }
            free_inputs.push(in);
            passed_frames.push(out);
        }
    }
};

}  // namespace

bool run_overlapped(FrameRange range, const FrameStages &stages, int depth) {
    Pipeline p(stages, range, depth < 1 ? 1 : depth);
    std::thread reader([&] { p.read_all(); });
    std::thread writer([&] { p.write_all(); });
    const bool finished = p.pass_all();
    // No more frames start: the reader is told to stop, waiting or not, and
    // the writer writes the frames passed.
    p.cancelled = true;
    p.free_inputs.close();
    if (stages.cancel_read) stages.cancel_read();
    reader.join();
    p.passed_frames.close();
    writer.join();
    p.failure.rethrow();
    return finished;
}

}  // namespace standin
