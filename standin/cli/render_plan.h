// What a render will do, made from its request: the scene loaded with the
// command line's changes, the frames, where they come from and go (the
// output's format checked), and the number of worker processes.
#ifndef STANDIN_CLI_RENDER_PLAN_H
#define STANDIN_CLI_RENDER_PLAN_H

#include <optional>
#include <utility>

#include "standin/cli/render_request.h"
#include "standin/frames/pattern.h"
#include "standin/render/render.h"
#include "standin/render/worker_count.h"
#include "standin/scene/scene.h"

namespace standin {

struct RenderPlan {
    Scene scene;                            // with --size, --background, --hud-only and --outline
    FrameRange range;
    std::optional<FramePattern> pattern;    // image files out; none: raw frames on standard output
    bool frames_in = false;                 // raw frames on standard input
    bool frames_out = false;                // raw frames on standard output

    long frames() const { return static_cast<long>(range.last) - range.first + 1; }
    bool through_pipes() const { return frames_in || frames_out; }
    bool image_files() const { return pattern || scene.background.kind == Background::Images; }
    bool needs_image_library() const;
};

// Loads the scene and checks the frames and the output against it. Throws
// UsageError, ValueError (an output format that writes no such files) or
// SceneError.
RenderPlan plan_render(const RenderRequest &request);

// The checks of a render that this process starts itself: background
// images that are no regular files, and the standard streams that -o - and
// --background - need (closed, or a terminal). Throws UsageError.
void check_render_inputs(const RenderRequest &request, const RenderPlan &plan);

// The warning, once for a render, that its background images of more than
// 8 bits go through 8 bits into its output files (narrowed_background, for
// the first frame's); empty when they do not, or the render has none.
std::string narrowed_background_warning(const RenderPlan &plan);

// The worker processes of an image render, and the frame size when they
// need it (workers through pipes).
struct RenderWorkers {
    WorkerChoice choice;
    std::pair<int, int> size;
};

// --jobs exactly (at most one per frame), or, without it, what the machine
// and the render's size make best (worker_count.h). A worker, or a program
// that is not hud, renders alone. May read the first background image for
// the frame size: throws RenderError when it cannot.
RenderWorkers choose_render_workers(const RenderRequest &request, const RenderPlan &plan);

// The frame size of a render: the scene's, or that of its background images.
// Throws RenderError.
std::pair<int, int> frame_size(const Scene &scene, int first_frame);

}  // namespace standin

#endif
