// A program started without copying this process: its descriptors, signal
// actions and mask as a forked child's would be, its death with the thread
// that started it, and a failed exec said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "standin/render/spawn_program.h"

namespace {

using standin::DescriptorMove;
using standin::spawn_program;

// Waits at most `seconds` for `pid`; kills it past that. Its wait status,
// or -1 when it had to be killed.
int wait_bounded(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// A pipe whose read end stays here; both ends close on exec.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : ends)
            if (fd >= 0) ::close(fd);
    }
    std::string take_output() {
        ::close(ends[1]);
        ends[1] = -1;
        return read_all(ends[0]);
    }
};

// Runs `args` with the moves given, standard output on `out`: what it wrote
// and its wait status.
std::pair<std::string, int> run(std::vector<std::string> args, std::vector<DescriptorMove> moves, Pipe &out,
                                bool ignore_interrupts = false) {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    moves.insert(moves.begin(), {out.ends[1], 1});
    const pid_t pid = spawn_program(argv.data(), moves, ignore_interrupts);
    EXPECT_GT(pid, 0);
    std::string text = out.take_output();
    return {text, wait_bounded(pid, 20)};
}

// The mask of the signal's bit in a /proc/PID/status field such as SigIgn.
bool status_bit(const std::string &status, const std::string &field, int sig) {
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) != 0) continue;
        const unsigned long long mask = std::strtoull(line.c_str() + field.size() + 1, nullptr, 16);
        return (mask >> (sig - 1)) & 1;
    }
    ADD_FAILURE() << "no " << field << " in " << status;
    return false;
}

TEST(SpawnProgram, DescriptorsAreMovedInPlaceAndKeptAcrossExec) {
    Pipe out;
    int from_file[2];
    ASSERT_EQ(::pipe2(from_file, O_CLOEXEC), 0);
    ASSERT_EQ(::write(from_file[1], "slots", 5), 5);
    ::close(from_file[1]);
    // A close-on-exec descriptor given as itself stays open; one moved to 3
    // is there; one not given is closed by the exec.
    const int same = ::fcntl(from_file[0], F_DUPFD_CLOEXEC, 20);
    Pipe unrelated;
    const auto [text, status] =
        run({"/bin/sh", "-c", "cat <&3; echo; [ -e /proc/self/fd/" + std::to_string(same) + " ] && echo kept; [ -e /proc/self/fd/" +
                      std::to_string(unrelated.ends[0]) + " ] || echo closed"},
                  {{from_file[0], 3}, {same, same}}, out);
    ::close(from_file[0]);
    ::close(same);
    EXPECT_EQ(text, "slots\nkept\nclosed\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

void on_signal(int) {}

TEST(SpawnProgram, SignalsAreAsAForkedChildsAfterExecWithInterruptsAsAsked) {
    // Handled here: SIGUSR1 (default in the child), SIGTERM; ignored here:
    // SIGUSR2 (stays ignored), SIGPIPE (default in the child); blocked here:
    // SIGHUP (stays blocked).
    struct sigaction handled {};
    handled.sa_handler = on_signal;
    struct sigaction old_usr1, old_usr2, old_pipe, old_term;
    ::sigaction(SIGUSR1, &handled, &old_usr1);
    ::sigaction(SIGTERM, &handled, &old_term);
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR2, &ignored, &old_usr2);
    ::sigaction(SIGPIPE, &ignored, &old_pipe);
    sigset_t hup, before;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &hup, &before);
    for (const bool ignore_interrupts : {false, true}) {
        SCOPED_TRACE(ignore_interrupts ? "interrupts ignored" : "interrupts default");
        Pipe out;
        const auto [status_text, status] = run({"/bin/cat", "/proc/self/status"}, {}, out, ignore_interrupts);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(status_bit(status_text, "SigIgn", SIGINT), ignore_interrupts);
        EXPECT_TRUE(status_bit(status_text, "SigIgn", SIGUSR2));
        for (int sig : {SIGUSR1, SIGTERM, SIGPIPE}) {
            EXPECT_FALSE(status_bit(status_text, "SigIgn", sig)) << sig;
            EXPECT_FALSE(status_bit(status_text, "SigCgt", sig)) << sig;
        }
        EXPECT_TRUE(status_bit(status_text, "SigBlk", SIGHUP));
        EXPECT_FALSE(status_bit(status_text, "SigBlk", SIGUSR1));
    }
    // This thread's own mask is back as it was.
    sigset_t now;
    ::pthread_sigmask(SIG_SETMASK, &before, &now);
    EXPECT_TRUE(sigismember(&now, SIGHUP));
    EXPECT_FALSE(sigismember(&now, SIGUSR1));
    ::sigaction(SIGUSR1, &old_usr1, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
    ::sigaction(SIGUSR2, &old_usr2, nullptr);
    ::sigaction(SIGPIPE, &old_pipe, nullptr);
}

TEST(SpawnProgram, TheChildDiesWithTheThreadThatStartedIt) {
#if defined(__SANITIZE_THREAD__)
    // The thread checker's builds fork instead, through its runtime, and
    // there the signal was not seen when the starting thread ended.
    GTEST_SKIP() << "not under the thread checker";
#endif
    pid_t pid = -1;
    std::thread starter([&] {
        std::string sleep = "/bin/sleep", seconds = "30";
        char *argv[] = {sleep.data(), seconds.data(), nullptr};
        pid = spawn_program(argv, {}, true);
    });
    starter.join();
    ASSERT_GT(pid, 0);
    const int status = wait_bounded(pid, 10);
    ASSERT_NE(status, -1) << "the child outlived the thread that started it";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(SpawnProgram, AProgramThatCannotBeStartedIsNamedAndExitsOne) {
    Pipe err;
    std::string missing = "/nonexistent/worker";
    char *argv[] = {missing.data(), nullptr};
    const pid_t pid = spawn_program(argv, {{err.ends[1], 2}}, false);
    ASSERT_GT(pid, 0);
    const std::string said = err.take_output();
    const int status = wait_bounded(pid, 10);
    EXPECT_EQ(said, "hud: cannot start /nonexistent/worker\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
