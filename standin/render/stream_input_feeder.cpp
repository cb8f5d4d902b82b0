// The raw input frames of a render through pipes read ahead into slots.
#include "standin/render/stream_input_feeder.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace standin {

// Picks where the input frames come from and, where this process must supply them, runs the thread
// that does. A fill callback comes before any other source and, like piped standard input, starts
// feed; with no raw input or with a regular file the frames are marked at once and no thread
// starts. For each frame feed waits for a slot, has fill write into it, records the frame or its
// failure in the shared FramesInFlight, then signals the event.
InputFeeder::InputFeeder(const StreamPlan &plan, const SlotFile &slots, FramesInFlight &frames)
    : range_(plan.range), slots_(slots), frames_(frames) {
    if (plan.fill_input) {
        fill_ = plan.fill_input;
        start_thread();
        return;
    }
    if (!plan.frames_in) {
        frames_.all_read();
        return;
    }
    if (plan.input_file) {
        const long whole = static_cast<long>(plan.input_file->bytes / slots.frame_bytes);
        const std::size_t partial = plan.input_file->bytes % slots.frame_bytes;
        // With frames 10 to 19 and 4 whole frames in the file, 10 to 13 are there and 14 is named
        // missing. With 12, the cap gives 19 and read_by_workers drops the message.
        const int missing = static_cast<int>(std::min<long>(range_.first + whole, range_.last));
        const RawPipeError why = partial ? raw_frame_cut("standard input", missing, partial, plan.width,
                                                         plan.height, whole)
                                         : raw_input_ended("standard input", whole, missing);
        frames_.read_by_workers(whole, why.what());
        return;
    }
    reader_.emplace(0, plan.width, plan.height);
    width_ = plan.width;
    height_ = plan.height;
    start_thread();
}

void InputFeeder::start_thread() {
    event_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { feed(); });
}

void InputFeeder::fill(long n, int slot) {
    if (!fill_) return reader_->read_required_into(slots_.slot(slot), static_cast<int>(n));
    try {
        fill_(n, slots_.slot(slot));
    } catch (const std::exception &e) {
        // feed catches only RawPipeError; another type leaving the thread would end the process.
        throw RawPipeError(e.what());
    }
}

void InputFeeder::feed() {
    for (long n = range_.first; n <= range_.last; ++n) {
        const int slot = frames_.slot_to_read(n);
        if (slot < 0) return;
        bool ok = true;
        try {
            fill(n, slot);
            frames_.read(n, slot);
        } catch (const RawPipeError &e) {
            frames_.read_failed(n, slot, e.what());
            ok = false;
        }
        // Signalled after the frame or failure is recorded, so a woken dealer finds it; a failure
        // must signal too, or the dealer would keep waiting.
        const uint64_t one = 1;
        (void)!::write(event_, &one, sizeof one);
        if (!ok) return;
    }
    // More after the range: frames of another size, or more of them.
    if (reader_ && reader_->more_input())
        left_over_ = raw_input_left_over("standard input", reader_->frames_read(), width_, height_).what();
}

}  // namespace standin
