#include "standin/render/stream_render.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "standin/frames/write_all.h"
#include "standin/render/parallel_render.h"
#include "standin/render/worker_messages.h"

namespace standin {

namespace {

std::string errno_text(const std::string &what) { return what + ": " + std::strerror(errno); }

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct StreamWorker {
    pid_t pid = -1;
    int requests = -1;      // its standard input: frame numbers to do
    int answers = -1;       // its standard output: frame numbers done
    int messages = -1;      // its standard error
    std::string pending;    // answer bytes not yet taken as a line
    int frame = -1;         // the frame it renders, -1 when it waits for one
    bool reaped = false;
    int status = 0;
};

// In a child after fork: `from` becomes descriptor `to`, kept across exec.
void move_fd(int from, int to) {
    if (from == to) ::fcntl(to, F_SETFD, 0);
    else ::dup2(from, to);
}

// Starts a worker: standard input, output and error on pipes, the slots on
// kStreamSlotsFd. Interrupts are the parent's to handle (it finishes the
// frames under way), so the worker ignores SIGINT; it dies with the parent.
// Throws std::runtime_error.
void start_worker(StreamWorker &w, const std::vector<std::string> &args, int slots_fd, int input_fd) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error(errno_text("cannot make a pipe"));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const std::string why = errno_text("cannot make a pipe");
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error(why);
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const std::string why = errno_text("cannot make a pipe");
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        throw std::runtime_error(why);
    }
    // The descriptors the child puts in place at 0 to 3 must not sit where
    // another of them goes: the pipe ends move to 10 or above, the slots go
    // as a copy there.
    for (int *fd : {&in[0], &out[1], &err[1]}) {
        if (*fd >= 10) continue;
        const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, 10);
        if (moved < 0) continue;
        ::close(*fd);
        *fd = moved;
    }
    const int slots = ::fcntl(slots_fd, F_DUPFD_CLOEXEC, 10);
    const int input = input_fd < 0 ? -1 : ::fcntl(input_fd, F_DUPFD_CLOEXEC, 10);
    if (slots < 0 || (input_fd >= 0 && input < 0)) {
        const std::string why = errno_text("cannot pass the shared frame memory on");
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], slots, input})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error(why);
    }
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const std::string why = errno_text("cannot start a worker process");
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], slots, input})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error(why);
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        die_with_parent(parent);
        move_fd(in[0], 0);
        move_fd(out[1], 1);
        move_fd(err[1], 2);
        move_fd(slots, kStreamSlotsFd);
        if (input >= 0) move_fd(input, kStreamInputFd);
        exec_worker(argv.data(), true);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(slots);
    if (input >= 0) ::close(input);
    w.pid = pid;
    w.requests = in[1];
    w.answers = out[0];
    w.messages = err[0];
}

// What reading a worker's answers brought.
enum class Answer { Done, NotYet, Failed };

