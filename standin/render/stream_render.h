// Parallel rendering of frames that pass through pipes in order: raw frames
// read from standard input (--background -), raw frames written to standard
// output (-o -), or both, with --jobs N above 1.
//
// The module keeps its frame state in module-level variables, so each job is
// a worker process of its own (`hud render ... --stream-worker K`) that loads
// the module itself. Frame n goes to worker (n - first) mod N, so every worker
// sees its frames in rising order and, before each, processes the frames it
// skipped at 1x1 pixels (as --frames does): every frame's blinker state is
// what a sequential render gives, and the frames come out byte for byte the
// same as with --jobs 1.
//
// The frames themselves never go through a pipe between the processes: the
// parent makes a shared memory file of three frame slots for each worker. It
// reads standard input into free slots on a thread of its own, up to two
// frames a worker ahead of those written; a worker's pass reads its frame's
// input slot and writes an output slot directly, with no copy on either
// side, and the parent writes the output slots to standard output in order.
// A worker gets "N IN OUT\n" on its standard input for each frame to do
// (frame N, its input in slot IN, -1 when it makes its own from the scene's
// background, @B when it takes it itself from byte B of an input that is a
// regular file, on kStreamInputFd, mapped where it lies rather than copied;
// its output to slot OUT) and answers "N\n" on its standard output when the
// frame is done (or written, when it writes image files itself); its
// messages go to the parent's error pipe. End of its standard
// input ends the worker.
//
// Frames are handed out in order as soon as their input is read and their
// worker is free; answers are taken from every worker as they come, so a
// worker slower for a frame holds back the others only once the frames in
// flight are used up. A failure stops the render after the frames before it
// are out, as a sequential render would.
#ifndef STANDIN_STREAM_RENDER_H
#define STANDIN_STREAM_RENDER_H

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "standin/frames/raw_pipe.h"
#include "standin/render/console.h"
#include "standin/render/render.h"
#include "standin/render/stream_slots.h"

namespace standin {

// The file descriptor on which a stream worker finds the input file, when
// the workers read their frames from it themselves.
inline constexpr int kStreamInputFd = 4;

struct StreamPlan {
    FrameRange range;
    int jobs = 2;
    int width = 0;              // the frame size: every input and output frame
    int height = 0;
    bool frames_in = false;     // raw frames come from standard input
    bool frames_out = false;    // raw frames go to standard output
    // Standard input is a regular file: where the frames start in it and
    // how many bytes follow. The workers then read their frames themselves.
    struct InputFile {
        std::size_t start = 0;
        std::size_t bytes = 0;
    };
    std::optional<InputFile> input_file;
    // argv of worker k (argv[0] the program), given k.
    std::function<std::vector<std::string>(int)> worker_argv;
    // Told once every worker is started, before the first frame is read: a
    // caller that feeds standard input from threads of its own starts them
    // here, so that no thread of theirs is at work while a worker is forked.
    std::function<void()> workers_started;
    // In place of raw frames on standard input and output (frames_in and
    // frames_out false): fill_input makes frame n's input in the memory given
    // (a frame's bytes), on the reading thread, frames in order; it throws
    // std::exception for a frame it cannot make, which ends the render as a
    // frame that cannot be read does. take_output is given each frame done,
    // in order, with the input its worker was given beside its output (a
    // frame's input then stays until it is taken, and a worker's next frame
    // waits for an output slot until its frame before is taken); false ends
    // the render (the caller says why).
    std::function<void(long frame, uint8_t *into)> fill_input;
    std::function<bool(long frame, const uint8_t *input, const uint8_t *output)> take_output;
    // The frames each worker has in flight, from its read to its write: 2
    // keeps its next frame's input read while it renders one; 1 holds half
    // the frames, and the worker waits for its frame to be written before
    // its next one is read.
    int frames_ahead = 2;
    // Every slot is used from the first frames on: their memory is faulted
    // in beside the workers' start, a worker's slots on a thread of their
    // own, instead of page by page in the first frame each slot takes
    // (some 40 ms a 2160p frame, on the reading thread).
    bool prefault_slots = false;
};

// The frame slots each worker of `plan` has in the shared memory: one for
// the input of each frame in flight, and one for the output of the frame
// being rendered.
std::size_t slots_per_worker(const StreamPlan &plan);

// Runs a render through N stream workers. Messages go to the console (a line
// that several workers print is printed once). `stop` is asked between frames:
// when it returns true no further frame is started, the frames under way are
// finished and written. Returns 0 on success, 1 when a frame could not be
// read, rendered or written, or the render was stopped.
int run_stream_render(const StreamPlan &plan, RenderConsole &console, const std::function<bool()> &stop,
                      bool &stopped);

}  // namespace standin

#endif
