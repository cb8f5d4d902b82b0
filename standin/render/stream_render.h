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

namespace standin {

// The file descriptor on which a stream worker finds the shared frame slots.
inline constexpr int kStreamSlotsFd = 3;
// The file descriptor on which a stream worker finds the input file, when
// the workers read their frames from it themselves.
inline constexpr int kStreamInputFd = 4;
// Frame slots in the shared memory for each worker: enough for the frames in
// flight (two a worker, see stream_render.cpp).
inline constexpr std::size_t kSlotsPerWorker = 3;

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
};

// Runs a render through N stream workers. Messages go to the console (a line
// that several workers print is printed once). `stop` is asked between frames:
// when it returns true no further frame is started, the frames under way are
// finished and written. Returns 0 on success, 1 when a frame could not be
// read, rendered or written, or the render was stopped.
int run_stream_render(const StreamPlan &plan, RenderConsole &console, const std::function<bool()> &stop,
                      bool &stopped);

// A worker's own frame slots as it sees them: mapped from kStreamSlotsFd,
// numbered from 0 (worker K's slots; the parent numbers every worker's).
// Throws std::runtime_error when the file is missing or too small.
class StreamSlots {
public:
    StreamSlots(int worker, std::size_t frame_bytes);
    ~StreamSlots();
    StreamSlots(const StreamSlots &) = delete;
    StreamSlots &operator=(const StreamSlots &) = delete;

    // Gives the memory of the slots back to the system. The parent ends a
    // worker's requests once it has written the worker's last frame, so the
    // slots hold nothing then; freed by each worker at its end, side by
    // side, the pages no longer wait to be freed one worker after another
    // when the parent closes the files after the last frame (some 20 ms at
    // 1080p and 15 workers).
    void release();

    const uint8_t *slot(int k) const { return base_ + static_cast<std::size_t>(k) * frame_bytes_; }
    uint8_t *slot(int k) { return base_ + static_cast<std::size_t>(k) * frame_bytes_; }

    // One frame to do: its number, the slot of its input (-1 when the
    // worker makes its own, from the scene's background, or reads it from
    // the input file at `offset`) and the slot its output goes to.
    struct Request {
        int frame = 0;
        int input = -1;
        long long offset = -1;  // >= 0: the input is at this byte of the input file
        int output = 0;
    };
    // The next request, frames in rising order; false at the end of the
    // requests (standard input closed). Throws std::runtime_error for a
    // request that is not a frame and two slots of the memory.
    bool next_request(Request &request);
    // Tells the parent the frame is done.
    static void answer(int frame);

private:
    uint8_t *base_ = nullptr;
    std::size_t map_bytes_ = 0;
    std::size_t frame_bytes_;
    int slots_ = 0;
    std::string pending_;
};

}  // namespace standin

#endif
