// Which frames each task of a farm renders: the range cut into chunks of N
// frames, or, when resuming, only the frames still missing, in runs that stay
// inside those chunks.
#ifndef STANDIN_FARM_CHUNK_PLAN_H
#define STANDIN_FARM_CHUNK_PLAN_H

#include <functional>
#include <string>
#include <vector>

#include "standin/frames/pattern.h"
#include "standin/render/render.h"

namespace standin {

// The frames of a range, counted without overflow.
long frame_count(FrameRange range);

// The number of chunks of `chunk` frames (at least 1) that cover the range,
// and chunk k of them (0-based; the last one may be shorter). The chunks are
// counted and made on demand, so a plan of billions of chunks takes no memory.
long chunk_count(FrameRange range, int chunk);
FrameRange chunk_at(FrameRange range, int chunk, long k);

// The range in chunks of `chunk` frames (the last one may be shorter), in order.
std::vector<FrameRange> chunks_of(FrameRange range, int chunk);

// For each chunk of `chunks_of(range, chunk)`, every run of consecutive
// frames for which `exists` is false, in order: what is left to render.
// The visiting form hands each run over as it is found and stops when
// `visit` returns false; it keeps nothing.
void for_each_missing_run(FrameRange range, int chunk, const std::function<bool(int)> &exists,
                          const std::function<bool(FrameRange)> &visit);
std::vector<FrameRange> missing_runs(FrameRange range, int chunk, const std::function<bool(int)> &exists);

// The chunk size when none is given: enough chunks for every task slot of
// the farm (`slots`: tasks that can run at once) to get one, but at least
// kMinimumChunk frames a task (or the whole range when it is shorter), since
// each task loads the module and catches up on the frames before its chunk.
constexpr int kMinimumChunk = 10;
int default_chunk(long frames, long slots);

// True when a frame's final name is a file: a render writes every frame
// under a temporary name and renames it into place, so a frame there is whole.
bool frame_exists(const FramePattern &pattern, int frame);

// "A-B", as `hud render --frames` takes it.
std::string range_text(FrameRange range);

}  // namespace standin

#endif
