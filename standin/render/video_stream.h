// The HUD pass of a video render dealt out to stream workers
// (stream_render.h), for footage whose frames lie one to a scene frame: the
// stream render's reading thread decodes each frame and converts it to RGBA
// straight into its worker's slot of the shared memory; as the stamped
// frames come back in order, the changed pixels are written back into the
// decoded frames from the slots (the input slot still holds what the worker
// was given) and a thread of its own encodes them. Nothing goes through a
// pipe; memory is bounded by the frames in flight (one a worker: its input
// and output slots and its decoded picture) and the few waiting for the
// encoder.
#ifndef STANDIN_VIDEO_STREAM_H
#define STANDIN_VIDEO_STREAM_H

#include <functional>
#include <vector>

#include "standin/render/console.h"
#include "standin/render/stream_render.h"
#include "standin/render/video_render.h"

namespace standin {

// Runs the render of `job` (a video input into a video output) with the
// stream plan's workers; `times` are the input's frame times, one a frame of
// plan.range. The plan's width and height are the video's; its worker_argv
// makes workers that read raw frames and write raw frames. Throws
// hudvideo::VideoFailure when the output cannot be written.
VideoRenderResult run_video_through_workers(const VideoJob &job, StreamPlan plan, const std::vector<double> &times,
                                            RenderConsole &console);

// Whether the frame times fall one to a frame, frame after frame, from
// `first` at `fps` (so the workers' frame numbers are the frames' own).
bool one_frame_each(const std::vector<double> &times, double fps);

}  // namespace standin

#endif
