// The worker processes of a render through pipes: started with their pipes
// and their frame slots, their answers taken, their ends said and waited for.
#ifndef STANDIN_STREAM_WORKERS_H
#define STANDIN_STREAM_WORKERS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "standin/render/console.h"
#include "standin/render/render.h"

namespace standin {

struct StreamPlan;
struct SlotFile;

// `what`, a colon and the text of errno.
std::string errno_text(const std::string &what);

// Closes `fd` when it is open, and marks it closed (-1).
void close_fd(int &fd);

struct StreamWorker {
    pid_t pid = -1;
    int requests = -1;      // its standard input: frame numbers to do
    int answers = -1;       // its standard output: frame numbers done
    int messages = -1;      // its standard error
    std::string pending;    // answer bytes not yet taken as a line
    int frame = -1;         // the frame it renders, -1 when it waits for one
    bool reaped = false;
    int status = 0;
};

// What reading a worker's answers brought.
enum class Answer { Done, NotYet, Failed };

// Takes the answer line of `frame` from what the worker sent, reading once
// when no whole line is there yet (the caller knows that a read does not
// wait). Failed when the worker closed its answers (it failed or was killed)
// or answered something else.
Answer take_answer(StreamWorker &w, int frame);

// Waits for the worker's end (once), keeping its status.
void reap(StreamWorker &w);

// What to say of a worker that stopped answering at `frame`: nothing when it
// exited with a failure (it said why itself), else how it ended.
std::string worker_end(StreamWorker &w, int frame, const FrameRange &range);

// Starts every worker, before this process has a thread besides its own (a
// worker may be forked without exec). Returns 0, or 1 when one could not be
// started (the rest are not).
int start_workers(const StreamPlan &plan, const SlotFile &slots, int input_fd, std::vector<StreamWorker> &workers,
                  RenderConsole &console);

// No more requests: each worker finishes and exits. After a failure the
// others may be in the middle of a frame nobody takes back: they are
// stopped. Returns the render's status.
int end_workers(std::vector<StreamWorker> &workers, int result);

}  // namespace standin

#endif
