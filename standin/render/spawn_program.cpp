// A program started in a child that shares this process's memory until its
// exec (clone with CLONE_VM and CLONE_VFORK): fork would copy the page
// tables of everything this process holds, some 25 ms for a handful of
// workers from a process with a video's codecs open.
#include "standin/render/spawn_program.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

extern char **environ;

namespace standin {

namespace {

// The child runs on this process's memory while it waits: it may change
// nothing of it, so it calls the kernel directly (no library call that keeps
// state, no sanitizer's interceptor, whose books are this process's).
#define CHILD_CODE __attribute__((no_sanitize_address, no_sanitize_thread, no_sanitize_undefined))

// The kernel's sigaction with the handler first, wide enough for every
// layout (the restorer's place is left zero, which also reads as an empty
// mask where there is none).
struct KernelSigaction {
    void *handler = nullptr;
    unsigned long flags = 0;
    void *restorer = nullptr;
    unsigned long mask[2] = {0, 0};
};
constexpr long kKernelSigsetBytes = 8;

struct ChildPlan {
    char *const *argv;
    char *const *envp;
    const DescriptorMove *moves;
    std::size_t move_count;
    bool ignore_interrupts;
    pid_t parent;
    const sigset_t *mask;           // the calling thread's own
    const char *exec_failed;        // the line said when the exec fails
    std::size_t exec_failed_length;
};

CHILD_CODE void set_action(int sig, void *handler) {
    KernelSigaction action;
    action.handler = handler;
    ::syscall(SYS_rt_sigaction, sig, &action, nullptr, kKernelSigsetBytes);
}

CHILD_CODE [[noreturn]] void child_exit(int status) {
    ::syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

CHILD_CODE int child_main(void *arg) {
    const ChildPlan &plan = *static_cast<const ChildPlan *>(arg);
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (::syscall(SYS_getppid) != plan.parent) child_exit(1);
    // Every signal still blocked: a handler of this process's must not run
    // here, so each handled signal takes its default action before the mask
    // is taken back (exec would reset them only afterwards).
    for (int sig = 1; sig < 65; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        KernelSigaction old;
        if (::syscall(SYS_rt_sigaction, sig, nullptr, &old, kKernelSigsetBytes) != 0) continue;
        if (old.handler != reinterpret_cast<void *>(SIG_DFL) && old.handler != reinterpret_cast<void *>(SIG_IGN))
            set_action(sig, reinterpret_cast<void *>(SIG_DFL));
    }
    set_action(SIGINT, reinterpret_cast<void *>(plan.ignore_interrupts ? SIG_IGN : SIG_DFL));
    set_action(SIGTERM, reinterpret_cast<void *>(SIG_DFL));
    set_action(SIGPIPE, reinterpret_cast<void *>(SIG_DFL));
    for (std::size_t i = 0; i < plan.move_count; ++i) {
        const DescriptorMove &m = plan.moves[i];
        if (m.from == m.to) ::syscall(SYS_fcntl, m.to, F_SETFD, 0);
        else ::syscall(SYS_dup3, m.from, m.to, 0);
    }
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, plan.mask, nullptr, kKernelSigsetBytes);
    ::syscall(SYS_execve, plan.argv[0], plan.argv, plan.envp);
    ::syscall(SYS_write, 2, plan.exec_failed, plan.exec_failed_length);
    child_exit(1);
}

}  // namespace

pid_t spawn_program(char *const argv[], const std::vector<DescriptorMove> &moves, bool ignore_interrupts) {
    // The child's stack: it needs little before its exec.
    constexpr std::size_t kStackBytes = 64 * 1024;
    void *stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    const std::string exec_failed = std::string("hud: cannot start ") + argv[0] + "\n";
    sigset_t all, own;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &own);
    const ChildPlan plan{argv, environ, moves.data(), moves.size(), ignore_interrupts, ::getpid(), &own,
                         exec_failed.c_str(), exec_failed.size()};
#if defined(__SANITIZE_THREAD__)
    // The thread checker takes a clone for a fork and marks this process's
    // books, which the child shares, as a forked child's: its builds fork
    // (the child's steps are the same).
    const pid_t pid = ::fork();
    if (pid == 0) child_main(const_cast<ChildPlan *>(&plan));
#else
    char *top = static_cast<char *>(stack) + kStackBytes;
    const pid_t pid = ::clone(child_main, top, CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildPlan *>(&plan));
#endif
    const int clone_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &own, nullptr);
    ::munmap(stack, kStackBytes);
    if (pid < 0) errno = clone_errno;
    return pid;
}

}  // namespace standin
