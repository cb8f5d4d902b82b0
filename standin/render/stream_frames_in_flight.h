// The frames in flight of a render through pipes: which worker each frame
// goes to, and the slots each frame holds from its read to its write, shared
// by the thread that reads the input and the one that deals the frames out.
#ifndef STANDIN_STREAM_FRAMES_IN_FLIGHT_H
#define STANDIN_STREAM_FRAMES_IN_FLIGHT_H

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "standin/render/render.h"
#include "standin/render/stream_render.h"
#include "standin/render/stream_slots.h"
#include "standin/render/stream_workers.h"

namespace standin {

// Where frame n goes: worker (n - first) mod N.
struct Dealing {
    FrameRange range;
    int jobs;
    int worker(long n) const { return static_cast<int>((n - range.first) % jobs); }
};

// The frame slots and the frames in flight, shared by the thread that reads
// the input and the one that deals the frames out. Frames in flight are
// those from the next one to be written on, the plan's frames_ahead a worker
// (F): each is read (an input slot), being rendered (its input and an output
// slot), or done (its output slot) until it is written. Each worker has F + 1
// slots of its own, so that a worker maps in no more than its own: they
// always hold its frames, one rendered at a time. When inputs are kept until
// written, a done frame holds two slots, and the worker's next frame waits
// for its output slot until that frame is written.
class FramesInFlight {
public:
    FramesInFlight(const StreamPlan &plan)
        : dealing_{plan.range, plan.jobs},
          window_(static_cast<long>(std::max(1, plan.frames_ahead)) * plan.jobs),
          per_(slots_per_worker(plan)),
          keep_inputs_(static_cast<bool>(plan.take_output)) {
        free_.resize(static_cast<std::size_t>(plan.jobs));
        for (int w = 0; w < plan.jobs; ++w)
            for (int k = static_cast<int>(per_) - 1; k >= 0; --k)
                free_[static_cast<std::size_t>(w)].push_back(w * static_cast<int>(per_) + k);
        read_end_ = next_written_ = plan.range.first;
    }

    // For the reader: a free slot for frame n, once n is in flight; -1 when
    // the render stops.
    int slot_to_read(long n) {
        std::unique_lock<std::mutex> lock(m_);
        std::vector<int> &free = free_[static_cast<std::size_t>(dealing_.worker(n))];
        cv_.wait(lock, [&] { return stopping_ || (n < next_written_ + window_ && !free.empty()); });
        if (stopping_) return -1;
        const int k = free.back();
        free.pop_back();
        return k;
    }
    void read(long n, int slot) {
        std::lock_guard<std::mutex> lock(m_);
        input_slot_[n] = slot;
        read_end_ = n + 1;
    }
    void read_failed(long n, int slot, std::string why) {
        std::lock_guard<std::mutex> lock(m_);
        give_back(slot);
        failed_at_ = n;
        failure_ = std::move(why);
    }
    // Every frame read (no raw input: the workers make their own).
    void all_read() {
        std::lock_guard<std::mutex> lock(m_);
        read_end_ = static_cast<long>(dealing_.range.last) + 1;
    }
    // The workers read the input themselves: the first `frames` frames are
    // there; a frame after them fails with `why`.
    void read_by_workers(long frames, std::string why) {
        std::lock_guard<std::mutex> lock(m_);
        read_end_ = std::min<long>(static_cast<long>(dealing_.range.last) + 1, dealing_.range.first + frames);
        if (read_end_ <= dealing_.range.last) {
            failed_at_ = read_end_;
            failure_ = std::move(why);
        }
    }

    // For the dealer: whether frame n is read, and into which slot (-1: the
    // worker makes its own input).
    Answer input(long n, int &slot, std::string &why) {
        std::lock_guard<std::mutex> lock(m_);
        if (n == failed_at_) {
            why = failure_;
            return Answer::Failed;
        }
        if (n >= read_end_) return Answer::NotYet;
        const auto it = input_slot_.find(n);
        slot = it == input_slot_.end() ? -1 : it->second;
        return Answer::Done;
    }
    // A slot for frame n's output: there always is one for a frame in
    // flight, unless inputs are kept and the worker's frame before is done
    // but not yet written (-1).
    int output_slot(long n) {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<int> &free = free_[static_cast<std::size_t>(dealing_.worker(n))];
        if (free.empty()) return -1;
        const int k = free.back();
        free.pop_back();
        return k;
    }
    // Frame n is rendered: its input slot is free, unless inputs are kept
    // until their frames are written (the plan's take_output).
    void rendered(long n) {
        std::lock_guard<std::mutex> lock(m_);
        if (!keep_inputs_) free_input(n);
        cv_.notify_one();
    }
    // A kept input's slot (-1: none).
    int kept_input(long n) {
        std::lock_guard<std::mutex> lock(m_);
        const auto it = input_slot_.find(n);
        return it == input_slot_.end() ? -1 : it->second;
    }
    // Frame n is written: its output slot is free, and one more frame may be in flight.
    void written(long n, int slot) {
        std::lock_guard<std::mutex> lock(m_);
        give_back(slot);
        free_input(n);
        next_written_ = n + 1;
        cv_.notify_one();
    }
    void stop() {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
        cv_.notify_one();
    }

private:
    void give_back(int slot) { free_[static_cast<std::size_t>(slot) / per_].push_back(slot); }
    void free_input(long n) {
        const auto it = input_slot_.find(n);
        if (it == input_slot_.end()) return;
        give_back(it->second);
        input_slot_.erase(it);
    }

    Dealing dealing_;
    long window_;
    std::size_t per_;
    bool keep_inputs_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::vector<int>> free_;    // free slots of each worker
    std::map<long, int> input_slot_;
    long read_end_ = 0;         // frames before this one are read
    long next_written_ = 0;
    long failed_at_ = LONG_MIN;
    std::string failure_;
    bool stopping_ = false;
};

}  // namespace standin

#endif
