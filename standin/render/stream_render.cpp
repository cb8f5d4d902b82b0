#include "standin/render/stream_render.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>

#include "standin/frames/write_all.h"
#include "standin/render/stream_frames_in_flight.h"
#include "standin/render/stream_input_feeder.h"
#include "standin/render/stream_message_relay.h"
#include "standin/render/stream_slots.h"
#include "standin/render/stream_workers.h"

namespace standin {

namespace {

// The parent's part of the render: hands each frame out, in order, as soon
// as it is read and its worker is free, takes the answers back from every
// worker as they come, and writes the frames done in order. Returns 0, or 1
// after a failure (said).
class Dealer {
public:
    Dealer(const StreamPlan &plan, const SlotFile &slots, std::vector<StreamWorker> &workers,
           FramesInFlight &frames, InputFeeder &feeder, RenderConsole &console)
        : plan_(plan), range_(plan.range), dealing_{plan.range, plan.jobs}, slots_(slots), workers_(workers),
          frames_(frames), feeder_(feeder), console_(console), next_start_(range_.first), next_done_(range_.first) {
        if (plan.frames_out) writer_.emplace(1);
    }

    int run(const std::function<bool()> &stop, bool &stopped) {
        for (;;) {
            const bool waiting_for_input = hand_out(stop, stopped);
            if (failed_) return 1;
            // A worker that failed ends the render once the frames before its
            // own are written.
            if (next_done_ >= worker_failed_at_) return 1;
            const bool under_way = next_done_ < next_start_;
            if (!under_way && !waiting_for_input) break;
            if (!wait(waiting_for_input)) continue;    // interrupted: ask `stop` again
            take_answers();
            if (!write_done()) return 1;
            if (next_done_ > range_.last) break;
        }
        return stopped || input_failed_ || worker_failed_at_ != LONG_MAX ? 1 : 0;
    }

    long frames_handed_out() const { return next_start_ - range_.first; }

private:
    // Hands out the next frames while each is read and its worker free.
    // True when the next frame waits for its input.
    bool hand_out(const std::function<bool()> &stop, bool &stopped) {
        while (starting_ && next_start_ <= range_.last) {
            StreamWorker &w = workers_[static_cast<std::size_t>(dealing_.worker(next_start_))];
            if (w.frame >= 0) return false;     // busy with its previous frame
            if (w.requests < 0) {               // it failed: no frame after its own starts
                starting_ = false;
                return false;
            }
            if (stop && stop()) {
                stopped = true;
                starting_ = false;
                return false;
            }
            int in = -1;
            std::string why;
            const Answer input = frames_.input(next_start_, in, why);
            if (input == Answer::NotYet) return true;
            if (input == Answer::Failed) {
                // The frames before this one are still finished and written.
                console_.say("hud: " + why);
                input_failed_ = true;
                starting_ = false;
                return false;
            }
            const int n = static_cast<int>(next_start_);
            // With inputs kept until written, the worker's frame before may
            // still hold its slots: it is under way, and its write frees them.
            const int out = frames_.output_slot(next_start_);
            if (out < 0) return false;
            output_slot_[n] = out;
            // The input: a slot, none (the worker makes it), or where it
            // starts in the input file. A worker numbers the slots of its own
            // file from 0.
            const int first_own = dealing_.worker(next_start_) * static_cast<int>(slots_.per);
            const std::string where = plan_.input_file
                                          ? "@" + std::to_string(plan_.input_file->start +
                                                                 static_cast<std::size_t>(next_start_ - range_.first) *
                                                                     slots_.frame_bytes)
                                          : std::to_string(in < 0 ? in : in - first_own);
            if (!write_all(w.requests,
                           std::to_string(n) + " " + where + " " + std::to_string(out - first_own) + "\n")) {
                fail(w, n);
                return false;
            }
            w.frame = n;
            ++next_start_;
        }
        return false;
    }

    // Waits for an answer of a busy worker or, when the next frame waits for
    // its input, for the input. False when a signal came first.
    bool wait(bool waiting_for_input) {
        fds_.clear();
        for (const StreamWorker &w : workers_) {
            if (w.frame < 0) continue;
            if (w.pending.find('\n') != std::string::npos) return true;    // an answer in hand
            fds_.push_back({w.answers, POLLIN, 0});
        }
        if (waiting_for_input) fds_.push_back({feeder_.event_fd(), POLLIN, 0});
        if (::poll(fds_.data(), fds_.size(), -1) < 0) return false;
        if (waiting_for_input) feeder_.take_event();
        return true;
    }

