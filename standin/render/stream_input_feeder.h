// The raw input frames of a render through pipes read ahead into free
// slots on a thread of their own, or, from a regular file, left to the
// workers to take where they lie.
#ifndef STANDIN_STREAM_INPUT_FEEDER_H
#define STANDIN_STREAM_INPUT_FEEDER_H

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "standin/frames/raw_pipe.h"
#include "standin/render/render.h"
#include "standin/render/stream_frames_in_flight.h"
#include "standin/render/stream_render.h"
#include "standin/render/stream_slots.h"
#include "standin/render/stream_workers.h"

namespace standin {

// Reads the input frames on a thread of its own into free slots, ahead of
// the frames handed out. An event descriptor becomes readable whenever a
// frame has been read (or the input failed). An input that is a regular file
// is not read here: each worker takes its own frames from it, side by side
// (a request names where the frame starts; the worker maps the frame),
// after this process has checked that the file holds them; at the end the
// input's offset is left after the frames handed out, where reading them in
// turn would have left it.
class InputFeeder {
public:
    InputFeeder(const StreamPlan &plan, const SlotFile &slots, FramesInFlight &frames);
    ~InputFeeder() { finish(); }

    int event_fd() const { return event_; }
    void take_event() {
        uint64_t count;
        if (event_ >= 0) (void)!::read(event_, &count, sizeof count);
    }
    // Once every frame is out: waits for the reading thread to have looked
    // past the range's frames (until more input or its end), and returns
    // what it found there: an error, or nothing.
    std::string left_over() {
        if (thread_.joinable()) {
            thread_.join();
            close_fd(event_);
        }
        return left_over_;
    }
    // Stops reading (a read that waits is cancelled) and waits for the thread.
    void finish() {
        if (!thread_.joinable()) return;
        frames_.stop();
        if (reader_) reader_->cancel();
        thread_.join();
        close_fd(event_);
    }

private:
    void start_thread();
    // One frame into its slot, read or made by the plan's fill_input.
    void fill(long n, int slot);
    void feed();

    FrameRange range_;
    const SlotFile &slots_;
    FramesInFlight &frames_;
    std::optional<RawFrameReader> reader_;
    std::function<void(long, uint8_t *)> fill_;
    int event_ = -1;
    std::thread thread_;
    int width_ = 0, height_ = 0;
    std::string left_over_;
};

}  // namespace standin

#endif
