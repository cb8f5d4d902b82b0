// `hud render` with a video file as background or as output (or both): the
// options that only videos take, and the render itself.
#ifndef STANDIN_VIDEO_COMMAND_H
#define STANDIN_VIDEO_COMMAND_H

#include <ostream>
#include <string>

#include "standin/cli/render_command.h"
#include "standin/cli/render_plan.h"
#include "standin/cli/render_request.h"
#include "standin/scene/scene.h"

namespace standin {

// Whether -o names a video file (video_library.h's is_video_name).
bool is_video_output(const RenderOptions &options);

// Whether the render reads or writes a video file, or is given an option
// that only such a render takes (--from, --to, --codec, --codec-options,
// --keep-partial: run_video_command then says it is not one).
bool is_video_render(const RenderOptions &options, const Scene &scene);

// "[[H:]M:]S[.frac]" in seconds. Throws UsageError naming the option.
double parse_video_time(const std::string &option, const std::string &text);

// Renders the plan's scene (the command line's changes made) over its range,
// at the video's rate when the scene gives none. Returns the exit status: 2
// when a file, codec or option cannot be used (nothing written), 1 for a
// failure while rendering, frames that could not be decoded or an
// interrupted render, 0 when every frame went out.
int run_video_command(const RenderRequest &request, RenderPlan &plan, std::ostream &err);

}  // namespace standin

#endif
