// The video library's one exported function: the table of hud_video.h.
#include "standin/frames/video/hud_video.h"
#include "standin/frames/video/video_input.h"

extern "C" {
#include <libavutil/log.h>
}

namespace hudvideo {
std::unique_ptr<Output> open_video_output(const OutputOptions &options, Input *input);
}

namespace {

std::unique_ptr<hudvideo::Input> open_input(const std::string &path, const hudvideo::InputOptions &options) {
    return std::make_unique<hudvideo::VideoInput>(path, options);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const hudvideo::Api *hud_video_entry() {
    // FFmpeg's own messages would interleave with the progress bar; hud says
    // what failed itself.
    av_log_set_level(AV_LOG_QUIET);
    static const hudvideo::Api api{hudvideo::kAbi, open_input, hudvideo::open_video_output};
    return &api;
}