// Takes the answer line of `frame` from what the worker sent, reading once
// when no whole line is there yet (the caller knows that a read does not
// wait). Failed when the worker closed its answers (it failed or was killed)
// or answered something else.
Answer take_answer(StreamWorker &w, int frame) {
    if (w.pending.find('\n') == std::string::npos) {
        char buf[64];
        ssize_t n;
        while ((n = ::read(w.answers, buf, sizeof buf)) < 0 && errno == EINTR) {
        }
        if (n <= 0) return Answer::Failed;
        w.pending.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t nl = w.pending.find('\n');
    if (nl == std::string::npos) return Answer::NotYet;
    const std::string line = w.pending.substr(0, nl);
    w.pending.erase(0, nl + 1);
    return line == std::to_string(frame) ? Answer::Done : Answer::Failed;
}

void reap(StreamWorker &w) {
    if (w.pid <= 0 || w.reaped) return;
    while (::waitpid(w.pid, &w.status, 0) < 0 && errno == EINTR) {
    }
    w.reaped = true;
}

// What to say of a worker that stopped answering at `frame`: nothing when it
// exited with a failure (it said why itself), else how it ended.
std::string worker_end(StreamWorker &w, int frame, const FrameRange &range) {
    close_fd(w.requests);
    reap(w);
    const std::string rest = "; the frames before it are complete, render the rest with --frames " +
                             std::to_string(frame) + "-" + std::to_string(range.last);
    if (WIFSIGNALED(w.status))
        return "hud: the worker process for frame " + std::to_string(frame) + " was ended by signal " +
               std::to_string(WTERMSIG(w.status)) + " (" + strsignal(WTERMSIG(w.status)) + ")" + rest;
    if (WIFEXITED(w.status) && WEXITSTATUS(w.status) != 0) return "";
    return "hud: the worker process for frame " + std::to_string(frame) + " ended without doing it" + rest;
}

// The shared memory of the slots: a file of its own for each worker's three
// slots (its faults then take no lock that the other workers' take too),
// mapped here one after another, each on a page of its own. Slot k is
// worker k / kSlotsPerWorker's slot k % kSlotsPerWorker. Unmapped and closed
// when it goes.
struct SlotFile {
    std::vector<int> fds;       // worker w's file
    uint8_t *base = nullptr;
    std::size_t bytes = 0;      // the whole mapping
    std::size_t frame_bytes = 0;
    std::size_t worker_bytes = 0;   // a worker's part of the mapping: its slots, up to a whole page
    ~SlotFile() {
        if (base) ::munmap(base, bytes);
        for (int &fd : fds) close_fd(fd);
    }
    uint8_t *slot(int k) const {
        const std::size_t per = kSlotsPerWorker;
        const std::size_t u = static_cast<std::size_t>(k);
        return base + u / per * worker_bytes + u % per * frame_bytes;
    }
};

// Where frame n goes: worker (n - first) mod N.
struct Dealing {
    FrameRange range;
    int jobs;
    int worker(long n) const { return static_cast<int>((n - range.first) % jobs); }
};

bool make_slots(const StreamPlan &plan, SlotFile &slots, RenderConsole &console) {
    slots.frame_bytes = static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(plan.height) * 4;
    const std::size_t per_worker = kSlotsPerWorker * slots.frame_bytes;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    slots.worker_bytes = (per_worker + page - 1) / page * page;
    slots.bytes = static_cast<std::size_t>(plan.jobs) * slots.worker_bytes;
    const auto failed = [&](const std::string &what) {
        console.say("hud: " + errno_text(what + " of " + std::to_string(slots.bytes) + " bytes") +
                    "; use fewer --jobs");
        return false;
    };
    // One range of addresses for every slot, then each worker's file in its part.
    void *range = ::mmap(nullptr, slots.bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return failed("cannot map the shared frame memory");
    slots.base = static_cast<uint8_t *>(range);
    for (int w = 0; w < plan.jobs; ++w) {
        const int fd = ::memfd_create("hud-frames", MFD_CLOEXEC);
        if (fd < 0) return failed("cannot make the shared frame memory");
        slots.fds.push_back(fd);
        if (::ftruncate(fd, static_cast<off_t>(per_worker)) != 0) return failed("cannot make the shared frame memory");
        if (::mmap(slots.base + static_cast<std::size_t>(w) * slots.worker_bytes, per_worker, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
            return failed("cannot map the shared frame memory");
    }
    return true;
}

// Starts every worker, before this process has a thread besides its own (a
// worker may be forked without exec). Returns 0, or 1 when one could not be
// started (the rest are not).
int start_workers(const StreamPlan &plan, const SlotFile &slots, int input_fd, std::vector<StreamWorker> &workers,
                  RenderConsole &console) {
    for (int k = 0; k < plan.jobs; ++k) {
        try {
            start_worker(workers[static_cast<std::size_t>(k)], plan.worker_argv(k),
                         slots.fds[static_cast<std::size_t>(k)], input_fd);
        } catch (const std::exception &e) {
            console.say(std::string("hud: ") + e.what());
            return 1;
        }
    }
    return 0;
}

// The workers' messages, read by a thread that prints each line once
// (workers meeting the same problem say it once).
class MessageRelay {
public:
    MessageRelay(const std::vector<StreamWorker> &workers, RenderConsole &console) : console_(console) {
        for (const StreamWorker &w : workers)
            if (w.messages >= 0) fds_.push_back({w.messages, POLLIN, 0});
        partial_.resize(fds_.size());
        thread_ = std::thread([this] { relay(); });
    }
    ~MessageRelay() { thread_.join(); }

private:
    void take(const std::string &line, std::size_t worker) {
        if (said_.first_time(line, worker)) console_.say(line);
    }
    void relay() {
        char buf[4096];
        std::size_t open = fds_.size();
        while (open > 0) {
            if (::poll(fds_.data(), fds_.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i].fd < 0 || !(fds_[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds_[i].fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (!partial_[i].empty()) take(partial_[i], i);
                    fds_[i].fd = -1;
                    --open;
                    continue;
                }
                partial_[i].append(buf, static_cast<std::size_t>(n));
                std::size_t nl;
                while ((nl = partial_[i].find('\n')) != std::string::npos) {
                    take(partial_[i].substr(0, nl), i);
                    partial_[i].erase(0, nl + 1);
                }
            }
        }
    }

    RenderConsole &console_;
    std::vector<pollfd> fds_;
    std::vector<std::string> partial_;
    WorkerMessages said_;
    std::thread thread_;
};

// The frame slots and the frames in flight, shared by the thread that reads
// the input and the one that deals the frames out. Frames in flight are
// those from the next one to be written on, two a worker: each is read (an
// input slot), being rendered (its input and an output slot), or done (its
// output slot) until it is written. Each worker has three slots of its own,
// which always hold its two frames, so that a worker maps in no more than
// its own three.
class FramesInFlight {
public:
    FramesInFlight(const StreamPlan &plan) : dealing_{plan.range, plan.jobs}, window_(2L * plan.jobs) {
        free_.resize(static_cast<std::size_t>(plan.jobs));
        for (int w = 0; w < plan.jobs; ++w)
            for (int k = static_cast<int>(kSlotsPerWorker) - 1; k >= 0; --k)
                free_[static_cast<std::size_t>(w)].push_back(w * static_cast<int>(kSlotsPerWorker) + k);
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
    // A slot for frame n's output; there always is one for a frame in flight.
    int output_slot(long n) {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<int> &free = free_[static_cast<std::size_t>(dealing_.worker(n))];
        const int k = free.back();
        free.pop_back();
        return k;
    }
    // Frame n is rendered: its input slot is free.
    void rendered(long n) {
        std::lock_guard<std::mutex> lock(m_);
        const auto it = input_slot_.find(n);
        if (it != input_slot_.end()) {
            give_back(it->second);
            input_slot_.erase(it);
        }
        cv_.notify_one();
    }
    // Frame n is written: its output slot is free, and one more frame may be in flight.
    void written(long n, int slot) {
        std::lock_guard<std::mutex> lock(m_);
        give_back(slot);
        next_written_ = n + 1;
        cv_.notify_one();
    }
    void stop() {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
        cv_.notify_one();
    }

private:
    void give_back(int slot) { free_[static_cast<std::size_t>(slot) / kSlotsPerWorker].push_back(slot); }

    Dealing dealing_;
    long window_;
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
    InputFeeder(const StreamPlan &plan, const SlotFile &slots, FramesInFlight &frames)
        : range_(plan.range), slots_(slots), frames_(frames) {
        if (!plan.frames_in) {
            frames_.all_read();
            return;
        }
        if (plan.input_file) {
            const long whole = static_cast<long>(plan.input_file->bytes / slots.frame_bytes);
            const std::size_t partial = plan.input_file->bytes % slots.frame_bytes;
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
        event_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { feed(); });
    }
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
        reader_->cancel();
        thread_.join();
        close_fd(event_);
    }

private:
    void feed() {
        for (long n = range_.first; n <= range_.last; ++n) {
            const int slot = frames_.slot_to_read(n);
            if (slot < 0) return;
            bool ok = true;
            try {
                reader_->read_required_into(slots_.slot(slot), static_cast<int>(n));
                frames_.read(n, slot);
            } catch (const RawPipeError &e) {
                frames_.read_failed(n, slot, e.what());
                ok = false;
            }
            const uint64_t one = 1;
            (void)!::write(event_, &one, sizeof one);
            if (!ok) return;
        }
        // More after the range: frames of another size, or more of them.
        if (reader_->more_input())
            left_over_ = raw_input_left_over("standard input", reader_->frames_read(), width_, height_).what();
    }

    FrameRange range_;
    const SlotFile &slots_;
    FramesInFlight &frames_;
    std::optional<RawFrameReader> reader_;
    int event_ = -1;
    std::thread thread_;
    int width_ = 0, height_ = 0;
    std::string left_over_;
};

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
            const int out = frames_.output_slot(next_start_);
            output_slot_[n] = out;
            // The input: a slot, none (the worker makes it), or where it
            // starts in the input file. A worker numbers the slots of its own
            // file from 0.
            const int first_own = dealing_.worker(next_start_) * static_cast<int>(kSlotsPerWorker);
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

// No more requests: each worker finishes and exits. After a failure the
// others may be in the middle of a frame nobody takes back: they are
// stopped. Returns the render's status.
int end_workers(std::vector<StreamWorker> &workers, int result) {
    for (StreamWorker &w : workers) {
        close_fd(w.requests);
        if (result != 0 && w.pid > 0 && !w.reaped) ::kill(w.pid, SIGTERM);
    }
    for (StreamWorker &w : workers) {
        reap(w);
        close_fd(w.answers);
        if (result == 0 && w.pid > 0 && !(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0)) result = 1;
    }
    return result;
}

}  // namespace

int run_stream_render(const StreamPlan &plan, RenderConsole &console, const std::function<bool()> &stop,
                      bool &stopped) {
    stopped = false;
    // A worker that is gone shows as an error on its pipe, not as SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    SlotFile slots;
    if (!make_slots(plan, slots, console)) return 1;
    std::vector<StreamWorker> workers(static_cast<std::size_t>(plan.jobs));
    int result = start_workers(plan, slots, plan.input_file ? 0 : -1, workers, console);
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
        result = end_workers(workers, result);
    }
    for (StreamWorker &w : workers) close_fd(w.messages);
    return result;
}

StreamSlots::StreamSlots(int worker, std::size_t frame_bytes) : frame_bytes_(frame_bytes) {
    struct stat st {};
    if (worker < 0 || ::fstat(kStreamSlotsFd, &st) != 0)
        throw std::runtime_error("stream worker: no shared frame memory on descriptor " +
                                 std::to_string(kStreamSlotsFd) + " (this option is for hud itself)");
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (frame_bytes_ == 0 || size < kSlotsPerWorker * frame_bytes_)
        throw std::runtime_error("stream worker " + std::to_string(worker) + ": the shared frame memory has " +
                                 std::to_string(st.st_size) + " bytes, too few for its frames of " +
                                 std::to_string(frame_bytes_) + " bytes");
    slots_ = static_cast<int>(size / frame_bytes_);
    map_bytes_ = static_cast<std::size_t>(slots_) * frame_bytes_;
    void *map = ::mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, kStreamSlotsFd, 0);
    if (map == MAP_FAILED) throw std::runtime_error(errno_text("stream worker: cannot map the shared frame memory"));
    base_ = static_cast<uint8_t *>(map);
}

void StreamSlots::release() {
    (void)::fallocate(kStreamSlotsFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0,
                      static_cast<off_t>(map_bytes_));
}

StreamSlots::~StreamSlots() {
    if (base_) ::munmap(base_, map_bytes_);
}

bool StreamSlots::next_request(Request &request) {
    char buf[64];
    for (;;) {
        const std::size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            const std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            // "N IN OUT": the frame, its input slot (-1: none, @B: at byte B of
            // the input file) and its output slot.
            std::istringstream in(line);
            Request r;
            std::string input, rest;
            bool ok = static_cast<bool>(in >> r.frame >> input >> r.output) && !(in >> rest);
            try {
                if (ok && input[0] == '@') r.offset = std::stoll(input.substr(1));
                else if (ok) r.input = std::stoi(input);
            } catch (const std::exception &) {
                ok = false;
            }
            if (!ok || r.input < -1 || r.input >= slots_ || r.output < 0 || r.output >= slots_)
                throw std::runtime_error("stream worker: bad request '" + line + "'");
            request = r;
            return true;
        }
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(errno_text("stream worker: cannot read its requests"));
        if (n == 0) return false;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

void StreamSlots::answer(int frame) { (void)write_all(1, std::to_string(frame) + "\n"); }

}  // namespace standin
