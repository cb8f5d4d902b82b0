// The frames of a planned image render rendered: in this process on the
// overlapped threads, as a stream worker serving its parent, or by worker
// processes (chunks, or frames dealt out through pipes). Each returns the
// exit status after saying any failure on the console.
#ifndef STANDIN_CLI_RENDER_STEPS_H
#define STANDIN_CLI_RENDER_STEPS_H

#include <optional>
#include <string>

#include "standin/cli/render_plan.h"
#include "standin/cli/render_request.h"
#include "standin/frames/output_temps.h"
#include "standin/render/console.h"
#include "standin/render/outline_layers.h"
#include "standin/render/render.h"

namespace standin {

// Whether Ctrl-C or SIGTERM came, and what is said then.
bool interrupted();
std::string interrupted_message();

// Every frame in this process: the frames before the range at 1x1, then
// each frame read, passed and written, the reading and writing on threads
// of their own beside the pass (overlapped_render.h). `temps` are removed
// again when the render is interrupted.
int render_here(const RenderRequest &request, const RenderPlan &plan, Renderer &renderer, OutlineLayers *outlines,
                RenderConsole &console, std::optional<OutputTemporaries> &temps);

// Worker K of a render through pipes: renders the frames the parent asks
// for, in rising order, each after the frames it skipped at 1x1, from the
// shared input slot (or the scene's background) into the shared output slot
// (or an image file).
int serve_stream(const RenderRequest &request, const RenderPlan &plan, Renderer &renderer, OutlineLayers *outlines,
                 RenderConsole &console);

// Workers are forked without exec and share what this process has loaded,
// unless it has opened the image library (to check the output format or to
// read the first background image): such workers start anew by exec.
void start_workers_anew_after_image_library();

// Deals the frames out to worker processes in turn through shared memory
// (stream_render.h).
int render_through_stream_workers(const RenderRequest &request, const RenderPlan &plan, const RenderWorkers &workers,
                                  RenderConsole &console, std::optional<OutputTemporaries> &temps);

// Splits the frames into contiguous chunks, each rendered by a worker
// process of its own (parallel_render.h).
int render_with_chunk_workers(const RenderRequest &request, const RenderPlan &plan, const RenderWorkers &workers,
                              RenderConsole &console, std::optional<OutputTemporaries> &temps);

}  // namespace standin

#endif
