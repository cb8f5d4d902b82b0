/*
 * Keeps a second set of filter instances that draw only their HUDs, and uses the result to outline
 * the HUDs in a finished frame. The constructor builds the layers; apply first catches up on
 * skipped frames, then renders each layer, turns it into a mask and draws the borders. next_frame_
 * carries the position between calls, so frames can only go forward.
 */
#include "standin/render/outline_layers.h"

#include <algorithm>

#include "standin/render/outline.h"
#include "standin/render/render.h"

namespace standin {

namespace {

// "HUD to Alpha" is the fourth int of the HUD's instance record. It is set
// after the stored settings were loaded, which would reset it.
void hud_to_alpha(Filter &filter) { static_cast<int *>(filter.instance())[3] = 1; }

}  // namespace

bool has_outline(const Scene &scene) {
    return std::any_of(scene.filters.begin(), scene.filters.end(), [](const FilterSpec &f) { return f.outline.has_value(); });
}

// Scene and services are kept by reference and must outlive this object.
OutlineLayers::OutlineLayers(const Scene &scene, std::shared_ptr<Module> module, Services &services)
    : scene_(scene), services_(services), first_(scene.filters.size()), next_frame_(scene.first_frame) {
    for (std::size_t k = 0; k < scene.filters.size(); ++k) {
        const FilterSpec &spec = scene.filters[k];
        // Once one layer exists, later filters get one even without an outline, because their HUDs
        // cover earlier borders. With only filter 1 of 0 to 2 outlined, first_ is 1 and the layers
        // are filters 1 and 2.
        if (!spec.outline && layers_.empty()) continue;
        if (layers_.empty()) first_ = k;
        layers_.push_back(std::make_unique<Filter>(module, services, spec.server));
        if (spec.settings) layers_.back()->load(*spec.settings);
        hud_to_alpha(*layers_.back());
    }
}

OutlineLayers::~OutlineLayers() = default;

void OutlineLayers::process(Filter &layer, const Frame &input, Frame &output, int frame) {
    // Only messages from this index on are checked, so an error already in the list does not fail
    // this layer.
    const std::size_t before = services_.messages().size();
    layer.process(input, output, frame, scene_.time_of(frame));
    const auto &messages = services_.messages();
    for (std::size_t i = before; i < messages.size(); ++i)
        if (messages[i].kind == Message::Error)
            throw RenderError("frame " + std::to_string(frame) +
                              ": the module reported an error while drawing the HUD layer of the outline: " +
                              messages[i].line1 + " " + messages[i].line2);
}

void OutlineLayers::apply(Frame &image, int frame) {
    if (frame < next_frame_)
        throw RenderError("outline: frame " + std::to_string(frame) + " asked for after frame " +
                          std::to_string(next_frame_ - 1) + "; the HUD layers go forward only");
    const Frame tiny(1, 1);
    Frame skipped;
    for (; next_frame_ < frame; ++next_frame_)
        for (auto &layer : layers_) process(*layer, tiny, skipped, next_frame_);
    // Set before the layers run: a frame whose layer throws cannot be asked for again.
    next_frame_ = frame + 1;
    if (layers_.empty()) return;

    if (blank_.width() != image.width() || blank_.height() != image.height()) blank_ = Frame(image.width(), image.height());
    std::vector<PixelMask> huds;
    for (auto &layer : layers_) {
        process(*layer, blank_, layer_, frame);
        huds.push_back(hud_pixels(layer_));
    }
    // What covers each filter's outline: its own HUD and every later one.
    std::vector<PixelMask> covered(huds.size());
    PixelMask above(image.pixel_count(), 0);
    // Runs from the last layer back, so above holds the HUDs of layer k and all later ones when it
    // is copied. Layers without an outline keep an empty mask, which the drawing loop never uses.
    for (std::size_t k = huds.size(); k-- > 0;) {
        for (std::size_t i = 0; i < above.size(); ++i) above[i] |= huds[k][i];
        if (scene_.filters[first_ + k].outline) covered[k] = above;
    }
    for (std::size_t k = 0; k < huds.size(); ++k)
        if (const auto &outline = scene_.filters[first_ + k].outline) draw_outline(image, huds[k], covered[k], *outline);
}

}  // namespace standin
