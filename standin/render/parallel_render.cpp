#include "standin/render/parallel_render.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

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

void exec_worker(char *const argv[], bool ignore_interrupts) {
    // The parent's own signal handling must not carry over.
    ::signal(SIGINT, ignore_interrupts ? SIG_IGN : SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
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
    bool exited = false;
    int status = 0;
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
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls.
    std::vector<char *> argv;
    for (const std::string &a : r.spec->argv) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        throw std::runtime_error(std::string("cannot start a worker process: ") + std::strerror(e));
    }
    if (pid == 0) {
        die_with_parent(parent);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Standard input stays with the parent: workers never read it.
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        exec_worker(argv.data(), false);
    }
    ::close(out[1]);
    ::close(err[1]);
    r.pid = pid;
    r.out = out[0];
    r.err = err[0];
}

std::string chunk_text(const FrameChunk &c) { return std::to_string(c.first) + "-" + std::to_string(c.last); }

}  // namespace

int run_workers(const std::vector<Worker> &workers, Progress &progress, std::ostream &err,
                const std::function<bool()> &stop) {
    std::vector<Running> running(workers.size());
    std::set<std::string> said;
    bool stopping = false;
    int result = 0;
    const Running *failed = nullptr;

    auto stop_all = [&] {
        if (stopping) return;
        stopping = true;
        for (Running &r : running)
            if (r.pid > 0 && !r.exited) ::kill(r.pid, SIGTERM);
    };
    auto say = [&](const std::string &line) {
        if (stopping) return;   // workers told to stop only say that they stopped
        if (!said.insert(line).second) return;
        progress.clear();
        err << line << "\n";
        err.flush();
    };

    for (std::size_t i = 0; i < workers.size(); ++i) {
        running[i].spec = &workers[i];
        try {
            start(running[i]);
        } catch (const std::exception &e) {
            err << "hud: " << e.what() << " for frames " << chunk_text(workers[i].frames) << "\n";
            result = 1;
            stop_all();
            break;
        }
    }

    char buf[4096];
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::pair<Running *, bool>> who;     // worker, is its error stream
        for (Running &r : running) {
            if (r.out >= 0) {
                fds.push_back({r.out, POLLIN, 0});
                who.push_back({&r, false});
            }
            if (r.err >= 0) {
                fds.push_back({r.err, POLLIN, 0});
                who.push_back({&r, true});
            }
        }
        if (fds.empty()) break;
        const int n = ::poll(fds.data(), fds.size(), 100);
        if (n < 0 && errno != EINTR) {
            err << "hud: cannot watch the worker processes: " << std::strerror(errno) << "\n";
            result = result ? result : 1;
            stop_all();
            break;
        }
        if (!stopping && stop && stop()) stop_all();
        for (std::size_t i = 0; n > 0 && i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Running &r = *who[i].first;
            int &fd = who[i].second ? r.err : r.out;
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                if (who[i].second && !r.err_line.empty()) {
                    say(r.err_line);
                    r.err_line.clear();
                }
                close_fd(fd);
                continue;
            }
            if (!who[i].second) {
                for (ssize_t k = 0; k < got; ++k)
                    if (buf[k] == '\n') progress.frame_done();
            } else {
                r.err_line.append(buf, static_cast<std::size_t>(got));
                std::size_t nl;
                while ((nl = r.err_line.find('\n')) != std::string::npos) {
                    say(r.err_line.substr(0, nl));
                    r.err_line.erase(0, nl + 1);
                }
            }
        }
        // Reap workers whose streams are closed; the first failure stops the rest.
        for (Running &r : running) {
            if (r.pid <= 0 || r.exited || r.out >= 0 || r.err >= 0) continue;
            int status = 0;
            while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
            }
            r.exited = true;
            r.status = status;
            const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (ok || stopping) continue;
            // The other workers go on: their frames are good, and a render
            // that stops at one chunk's failure would leave holes before it.
            // The status is that of the failure earliest in the frames.
            const int status_here = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            if (!WIFEXITED(status)) {
                progress.clear();
                err << "hud: the worker process for frames " << chunk_text(r.spec->frames)
                    << " was ended by signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status))
                    << "); its frames are incomplete, render them again with --frames "
                    << chunk_text(r.spec->frames) << "\n";
            }
            if (!failed || r.spec->frames.first < failed->spec->frames.first) {
                failed = &r;
                result = status_here;
            }
        }
    }
    // Streams may have closed while a process still runs (it closed them
    // itself): wait for every one.
    for (Running &r : running) {
        if (r.pid > 0 && !r.exited) {
            int status = 0;
            while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
            }
            r.exited = true;
            if (!stopping && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result = result ? result : 1;
        }
    }
    // Workers told to stop may all have ended cleanly; the render is still incomplete.
    if (stopping && result == 0) result = 1;
    return result;
}

}  // namespace standin
