#include "standin/render/parallel_render.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "standin/render/worker_messages.h"

namespace standin {

std::vector<FrameChunk> split_frames(int first, int last, int jobs) {
    std::vector<FrameChunk> chunks;
    const long total = static_cast<long>(last) - first + 1;
    if (total <= 0) return chunks;
    const long n = std::max(1L, std::min<long>(jobs, total));
    long start = first;
    for (long i = 0; i < n; ++i) {
        const long size = total / n + (i < total % n ? 1 : 0);
        chunks.push_back({static_cast<int>(start), static_cast<int>(start + size - 1)});
        start += size;
    }
    return chunks;
}

std::string self_executable() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("hud") : exe.string();
}

void die_with_parent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
}

namespace {

WorkerEntry worker_entry = nullptr;

void close_on_exec_descriptors() {
    std::vector<int> marked;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent *e = ::readdir(dir)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] == '.' || fd == own) continue;
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC)) marked.push_back(fd);
        }
        ::closedir(dir);
    }
    for (int fd : marked) ::close(fd);
}

}  // namespace

// The thread checker cannot follow a child that starts threads after the
// fork of a process with threads (the image library's idle pool): its
// builds start every worker by exec, which gives the same frames.
#if defined(__SANITIZE_THREAD__)
constexpr bool kForkedWorkers = false;
#else
constexpr bool kForkedWorkers = true;
#endif

void set_worker_entry(WorkerEntry entry) { worker_entry = kForkedWorkers ? entry : nullptr; }

namespace {

// The parent's own signal handling must not carry over into a child.
void default_signals(bool ignore_interrupts) {
    ::signal(SIGINT, ignore_interrupts ? SIG_IGN : SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
}

// The forked worker's last steps, its descriptors in place: the worker
// entry run with argv, its status the child's.
[[noreturn]] void run_worker_entry(char *const argv[], bool ignore_interrupts) {
    default_signals(ignore_interrupts);
    // What exec would close: the descriptors marked close-on-exec, such as
    // the parent's ends of the other workers' pipes, whose ends would
    // otherwise never be seen.
    close_on_exec_descriptors();
    int argc = 0;
    while (argv[argc]) ++argc;
    const int status = worker_entry(argc, const_cast<char **>(argv));
    std::cout.flush();
    std::cerr.flush();
    ::_exit(status);
}

}  // namespace

pid_t start_worker_process(char *const argv[], const std::vector<DescriptorMove> &moves, bool ignore_interrupts) {
    if (!worker_entry) return spawn_program(argv, moves, ignore_interrupts);
    const pid_t parent = ::getpid();
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here on.
    die_with_parent(parent);
    for (const DescriptorMove &m : moves) {
        if (m.from == m.to) ::fcntl(m.to, F_SETFD, 0);
        else ::dup2(m.from, m.to);
    }
    run_worker_entry(argv, ignore_interrupts);
}

void exec_program(char *const argv[], bool ignore_interrupts) {
    default_signals(ignore_interrupts);
    ::execv(argv[0], argv);
    const char msg[] = "hud: cannot start ";
    (void)!::write(2, msg, sizeof msg - 1);
    (void)!::write(2, argv[0], std::strlen(argv[0]));
    (void)!::write(2, "\n", 1);
    ::_exit(1);
}

namespace {

struct Running {
    const Worker *spec = nullptr;
    pid_t pid = -1;
    int out = -1;           // its standard output: a line per frame
    int err = -1;           // its standard error
    std::string err_line;   // an unfinished line of its messages
    long frames_done = 0;   // lines on its standard output
    bool exited = false;
    int status = 0;
    // The frame it was rendering, or was about to: the first it has not written.
    long frame_held() const { return spec->frames.first + frames_done; }
};

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Starts one worker with its standard output and error on pipes. Throws
// std::runtime_error when the process cannot be made.
void start(Running &r) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(e));
    }
    // Everything the child needs is made before it starts. Standard input
    // stays with the parent: workers never read it.
    std::vector<char *> argv;
    for (const std::string &a : r.spec->argv) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<DescriptorMove> moves{{out[1], 1}, {err[1], 2}};
    if (devnull >= 0) moves.push_back({devnull, 0});
    const pid_t pid = start_worker_process(argv.data(), moves, false);
    const int e = errno;
    if (devnull >= 0) ::close(devnull);
    if (pid < 0) {
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        throw std::runtime_error(std::string("cannot start a worker process: ") + std::strerror(e));
    }
    ::close(out[1]);
    ::close(err[1]);
    r.pid = pid;
    r.out = out[0];
    r.err = err[0];
}

std::string chunk_text(long first, long last) { return std::to_string(first) + "-" + std::to_string(last); }
std::string chunk_text(const FrameChunk &c) { return chunk_text(c.first, c.last); }

// The workers of one render, their messages and the render's status.
class WorkerSet {
public:
    WorkerSet(const std::vector<Worker> &workers, RenderConsole &console)
        : running_(workers.size()), console_(console) {
        for (std::size_t i = 0; i < workers.size(); ++i) running_[i].spec = &workers[i];
    }

