// The outlines of a render's filters (outline.h), found without touching the
// module: beside the filters that render the frames, a second instance of
// every filter, with the same stored settings and "HUD to Alpha" on, renders
// the same frames onto transparent black. Its opaque pixels are that
// filter's HUD pixels. Since the second instances process the same frame
// numbers in the same order as the first (the frames before the first one
// asked for at 1x1 pixels, as a render's preroll does), their blinkers are
// in the same phase on every frame.
//
// Each outlined filter's border goes under its own HUD pixels and under
// those of every later filter, over the rest: the outlines are drawn into
// the frame the whole chain produced, in filter order.
#ifndef STANDIN_OUTLINE_LAYERS_H
#define STANDIN_OUTLINE_LAYERS_H

#include <memory>
#include <vector>

#include "standin/host/filter.h"
#include "standin/host/frame.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "standin/scene/scene.h"

namespace standin {

// True when some filter of the scene has an outline.
bool has_outline(const Scene &scene);

class OutlineLayers {
public:
    // One layer instance per filter of the scene from its first outlined
    // filter on (the ones before cover no outline), loaded with its stored
    // settings. Throws FilterError when an instance cannot be made or loaded.
    OutlineLayers(const Scene &scene, std::shared_ptr<Module> module, Services &services);
    ~OutlineLayers();
    OutlineLayers(const OutlineLayers &) = delete;
    OutlineLayers &operator=(const OutlineLayers &) = delete;

    // Draws the scene's outlines into `image`, frame `frame` as the scene's
    // filters rendered it. Frames come in rising order from the scene's
    // first; the ones skipped since the last call (or before the first
    // call) are processed at 1x1 first. Throws RenderError when a frame
    // comes before the last one, or the module reported an error in a layer.
    void apply(Frame &image, int frame);

private:
    void process(Filter &layer, const Frame &input, Frame &output, int frame);

    const Scene &scene_;
    Services &services_;
    std::size_t first_;                             // the first outlined filter
    std::vector<std::unique_ptr<Filter>> layers_;   // filters first_, first_ + 1, ...
    int next_frame_;
    Frame blank_, layer_;
};

}  // namespace standin

#endif