    // Takes every answer that has come. A worker that fails (it is said)
    // gets no more frames; the frames before its own still come out.
    void take_answers() {
        for (StreamWorker &w : workers_) {
            if (w.frame < 0) continue;
            const bool in_hand = w.pending.find('\n') != std::string::npos;
            if (!in_hand && !readable(w.answers)) continue;
            const Answer answer = take_answer(w, w.frame);
            if (answer == Answer::NotYet) continue;
            if (answer == Answer::Failed) {
                const std::string end = worker_end(w, w.frame, range_);
                if (!end.empty()) console_.say(end);
                worker_failed_at_ = std::min<long>(worker_failed_at_, w.frame);
                starting_ = false;
            } else {
                frames_.rendered(w.frame);
                done_.insert(w.frame);
            }
            w.frame = -1;
        }
    }

    // Writes the frames done, in order. False when the output failed (said).
    bool write_done() {
        while (done_.count(next_done_)) {
            const int n = static_cast<int>(next_done_);
            const int out = output_slot_[n];
            if (writer_) {
                try {
                    writer_->write_bytes(slots_.slot(out), slots_.frame_bytes, n);
                } catch (const RawPipeError &e) {
                    console_.say(std::string("hud: ") + e.what());
                    failed_ = true;
                    return false;
                }
            } else if (plan_.take_output && !take_output(n, out)) {
                failed_ = true;
                return false;
            }
            console_.frame_done();
            done_.erase(next_done_);
            output_slot_.erase(n);
            frames_.written(next_done_, out);
            // The last frame of its worker is out: the end of its requests
            // lets it give its slots' memory back and exit, side by side
            // with the others, while the last frames are still rendered.
            if (n + plan_.jobs > range_.last)
                close_fd(workers_[static_cast<std::size_t>(dealing_.worker(n))].requests);
            ++next_done_;
        }
        return true;
    }

    bool take_output(int n, int out) {
        const int in = frames_.kept_input(n);
        return plan_.take_output(n, in < 0 ? nullptr : slots_.slot(in), slots_.slot(out));
    }

    void fail(StreamWorker &w, int n) {
        const std::string end = worker_end(w, n, range_);
        if (!end.empty()) console_.say(end);
        failed_ = true;
    }

    static bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    const StreamPlan &plan_;
    FrameRange range_;
    Dealing dealing_;
    const SlotFile &slots_;
    std::vector<StreamWorker> &workers_;
    FramesInFlight &frames_;
    InputFeeder &feeder_;
    RenderConsole &console_;
    std::optional<RawFrameWriter> writer_;
    std::vector<pollfd> fds_;
    std::set<long> done_;               // rendered, not yet written
    std::map<int, int> output_slot_;    // frame -> its output slot
    long next_start_;   // the next frame to hand out
    long next_done_;    // the next frame to write, in order
    bool starting_ = true;
    bool input_failed_ = false;     // no more frames start; those under way still come out
    long worker_failed_at_ = LONG_MAX;  // the earliest frame of a worker that failed
    bool failed_ = false;
};

}  // namespace

std::size_t slots_per_worker(const StreamPlan &plan) {
    return static_cast<std::size_t>(std::max(1, plan.frames_ahead)) + 1;
}

int run_stream_render(const StreamPlan &plan, RenderConsole &console, const std::function<bool()> &stop,
                      bool &stopped) {
    stopped = false;
    // A worker that is gone shows as an error on its pipe, not as SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    SlotFile slots;
    if (!make_slots(plan, slots, console)) return 1;
    std::vector<StreamWorker> workers(static_cast<std::size_t>(plan.jobs));
    int result = start_workers(plan, slots, plan.input_file ? 0 : -1, workers, console);
    // After the workers' start, as any thread of the render's: a worker may be forked.
    std::optional<SlotPrefault> prefault;
    if (result == 0 && plan.prefault_slots) prefault.emplace(slots);
    if (result == 0 && plan.workers_started) plan.workers_started();
    {
        MessageRelay relay(workers, console);
        {
            FramesInFlight frames(plan);
            InputFeeder feeder(plan, slots, frames);
            Dealer dealer(plan, slots, workers, frames, feeder, console);
            if (result == 0) result = dealer.run(stop, stopped);
            if (result == 0 && !stopped) {
                const std::string left = feeder.left_over();
                if (!left.empty()) {
                    console.say("hud: " + left);
                    result = 1;
                }
            }
            if (plan.input_file)
                (void)::lseek(0, static_cast<off_t>(plan.input_file->start + dealer.frames_handed_out() * slots.frame_bytes),
                              SEEK_SET);
        }
        if (result != 0) relay.stopping_workers();
        result = end_workers(workers, result);
    }
    for (StreamWorker &w : workers) close_fd(w.messages);
    return result;
}

}  // namespace standin
