// The worker processes of a render through pipes: start, answers, the end.
#include "standin/render/stream_workers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "standin/render/parallel_render.h"
#include "standin/render/stream_render.h"
#include "standin/render/stream_slots.h"

namespace standin {

std::string errno_text(const std::string &what) { return what + ": " + std::strerror(errno); }

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

namespace {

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
    std::vector<DescriptorMove> moves{{in[0], 0}, {out[1], 1}, {err[1], 2}, {slots, kStreamSlotsFd}};
    if (input >= 0) moves.push_back({input, kStreamInputFd});
    const pid_t pid = start_worker_process(argv.data(), moves, true);
    if (pid < 0) {
        const std::string why = errno_text("cannot start a worker process");
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], slots, input})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error(why);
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

}  // namespace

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

}  // namespace standin
