/*
 * Starts programs with fork and exec and gathers their exit status and output. The run functions
 * open the files, hand them to start_program, close their own copies once the child has them,
 * wait, and then read the output back. The limited run adds a deadline and a process group, so
 * that workers left behind can be found and killed. A status keeps its default when the program
 * could not be started or was ended by a signal.
 */
#include "support/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/paths.h"
#include "support/tempdir.h"

namespace hudtest {

// Returns the child's pid, which the caller must wait for, or -1 when fork fails. A failure after
// the fork shows only as exit status 127.
int start_program(const std::vector<std::string> &argv_given, const StartOptions &how) {
    std::vector<std::string> argv_s = argv_given;
    std::vector<char *> argv;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This process's environment with the additions, made before the fork.
    std::vector<std::string> env_s = how.env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=' so that one name cannot match the start of a longer one:
        // "HOME=/a" gives "HOME=", and an added "HOME=/b" replaces it while "HOMEX=/b" does not.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string &added : how.env) replaced = replaced || added.rfind(name, 0) == 0;
        if (!replaced) env_s.push_back(entry);
    }
    std::vector<char *> envp;
    for (auto &e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    // In a process with threads the child may make only async-signal-safe calls until exec, so the
    // argument and environment arrays must be complete by now.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (how.own_group) ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) ::_exit(127);
        ::dup2(how.in < 0 ? null : how.in, 0);
        ::dup2(how.out < 0 ? null : how.out, 1);
        ::dup2(how.err < 0 ? null : how.err, 2);
        // open returns 0, 1 or 2 if that stream was closed in this process, and closing it then
        // would undo the setup above.
        if (null > 2) ::close(null);
        // This follows the dup2 calls, so that listing 0, 1 or 2 really leaves the program without
        // that stream.
        for (int fd : how.closed) ::close(fd);
        if (how.memory_limit > 0) {
            const rlimit limit{how.memory_limit, how.memory_limit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
        }
        if (!how.folder.empty() && ::chdir(how.folder.c_str()) != 0) ::_exit(127);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // On both sides, so that the group is there before either goes on (here
    // it fails harmlessly once the child has started hud).
    if (pid > 0 && how.own_group) ::setpgid(pid, pid);
    return pid;
}

int start_hud(const std::vector<std::string> &args, const StartOptions &how) {
    std::vector<std::string> argv{hud_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return start_program(argv, how);
}

RunResult run_program(const std::vector<std::string> &argv, const std::string &folder, const std::string &input,
                      const std::vector<std::string> &env) {
    TempDir io;
    const std::string out = io.file("out"), err = io.file("err");
    RunResult r;
    StartOptions how;
    how.folder = folder;
    how.env = env;
    how.in = input.empty() ? -1 : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    how.out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    how.err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // In the child -1 would quietly become /dev/null, so a file that failed to open prevents the
    // start.
    const pid_t pid = (input.empty() || how.in >= 0) && how.out >= 0 && how.err >= 0 ? start_program(argv, how) : -1;
    for (int fd : {how.in, how.out, how.err})
        if (fd >= 0) ::close(fd);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = TempDir::read(out);
    r.err = TempDir::read(err);
    return r;
}

RunResult run_hud(const std::vector<std::string> &args, const std::string &folder, const std::string &input) {
    std::vector<std::string> argv{hud_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, folder, input);
}

namespace {

// A process as /proc/PID/stat gives it.
struct ProcessEntry {
    int pid = 0;
    char state = '?';
    long ppid = 0;
    long pgrp = 0;
};

// Every process there is, from /proc.
std::vector<ProcessEntry> processes() {
    std::vector<ProcessEntry> all;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold spaces and parentheses itself.
        const auto close = line.rfind(')');
        // In "12 (a) b) S 1 12" the last ')' ends the name, and two characters on stands the state
        // S. A process that ended meanwhile leaves an empty line and is skipped.
        if (close == std::string::npos || close + 2 > line.size()) continue;
        std::istringstream rest(line.substr(close + 2));
        ProcessEntry p;
        p.pid = std::stoi(name);
        if (rest >> p.state >> p.ppid >> p.pgrp) all.push_back(p);
    }
    return all;
}

// The running processes of a process group.
std::vector<int> running_in_group(int group) {
    // Zombies are left out: they run nothing and only wait to be collected.
    std::vector<int> members;
    for (const ProcessEntry &p : processes())
        if (p.pgrp == group && p.state != 'Z' && p.state != 'X') members.push_back(p.pid);
    return members;
}

}  // namespace

LimitedResult run_hud_limited(const LimitedRun &run) {
    TempDir io;
    const std::string out = io.file("out"), err = io.file("err");
    LimitedResult r;
    StartOptions how;
    how.folder = run.folder;
    how.env = run.env;
    how.own_group = true;
    how.closed = run.closed;
    how.memory_limit = run.memory_limit;
    how.in = run.input.empty() ? -1 : ::open(run.input.c_str(), O_RDONLY | O_CLOEXEC);
    // Through a pipe: a thread copies the file into it (hud may close it early).
    std::thread feeding;
    if (run.input_through_pipe && how.in >= 0) {
        int ends[2];
        // With SIGPIPE ignored, a write to a pipe hud has closed returns an error and ends the
        // copying instead of killing the tests. The setting covers the whole process and stays
        // after this run. If pipe2 fails, hud reads the file directly.
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            ::signal(SIGPIPE, SIG_IGN);
            const int file = how.in;
            how.in = ends[0];
            feeding = std::thread([file, to = ends[1]] {
                char buf[65536];
                ssize_t n;
                while ((n = ::read(file, buf, sizeof buf)) > 0)
                    if (::write(to, buf, static_cast<std::size_t>(n)) != n) break;
                ::close(file);
                ::close(to);
            });
        }
    }
    how.out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    how.err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = (run.input.empty() || how.in >= 0) && how.out >= 0 && how.err >= 0 ? start_hud(run.args, how) : -1;
    // Closing the pipe's read end here matters: while this process held it, the feeding thread
    // could block for good in write after hud had gone, and the join would hang.
    for (int fd : {how.in, how.out, how.err})
        if (fd >= 0) ::close(fd);
    // Destroying a thread that is still joinable terminates the process, so this joins it on every
    // way out, the early return and an exception from while_running included.
    struct Joined {
        std::thread &t;
        ~Joined() {
            if (t.joinable()) t.join();
        }
    } joined{feeding};
    if (pid <= 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.seconds);
    // The deadline is already running, so time spent in this callback counts against run.seconds.
    if (run.while_running) run.while_running(pid);
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) break;
        // Checked after waitpid, so a hud that has finished is not reported as timed out, however
        // late it is noticed.
        if (std::chrono::steady_clock::now() > deadline) {
            r.timed_out = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    // Its workers get a signal when it ends; give them time to act on it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // hud's pid is also its group's id, which still finds the workers after hud itself has been
    // collected. Those left after the wait stay listed in left_behind although they are killed
    // next.
    while (!(r.left_behind = running_in_group(pid)).empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!r.left_behind.empty()) ::kill(-pid, SIGKILL);
    r.out = TempDir::read(out);
    r.err = TempDir::read(err);
    return r;
}

int run_shell(const std::string &command, std::string *err) {
    // With pipefail a failure early in a pipeline counts: "false | cat" gives 1, not cat's 0.
    const RunResult r = run_program({"/bin/bash", "-c", "set -o pipefail; " + command});
    if (err) *err = r.err;
    return r.status;
}

// Unlike running_in_group, this includes zombies.
std::vector<int> children_of(int parent) {
    std::vector<int> kids;
    for (const ProcessEntry &p : processes())
        if (p.ppid == parent) kids.push_back(p.pid);
    return kids;
}

}  // namespace hudtest
