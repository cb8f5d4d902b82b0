// Parallel rendering with worker processes. The module keeps its frame state
// in module-level variables, so each worker is a process of its own that
// loads the module itself: a `hud render` of one chunk of the frames. A
// worker first processes the scene's frames before its chunk at 1x1 pixels
// (what `--frames` does anyway), so every frame's blinker state is what a
// sequential render gives and the frames come out byte for byte the same.
#ifndef STANDIN_PARALLEL_RENDER_H
#define STANDIN_PARALLEL_RENDER_H

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "standin/render/console.h"
#include "standin/render/spawn_program.h"

namespace standin {

struct FrameChunk {
    int first = 0;
    int last = 0;
    long count() const { return static_cast<long>(last) - first + 1; }
};

// Splits [first, last] into at most `jobs` contiguous chunks whose sizes
// differ by at most one frame, in order; never an empty chunk.
std::vector<FrameChunk> split_frames(int first, int last, int jobs);

struct Worker {
    FrameChunk frames;
    std::vector<std::string> argv;      // argv[0]: the program to run
};

// Runs every worker at once and waits for all of them. A worker writes one
// line to its standard output for each frame done (that drives the progress
// bar), and its messages to standard error, which are passed on to the console each line
// once (workers meeting the same problem say it once, also when they name
// their own frames in it: worker_messages.h). A worker that fails
// does not stop the others: their frames are good. `stop` is asked about ten
// times a second; when it returns true every worker is told to stop
// (SIGTERM) and their further messages are dropped. Workers die with this
// process (parent-death signal). A worker ended by a signal is named with the
// frame it held and the frames missing. Returns 0 when every worker succeeded, else
// the exit status of the failed worker earliest in the frames (1 for one
// ended by a signal, which is named), and 1 when the workers were stopped.
int run_workers(const std::vector<Worker> &workers, RenderConsole &console, const std::function<bool()> &stop);

// The running executable, for starting workers.
std::string self_executable();

// What a worker runs when it is forked without exec: the program's own
// command line entry, given the worker's argv. Set by the program (hud's
// main) before any worker starts; a worker started so shares what this
// process has loaded instead of loading it again. Null: every worker is
// started by exec.
using WorkerEntry = int (*)(int argc, char **argv);
void set_worker_entry(WorkerEntry entry);

// In a child after fork: SIGTERM and SIGPIPE to their default action, SIGINT
// too or, with `ignore_interrupts`, ignored, then argv[0] executed with argv
// whatever the worker entry: for programs other than a worker (a
// scheduler's client).
// Only async-signal-safe calls. Never returns: when exec fails it says so on
// standard error and exits with status 1.
[[noreturn]] void exec_program(char *const argv[], bool ignore_interrupts);

// Starts a worker child with `moves` put in place and argv as its command
// line. Without a worker entry, argv[0] is executed (spawn_program.h, no
// page tables copied). With one, the child is forked: it dies with its
// parent (SIGTERM), SIGTERM and SIGPIPE take their default action, SIGINT
// too or, with `ignore_interrupts`, is ignored, and the worker entry runs
// with argv and its status ends the child (with _exit, so that nothing of
// the parent's is torn down in it). A render forks its workers before it
// starts threads of its own, and a process that has opened the image
// library (whose OpenImageIO keeps threads and locks a child cannot rely
// on) clears the entry so that its workers are executed anew. The worker
// dies with the calling thread. Returns its pid, or -1 with errno set.
pid_t start_worker_process(char *const argv[], const std::vector<DescriptorMove> &moves, bool ignore_interrupts);

// In a child after fork, first of all: asks for SIGTERM when the parent
// `parent` dies, and exits with status 1 if it died already.
void die_with_parent(pid_t parent);

}  // namespace standin

#endif
