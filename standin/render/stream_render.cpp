#include "standin/render/stream_render.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "standin/frames/write_all.h"
#include "standin/render/parallel_render.h"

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
void start_worker(StreamWorker &w, const std::vector<std::string> &args, int slots_fd) {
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
    if (slots < 0) {
        const std::string why = errno_text("cannot pass the shared frame memory on");
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        throw std::runtime_error(why);
    }
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const std::string why = errno_text("cannot start a worker process");
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        ::close(slots);
        throw std::runtime_error(why);
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        die_with_parent(parent);
        move_fd(in[0], 0);
        move_fd(out[1], 1);
        move_fd(err[1], 2);
        move_fd(slots, kStreamSlotsFd);
        exec_worker(argv.data(), true);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(slots);
    w.pid = pid;
    w.requests = in[1];
    w.answers = out[0];
    w.messages = err[0];
}

// Waits for the answer line of `frame`. False when the worker closed its
// answers (it failed or was killed) or answered something else.
bool await_answer(StreamWorker &w, int frame) {
    char buf[64];
    for (;;) {
        const std::size_t nl = w.pending.find('\n');
        if (nl != std::string::npos) {
            const std::string line = w.pending.substr(0, nl);
            w.pending.erase(0, nl + 1);
            return line == std::to_string(frame);
        }
        const ssize_t n = ::read(w.answers, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        w.pending.append(buf, static_cast<std::size_t>(n));
    }
}

// True when reading `fd` would not wait.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return n != 0;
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

// The shared memory file of the slots, unmapped and closed when it goes.
struct SlotFile {
    int fd = -1;
    uint8_t *base = nullptr;
    std::size_t bytes = 0;
    ~SlotFile() {
        if (base) ::munmap(base, bytes);
        close_fd(fd);
    }
};

}  // namespace

