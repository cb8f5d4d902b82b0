// A program started in a child that shares this process's memory until its
// exec, so that no page tables are copied however much this process holds.
#ifndef STANDIN_SPAWN_PROGRAM_H
#define STANDIN_SPAWN_PROGRAM_H

#include <sys/types.h>

#include <vector>

namespace standin {

// A descriptor of this process the child gets as `to` (kept across exec).
// `from` may equal `to`: the descriptor then only loses close-on-exec.
struct DescriptorMove {
    int from;
    int to;
};

// Starts argv[0] with argv and this process's environment. Before the exec
// the child, in this order: asks for SIGTERM when the calling thread ends
// (and exits with status 1 if this process is gone already), puts every
// handled signal back to its default action (SIGTERM and SIGPIPE too; SIGINT
// as well or, with `ignore_interrupts`, ignored), moves the descriptors in
// order, and takes back the calling thread's signal mask. This thread waits
// until the child has called exec or exited. Returns the child's pid, or -1
// with errno set when no child could be made. When the exec fails the child
// says "hud: cannot start PROGRAM" on its standard error and exits with
// status 1.
pid_t spawn_program(char *const argv[], const std::vector<DescriptorMove> &moves, bool ignore_interrupts);

}  // namespace standin

#endif
