// The render pipeline: a scene's filters made from a loaded module, frames
// processed through them in order, and where the frames come from and go.
// The command line builds on these pieces; they know nothing of it.
#ifndef STANDIN_RENDER_H
#define STANDIN_RENDER_H

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/frames/pattern.h"
#include "standin/host/filter.h"
#include "standin/host/frame.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "standin/scene/background.h"
#include "standin/scene/scene.h"

namespace standin {

// A failure while rendering: a module error, a missing input, an unwritable output.
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where rendered frames go.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void write(int frame, const Frame &image) = 0;
};

// Image files named by a frame pattern, each written atomically; the folder
// is made when missing.
class PatternSink : public FrameSink {
public:
    explicit PatternSink(FramePattern pattern) : pattern_(std::move(pattern)) {}
    void write(int frame, const Frame &image) override;
    const FramePattern &pattern() const { return pattern_; }

    // A frame kept whole in `wide` when its background was read is written
    // back over the background's samples (write_wide_image) from now on.
    void write_back_wide(WideFrames *wide) { wide_ = wide; }

private:
    FramePattern pattern_;
    WideFrames *wide_ = nullptr;
};

// The frames of one render.
struct FrameRange {
    int first = 0;
    int last = 0;
    int count() const { return last - first + 1; }
};

// A scene's filters on a loaded module, applied frame by frame. The item
// queries of the services answer from the scene while the renderer lives.
class Renderer {
public:
    // Creates one instance per scene filter, in order (server class
    // "ImageFilterHandler"), and loads each filter's stored settings. Throws
    // SceneError for a server the module does not have, FilterError when a
    // filter cannot be made or loaded.
    Renderer(const Scene &scene, std::shared_ptr<Module> module, Services &services);
    ~Renderer();
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    const Scene &scene() const { return scene_; }
    std::vector<std::unique_ptr<Filter>> &filters() { return filters_; }

    // One frame through every filter in order into `output`, whose memory
    // is reused when it has the frame's size (between filters the frame goes
    // through two frames the renderer keeps). `output` must not be `input`.
    // Throws RenderError when a module reported an error during the frame.
    void process(const Frame &input, Frame &output, int frame);
    // The same between pixels held elsewhere, both of the frame's size and
    // apart: a frame in shared memory goes through without a copy.
    void process(PixelsIn input, PixelsOut output, int frame);
    // The same, returning a new frame.
    Frame process(const Frame &input, int frame);

    // Processes frames [from, to) at 1x1 pixels, so that the filters' frame
    // state (blinker phases) is what a render from `from` would leave.
    void preroll(int from, int to);

    // Renders a range: frames from the scene's first frame up to range.first
    // are prerolled, then each frame's background goes through the filters
    // to the sink. `done` is told after each frame written.
    void render(FrameRange range, BackgroundSource &background, FrameSink &sink,
                const std::function<void(int frame)> &done = {});

    // Called once for each item identifier that the module asked about and
    // the scene does not have.
    void on_unknown_item(std::function<void(LWItemID)> warn) { warn_ = std::move(warn); }

    // "HUD to Alpha" on in every filter, for a HUD-only layer. Call it after
    // the stored settings were loaded, which would reset it.
    void set_hud_to_alpha();

private:
    void check_after_frame(int frame, std::size_t messages_before);

    const Scene &scene_;
    std::shared_ptr<Module> module_;
    Services &services_;
    std::vector<std::unique_ptr<Filter>> filters_;
    std::function<void(LWItemID)> warn_;
    std::set<LWItemID> warned_;
    Frame between_[2];      // the outputs of all filters but the last, in turn
};

// The warning for an item identifier that the module asked about and the
// scene does not have (0: no item at all), without a "hud: " in front.
std::string unknown_item_warning(LWItemID id, const std::string &scene_name);

}  // namespace standin

#endif
