/*
 * Runs a program without a shell and collects its output, its errors and how it ended. run_program
 * resolves the name with find_program, forks with one pipe for each stream, and reads both in a
 * poll loop until they close or the limit passes. Then it reaps the child. ProgramResult::failure
 * turns the outcome into one line, checking first for a program that never started, then for a
 * timeout, then for the exit status.
 */
#include "standin/farm/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "standin/render/parallel_render.h"

namespace standin {

std::string ProgramResult::failure() const {
    if (!started) return problem;
    if (timed_out) return "it gave no answer in time";
    std::string last;
    // Trailing line breaks and spaces are skipped first, so that "a\nbad option\n" gives "bad
    // option" and not an empty line.
    std::size_t end = err.find_last_not_of("\n ");
    if (end != std::string::npos) {
        const std::size_t begin = err.rfind('\n', end);
        last = err.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin == std::string::npos ? 0 : begin + 1));
    }
    const std::string how = status < 0 ? "it was killed" : "exit status " + std::to_string(status);
    return last.empty() ? how : last + " (" + how + ")";
}

std::string find_program(const std::string &name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    // The <= lets an empty entry after a final colon be looked at too: an empty entry in PATH
    // means the current folder.
    while (pos <= dirs.size()) {
        std::size_t colon = dirs.find(':', pos);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string dir = colon == pos ? "." : dirs.substr(pos, colon - pos);
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        pos = colon + 1;
    }
    return "";
}

namespace {

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads what is there on fd into `into`; closes fd at its end.
void drain(int &fd, std::string &into) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read of 0 bytes is the end of the stream. An interrupted read or one with nothing there
    // yet leaves fd open for the next round; other errors close it, so the caller's loop can end.
    if (n > 0) into.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) close_fd(fd);
}

}  // namespace

ProgramResult run_program(const std::vector<std::string> &argv, std::chrono::milliseconds limit) {
    ProgramResult r;
    if (argv.empty()) {
        r.problem = "no program given";
        return r;
    }
    const std::string program = find_program(argv[0]);
    if (program.empty()) {
        r.problem = argv[0] + " is not on the PATH";
        return r;
    }
    int out[2], err[2];
    // O_CLOEXEC closes the pipe's own descriptors when the child executes the program; the copies
    // dup2 makes on 1 and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        r.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        return r;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        r.problem = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    std::vector<char *> args;
    // The pointers refer to the strings of argv and to program, which must outlive the exec;
    // nothing is copied.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args[0] = const_cast<char *>(program.c_str());
    args.push_back(nullptr);
    // Taken before the fork, since getpid() in the child would give the child's own id.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        r.problem = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        return r;
    }
    if (pid == 0) {
        die_with_parent(parent);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        exec_program(args.data(), false);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends had to be closed first: while it held them, the reads would never
    // come to an end of file.
    r.started = true;
    int fds[2] = {out[0], err[0]};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Both pipes are watched together, so that a child filling one is not blocked while the parent
    // waits on the other.
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p[2];
        nfds_t n = 0;
        for (int fd : fds)
            if (fd >= 0) p[n++] = {fd, POLLIN, 0};
        // A wait lasts at most a second, which also keeps the value within int for a long limit.
        // After an interrupted poll the revents are still 0, so nothing is read and the deadline
        // is checked again.
        if (::poll(p, n, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < n; ++i) {
            // A hang-up must lead to a read as well, as that read finds the end and closes the
            // descriptor.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // A reference into fds, so that closing it in drain sets the entry to -1 and ends its
            // part of the loop.
            int &fd = p[i].fd == fds[0] ? fds[0] : fds[1];
            drain(fd, &fd == &fds[0] ? r.out : r.err);
        }
    }
    close_fd(fds[0]);
    close_fd(fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves status as it was initialised, and so does a timeout.
    if (!r.timed_out && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

}  // namespace standin
