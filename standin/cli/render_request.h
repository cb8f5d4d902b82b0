// `hud render`'s options read and checked once, before any file is read:
// every value parsed into its type, every mistake in them said as a UsageError.
#ifndef STANDIN_CLI_RENDER_REQUEST_H
#define STANDIN_CLI_RENDER_REQUEST_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/cli/cli_values.h"
#include "standin/cli/render_command.h"
#include "standin/frames/pattern.h"
#include "standin/render/render.h"
#include "standin/scene/scene.h"

namespace standin {

// "A-B" or "A" (frames may be negative: "-5--1"). Throws UsageError.
FrameRange parse_frame_range(const std::string &text);

// A video render's worker: its frames and the scene's rate, "FIRST-LAST@FPS".
struct VideoSpan {
    int first = 0;
    int last = 0;
    double fps = 0;
};

// What the options ask for, each value in its type. The options stay as
// given: the messages quote them, and workers are started with them.
struct RenderRequest {
    RenderOptions options;
    std::string scene_name;                 // the scene file, or the built-in demo's name
    std::string module_path;                // --module, else default_module_path()
    std::optional<std::pair<int, int>> size;            // --size
    std::optional<Outline> outline;                     // --outline: every filter outlined
    std::optional<BackgroundChoice> background;         // --background
    std::optional<FrameRange> frames;                   // --frames; none: the scene's range
    std::optional<FramePattern> pattern;                // -o; none for -o -
    bool frames_in = false;                 // --background -: raw frames on standard input
    bool frames_out = false;                // -o -: raw frames on standard output
    bool video_output = false;              // -o names a video file
    std::optional<double> from, to;         // --from, --to in seconds
    std::optional<VideoSpan> video_span;    // --video-span (a video render's worker)

    // This process renders part of a render for a parent: a chunk, or the
    // frames dealt to it through pipes.
    bool is_worker() const { return options.worker || options.stream_worker >= 0; }
};

// Throws UsageError.
RenderRequest read_render_request(const RenderOptions &options);

// The options that a render of part of the frames (a worker's, a farm
// task's) passes on as they were given: --size, --background, --hud-only,
// --outline, --quiet, --colorspace, --compression.
std::vector<std::string> passed_on_options(const RenderOptions &options);

}  // namespace standin

#endif