    // Starts every worker; after a failure to start one, the rest are not
    // started and those started are told to stop.
    void start_all() {
        for (Running &r : running_) {
            try {
                start(r);
            } catch (const std::exception &e) {
                console_.say(std::string("hud: ") + e.what() + " for frames " + chunk_text(r.spec->frames));
                result_ = 1;
                stop_all();
                return;
            }
        }
    }

    // Passes the workers' lines on until every stream is closed, reaping
    // each worker whose streams are; `stop` is asked between. False when the
    // workers can no longer be watched.
    void watch(const std::function<bool()> &stop) {
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<std::pair<Running *, bool>> who;     // worker, is its error stream
            for (Running &r : running_) {
                if (r.out >= 0) {
                    fds.push_back({r.out, POLLIN, 0});
                    who.push_back({&r, false});
                }
                if (r.err >= 0) {
                    fds.push_back({r.err, POLLIN, 0});
                    who.push_back({&r, true});
                }
            }
            if (fds.empty()) return;
            const int n = ::poll(fds.data(), fds.size(), 100);
            if (n < 0 && errno != EINTR) {
                console_.say(std::string("hud: cannot watch the worker processes: ") + std::strerror(errno));
                result_ = result_ ? result_ : 1;
                stop_all();
                return;
            }
            if (!stopping_ && stop && stop()) stop_all();
            for (std::size_t i = 0; n > 0 && i < fds.size(); ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) take(*who[i].first, who[i].second);
            }
            reap_finished();
        }
    }

    // Waits for every worker still running (its streams may have closed
    // while it runs) and returns the render's status.
    int finish() {
        for (Running &r : running_) {
            if (r.pid <= 0 || r.exited) continue;
            const int status = wait_for(r);
            if (!stopping_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result_ = result_ ? result_ : 1;
        }
        // Workers told to stop may all have ended cleanly; the render is still incomplete.
        if (stopping_ && result_ == 0) result_ = 1;
        return result_;
    }

private:
    void stop_all() {
        if (stopping_) return;
        stopping_ = true;
        for (Running &r : running_)
            if (r.pid > 0 && !r.exited) ::kill(r.pid, SIGTERM);
    }

    void say(const std::string &line, const Running &from) {
        if (stopping_) return;   // workers told to stop only say that they stopped
        if (!said_.first_time(line, static_cast<std::size_t>(&from - running_.data()))) return;
        console_.say(line);
    }

    // Reads what one of a worker's streams has: frame lines or messages.
    void take(Running &r, bool is_err) {
        char buf[4096];
        int &fd = is_err ? r.err : r.out;
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) return;
        if (got <= 0) {
            if (is_err && !r.err_line.empty()) {
                say(r.err_line, r);
                r.err_line.clear();
            }
            close_fd(fd);
            return;
        }
        if (!is_err) {
            for (ssize_t k = 0; k < got; ++k)
                if (buf[k] == '\n') {
                    ++r.frames_done;
                    console_.frame_done();
                }
            return;
        }
        r.err_line.append(buf, static_cast<std::size_t>(got));
        std::size_t nl;
        while ((nl = r.err_line.find('\n')) != std::string::npos) {
            say(r.err_line.substr(0, nl), r);
            r.err_line.erase(0, nl + 1);
        }
    }

    int wait_for(Running &r) {
        int status = 0;
        while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.exited = true;
        r.status = status;
        return status;
    }

    // Reaps workers whose streams are closed. A failed worker does not stop
    // the others: their frames are good, and a render that stops at one
    // chunk's failure would leave holes before it. The status is that of the
    // failure earliest in the frames.
    void reap_finished() {
        for (Running &r : running_) {
            if (r.pid <= 0 || r.exited || r.out >= 0 || r.err >= 0) continue;
            const int status = wait_for(r);
            const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (ok || stopping_) continue;
            const int status_here = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            if (!WIFEXITED(status) && r.frame_held() > r.spec->frames.last) {
                // Every frame of its chunk was written: only its ending failed.
                console_.say("hud: the worker process for frames " + chunk_text(r.spec->frames) +
                             " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                             strsignal(WTERMSIG(status)) + ") after it had written all its frames");
            } else if (!WIFEXITED(status)) {
                const std::string missing = chunk_text(r.frame_held(), r.spec->frames.last);
                console_.say("hud: the worker process for frames " + chunk_text(r.spec->frames) +
                             " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                             strsignal(WTERMSIG(status)) + ") while it rendered frame " +
                             std::to_string(r.frame_held()) + "; frames " + missing +
                             " are missing, render them again with --frames " + missing);
            }
            if (!failed_ || r.spec->frames.first < failed_->spec->frames.first) {
                failed_ = &r;
                result_ = status_here;
            }
        }
    }

    std::vector<Running> running_;
    RenderConsole &console_;
    WorkerMessages said_;
    bool stopping_ = false;
    int result_ = 0;
    const Running *failed_ = nullptr;
};

}  // namespace

int run_workers(const std::vector<Worker> &workers, RenderConsole &console, const std::function<bool()> &stop) {
    WorkerSet set(workers, console);
    set.start_all();
    set.watch(stop);
    return set.finish();
}

}  // namespace standin
