// A render from a video file or into one (or both): each decoded frame seen
// by the filters as 8-bit RGBA, the scene frame chosen by the frame's time,
// and the pixels the pass changed written back into the frame's own samples
// before it is encoded; decoding, the pass and encoding overlap on three
// threads (overlapped_render.h), the codecs on threads of their own.
#ifndef STANDIN_VIDEO_RENDER_H
#define STANDIN_VIDEO_RENDER_H

#include <functional>

#include "standin/frames/video/hud_video.h"
#include "standin/render/outline_layers.h"
#include "standin/render/render.h"
#include "standin/scene/background.h"

namespace standin {

struct VideoJob {
    Renderer *renderer = nullptr;
    OutlineLayers *outlines = nullptr;      // --outline: drawn after each pass
    // Where the frames come from: a video file, or `background` over `range`
    // (the scene's background, or raw frames).
    hudvideo::Input *input = nullptr;
    std::function<void(int frame, Frame &into)> background;
    FrameRange range;
    // The scene frame of a frame at time t seconds from the video's first
    // frame: first_frame + round(t x fps).
    int first_frame = 0;
    double fps = 30;
    // Where the frames go: a video file, or image files.
    hudvideo::Output *output = nullptr;
    FrameSink *sink = nullptr;
    std::function<bool()> stop;             // asked before each frame
    std::function<void()> frame_done;       // after each frame written
};

struct VideoRenderResult {
    bool stopped = false;       // `stop` ended the render early
    long long frames = 0;       // frames written
    bool failed = false;        // a failure already said (the workers')
    long long unplaced = 0;     // decoded frames at a time no packet had, left out
};

// Runs the render. The frames before the first are prerolled. Throws
// RenderError (a module's error, a missing background image) or
// hudvideo::VideoFailure (the output cannot be written); the frames before
// the failed one are written.
VideoRenderResult run_video_render(const VideoJob &job);

// The scene frame of a time: first + round(t x fps), halves away from zero.
int scene_frame_at(double seconds, double fps, int first_frame);

}  // namespace standin

#endif
