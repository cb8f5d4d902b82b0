#include "standin/frei0r/seekable_render.h"

namespace standin::frei0r {

SeekableRender::SeekableRender(const Scene &scene, std::shared_ptr<Module> module, Services &services,
                               bool hud_only)
    : scene_(scene), module_(std::move(module)), services_(services), hud_only_(hud_only) {
    start_afresh();
}

void SeekableRender::start_afresh() {
    renderer_.reset();
    before_last_.clear();
    last_.reset();
    renderer_.emplace(scene_, module_, services_);
    if (warn_) renderer_->on_unknown_item(warn_);
    if (hud_only_) renderer_->set_hud_to_alpha();
    for (const auto &f : renderer_->filters())
        before_last_.push_back(std::make_unique<Filter>(module_, services_, f->server()));
}

void SeekableRender::on_unknown_item(std::function<void(LWItemID)> warn) {
    warn_ = std::move(warn);
    if (renderer_) renderer_->on_unknown_item(warn_);
}

void SeekableRender::keep_state_before(int frame) {
    auto &filters = renderer_->filters();
    for (std::size_t k = 0; k < filters.size(); ++k) filters[k]->copy_to(*before_last_[k]);
    last_ = frame;
}

void SeekableRender::restore_state_before() {
    auto &filters = renderer_->filters();
    for (std::size_t k = 0; k < filters.size(); ++k) before_last_[k]->copy_to(*filters[k]);
}

void SeekableRender::render(PixelsIn input, PixelsOut output, int frame) {
    try {
        if (!renderer_) start_afresh();
        // Going on gives the state of a render from the first frame only from
        // fresh filters or from one of the scene's frames: the frames before
        // the first are each drawn with fresh filters, and going on from one
        // of those would both count blinks a render never makes and run every
        // frame in between (millions, after a wild time).
        const bool can_go_on = !last_ || *last_ >= scene_.first_frame;
        const long long next = last_ ? *last_ + 1LL : scene_.first_frame;
        if (can_go_on && frame >= next) {
            renderer_->preroll(static_cast<int>(next), frame);
        } else if (last_ && frame == *last_) {
            restore_state_before();
        } else {
            start_afresh();
            renderer_->preroll(scene_.first_frame, frame);
        }
        keep_state_before(frame);
        renderer_->process(input, output, frame);
    } catch (...) {
        renderer_.reset();
        last_.reset();
        throw;
    }
}

}  // namespace standin::frei0r