int run_stream_render(const StreamPlan &plan, Progress &progress, std::ostream &err,
                      const std::function<bool()> &stop, bool &stopped) {
    stopped = false;
    // A worker that is gone shows as an error on its pipe, not as SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const std::size_t frame_bytes = static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(plan.height) * 4;
    const int jobs = plan.jobs;
    std::mutex console;
    auto say = [&](const std::string &line) {
        std::lock_guard<std::mutex> lock(console);
        progress.clear();
        err << line << "\n";
        err.flush();
    };

    SlotFile slots;
    slots.bytes = 2 * static_cast<std::size_t>(jobs) * frame_bytes;
    slots.fd = ::memfd_create("hud-frames", MFD_CLOEXEC);
    if (slots.fd < 0 || ::ftruncate(slots.fd, static_cast<off_t>(slots.bytes)) != 0) {
        say("hud: " + errno_text("cannot make the shared frame memory of " + std::to_string(slots.bytes) + " bytes") +
            "; use fewer --jobs");
        return 1;
    }
    void *map = ::mmap(nullptr, slots.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, slots.fd, 0);
    if (map == MAP_FAILED) {
        say("hud: " + errno_text("cannot map the shared frame memory of " + std::to_string(slots.bytes) + " bytes") +
            "; use fewer --jobs");
        return 1;
    }
    slots.base = static_cast<uint8_t *>(map);
    auto input_slot = [&](int k) { return slots.base + 2 * static_cast<std::size_t>(k) * frame_bytes; };
    auto output_slot = [&](int k) { return slots.base + (2 * static_cast<std::size_t>(k) + 1) * frame_bytes; };

    std::vector<StreamWorker> workers(static_cast<std::size_t>(jobs));
    int result = 0;
    for (int k = 0; k < jobs && result == 0; ++k) {
        try {
            start_worker(workers[k], plan.worker_argv(k), slots.fd);
        } catch (const std::exception &e) {
            say(std::string("hud: ") + e.what());
            result = 1;
        }
    }
    // The workers' messages, read by a thread that prints each line once
    // (workers meeting the same problem say it once).
    std::thread messages([&] {
        std::vector<pollfd> fds;
        std::vector<std::string> partial;
        for (const StreamWorker &w : workers)
            if (w.messages >= 0) {
                fds.push_back({w.messages, POLLIN, 0});
                partial.emplace_back();
            }
        std::set<std::string> said;
        auto take = [&](const std::string &line) {
            if (said.insert(line).second) say(line);
        };
        char buf[4096];
        std::size_t open = fds.size();
        while (open > 0) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    if (!partial[i].empty()) take(partial[i]);
                    fds[i].fd = -1;
                    --open;
                    continue;
                }
                partial[i].append(buf, static_cast<std::size_t>(n));
                std::size_t nl;
                while ((nl = partial[i].find('\n')) != std::string::npos) {
                    take(partial[i].substr(0, nl));
                    partial[i].erase(0, nl + 1);
                }
            }
        }
    });

    std::optional<RawFrameReader> reader;
    std::optional<RawFrameWriter> writer;
    if (plan.frames_in) reader.emplace(0, plan.width, plan.height);
    if (plan.frames_out) writer.emplace(1);

    const FrameRange range = plan.range;
    // Frame n goes to worker (n - first) mod N, into that worker's slots.
    auto worker_index = [&](long frame) { return static_cast<int>((frame - range.first) % jobs); };
    long next_start = range.first;      // the next frame to hand out
    long next_done = range.first;       // the next frame to take back, in order
    bool starting = result == 0;
    bool input_failed = false;      // no more frames start; those under way still come out
    while (result == 0) {
        // Hand out frames while a worker is free, reading each input first.
        while (starting && next_start <= range.last && next_start - next_done < jobs) {
            if (stop && stop()) {
                stopped = true;
                starting = false;
                break;
            }
            // While frames are under way, a frame that has not begun to
            // arrive is not waited for: the frames done go out first.
            if (reader && next_start > next_done && !readable(0)) break;
            const int n = static_cast<int>(next_start);
            const int k = worker_index(n);
            StreamWorker &w = workers[k];
            try {
                if (reader) reader->read_required_into(input_slot(k), n);
            } catch (const RawPipeError &e) {
                // The frames before this one are still finished and written.
                say(std::string("hud: ") + e.what());
                input_failed = true;
                starting = false;
                break;
            }
            if (!write_all(w.requests, std::to_string(n) + "\n")) {
                const std::string why = worker_end(w, n, range);
                if (!why.empty()) say(why);
                result = 1;
                starting = false;
                break;
            }
            ++next_start;
        }
        if (next_done == next_start) break;     // nothing under way
        const int n = static_cast<int>(next_done);
        const int k = worker_index(n);
        StreamWorker &w = workers[k];
        if (!await_answer(w, n)) {
            const std::string why = worker_end(w, n, range);
            if (!why.empty()) say(why);
            result = 1;
            break;
        }
        if (writer) {
            try {
                writer->write_bytes(output_slot(k), frame_bytes, n);
            } catch (const RawPipeError &e) {
                say(std::string("hud: ") + e.what());
                result = 1;
                break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(console);
            progress.frame_done();
        }
        ++next_done;
        if (next_done > range.last) break;
    }
    // No more requests: each worker finishes and exits. After a failure the
    // others may be in the middle of a frame nobody takes back: stop them.
    for (StreamWorker &w : workers) {
        close_fd(w.requests);
        if (result != 0 && w.pid > 0 && !w.reaped) ::kill(w.pid, SIGTERM);
    }
    for (StreamWorker &w : workers) {
        reap(w);
        close_fd(w.answers);
        if (result == 0 && w.pid > 0 && !(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0)) result = 1;
    }
    messages.join();
    for (StreamWorker &w : workers) close_fd(w.messages);
    if ((stopped || input_failed) && result == 0) result = 1;
    return result;
}

StreamSlots::StreamSlots(int worker, std::size_t frame_bytes)
    : worker_(static_cast<std::size_t>(worker)), frame_bytes_(frame_bytes) {
    struct stat st {};
    if (worker < 0 || ::fstat(kStreamSlotsFd, &st) != 0)
        throw std::runtime_error("stream worker: no shared frame memory on descriptor " +
                                 std::to_string(kStreamSlotsFd) + " (this option is for hud itself)");
    const std::size_t need = (2 * worker_ + 2) * frame_bytes_;
    if (static_cast<std::size_t>(st.st_size) < need)
        throw std::runtime_error("stream worker " + std::to_string(worker) + ": the shared frame memory has " +
                                 std::to_string(st.st_size) + " bytes, " + std::to_string(need) + " are needed");
    map_bytes_ = need;
    void *map = ::mmap(nullptr, map_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, kStreamSlotsFd, 0);
    if (map == MAP_FAILED) throw std::runtime_error(errno_text("stream worker: cannot map the shared frame memory"));
    base_ = static_cast<uint8_t *>(map);
}

StreamSlots::~StreamSlots() {
    if (base_) ::munmap(base_, map_bytes_);
}

bool StreamSlots::next_request(int &frame) {
    char buf[64];
    for (;;) {
        const std::size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            const std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            std::size_t used = 0;
            try {
                frame = std::stoi(line, &used);
            } catch (const std::exception &) {
                used = std::string::npos;
            }
            if (used != line.size()) throw std::runtime_error("stream worker: bad request '" + line + "'");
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
