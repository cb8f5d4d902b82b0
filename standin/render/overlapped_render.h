// One process's render with its input and output beside the frame pass: a
// thread reads the next frames while the pass runs on the calling thread,
// and another writes the frames done. The module keeps its frame state in
// module-level variables, so its pass never leaves the calling thread; only
// the host's reading and writing move. A few frames go round between the
// three (read, passed, written, read again): their memory is reused, and a
// frame is handed from one to the next, never copied.
#ifndef STANDIN_OVERLAPPED_RENDER_H
#define STANDIN_OVERLAPPED_RENDER_H

#include <functional>

#include "standin/host/frame.h"
#include "standin/render/render.h"

namespace standin {

struct FrameStages {
    // Reads frame n into `into`, whose memory is reused when it has the
    // size. On the reading thread, frames in rising order.
    std::function<void(int n, Frame &into)> read;
    // Wakes a `read` that waits for input that may never come; after it,
    // `read` may throw anything: nothing it reads is used.
    std::function<void()> cancel_read;
    // The frame pass, on the calling thread, frames in rising order.
    std::function<void(int n, const Frame &in, Frame &out)> pass;
    // Writes frame n, on the writing thread, frames in rising order.
    std::function<void(int n, const Frame &out)> write;
    // Told after frame n is written, on the writing thread.
    std::function<void(int n)> written;
    // Asked on the calling thread before each frame's pass, once the frame
    // is read: true starts no more frames.
    std::function<bool()> stop;
};

// Reads, passes and writes the frames of `range`, with up to `depth` frames
// read ahead and `depth` waiting to be written. Returns true when every frame
// was written, false when `stop` ended the render early (the frames passed by
// then are written). When a stage fails, the frames before the failed one
// are written, none after it, and its exception is thrown (of several, the
// one of the earliest frame).
bool run_overlapped(FrameRange range, const FrameStages &stages, int depth = 2);

}  // namespace standin

#endif
