// A scene's filters rendering frames asked for in any order, each with the
// frame state (blinker phases) that a render of the scene from its first
// frame gives it. Editors hand a filter frames out of order, repeated, and
// after seeks; the output for a frame must not depend on what came before.
#ifndef STANDIN_FREI0R_SEEKABLE_RENDER_H
#define STANDIN_FREI0R_SEEKABLE_RENDER_H

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "standin/host/filter.h"
#include "standin/render/render.h"

namespace standin::frei0r {

class SeekableRender {
public:
    // The scene's filters made with their stored settings; with `hud_only`,
    // "HUD to Alpha" on for each. The scene, module and services must
    // outlive the render. Throws what Renderer's constructor throws.
    SeekableRender(const Scene &scene, std::shared_ptr<Module> module, Services &services, bool hud_only);

    // Renders frame `frame` of `input` into `output`: pixels held elsewhere
    // (the editor's own buffers), both of one size and apart. The filters' state is
    // brought to that before the frame by the cheapest of: going on from the
    // last frame rendered (the frames skipped processed at 1x1 pixels), the
    // copy kept from before the last frame (the same frame again), or fresh
    // filters from the scene's first frame (at 1x1 pixels). Throws
    // RenderError when the module reported an error; the next frame then
    // starts from fresh filters.
    void render(PixelsIn input, PixelsOut output, int frame);

    // Called once per fresh set of filters for each item identifier that the
    // module asked about and the scene does not have.
    void on_unknown_item(std::function<void(LWItemID)> warn);

    // The last frame rendered; none before the first and after a failure.
    std::optional<int> last_frame() const { return last_; }

private:
    void start_afresh();
    void keep_state_before(int frame);
    void restore_state_before();

    const Scene &scene_;
    std::shared_ptr<Module> module_;
    Services &services_;
    bool hud_only_;
    std::function<void(LWItemID)> warn_;
    std::optional<Renderer> renderer_;
    // Copies of the filters made before the last frame rendered.
    std::vector<std::unique_ptr<Filter>> before_last_;
    std::optional<int> last_;   // the last frame rendered; none for fresh filters
};

}  // namespace standin::frei0r

#endif
