/*
 * Takes frames from a background source through a scene's filters and on to a sink. The
 * constructor attaches the scene to the services and builds the filters; render prerolls the
 * earlier frames, then reads, processes and writes one frame at a time. Filters carry state
 * between frames, so the order of process calls matters. After each frame the services are checked
 * for unknown items and for errors the module reported.
 */
#include "standin/render/render.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

namespace standin {

void PatternSink::write(int frame, const Frame &image) {
    const std::string name = pattern_.name(frame);
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        // An existing folder is no error, so ec is tested and not the return value, which is false
        // in that case.
        if (ec)
            throw RenderError("output " + name + ": cannot make its folder " + parent.string() + ": " +
                              ec.message());
    }
    try {
        // Stays empty without a wide_ store or when take has nothing for this frame; the ordinary
        // image is written then.
        std::optional<WideFrame> wide;
        if (wide_) wide = wide_->take(frame);
        if (wide) write_wide_image(name, *wide, image, wide_->compression());
        else write_image(name, image);
    } catch (const ImageError &e) {
        throw RenderError(std::string("output ") + e.what());
    }
}

// The scene is attached before any filter is made, so item queries during creation and loading can
// be answered from it. A constructor that throws gets no destructor call, so each failure path
// here detaches the scene itself.
Renderer::Renderer(const Scene &scene, std::shared_ptr<Module> module, Services &services)
    : scene_(scene), module_(std::move(module)), services_(services) {
    services_.set_items(&scene_);
    for (std::size_t i = 0; i < scene_.filters.size(); ++i) {
        const FilterSpec &spec = scene_.filters[i];
        if (!module_->find(LW_IMAGEFILTER_HANDLER_CLASS, spec.server)) {
            services_.set_items(nullptr);
            throw SceneError("scene " + scene_.path() + ": filters[" + std::to_string(i) +
                             "].server: the module " + module_->path() + " has no image filter \"" +
                             spec.server + "\" (it has: " + describe_servers(*module_) +
                             "); name one of its ImageFilterHandler servers");
        }
        try {
            filters_.push_back(std::make_unique<Filter>(module_, services_, spec.server));
            if (spec.settings) filters_.back()->load(*spec.settings);
        } catch (...) {
            // Filters go before the scene is detached, the same order as in the destructor.
            filters_.clear();
            services_.set_items(nullptr);
            throw;
        }
    }
}

Renderer::~Renderer() {
    filters_.clear();
    // Detaches only this renderer's own scene: if the services have been given another since, that
    // one stays.
    if (services_.items() == &scene_) services_.set_items(nullptr);
}

// messages_before is the message count taken before the frame, so an error from an earlier frame
// does not fail this one. Unknown items are reported first and so are told even when the frame
// then throws.
void Renderer::check_after_frame(int frame, std::size_t messages_before) {
    for (const auto &[id, count] : services_.unknown_items()) {
        if (warned_.insert(id).second && warn_) warn_(id);
    }
    const auto &messages = services_.messages();
    for (std::size_t i = messages_before; i < messages.size(); ++i) {
        if (messages[i].kind == Message::Error) {
            throw RenderError("frame " + std::to_string(frame) + ": the module reported an error: " +
                              messages[i].line1 + " " + messages[i].line2);
        }
    }
}

void Renderer::process(const Frame &input, Frame &output, int frame) {
    // Checked before the resize below, which would otherwise act on the input too.
    if (&input == &output) throw std::invalid_argument("standin::Renderer::process: input and output must differ");
    output.resize(input.width(), input.height());
    process(input.pixels(), output.pixels(), frame);
}

void Renderer::process(PixelsIn input, PixelsOut output, int frame) {
    const double time = scene_.time_of(frame);
    const std::size_t before = services_.messages().size();
    const std::size_t bytes = static_cast<std::size_t>(input.width) * static_cast<std::size_t>(input.height) * 4;
    // Without filters the frame passes through unchanged. Equal pointers are skipped because
    // memcpy must not be given overlapping memory.
    if (filters_.empty() && bytes > 0 && input.rgba != output.rgba) std::memcpy(output.rgba, input.rgba, bytes);
    PixelsIn in = input;
    for (std::size_t k = 0; k < filters_.size(); ++k) {
        if (k + 1 == filters_.size()) {
            filters_[k]->process(in, output, frame, time);
            break;
        }
        // Two frames are enough because each filter reads what the one before it wrote. With three
        // filters the path is input, between_[0], between_[1], output, so no filter writes the
        // frame it reads.
        Frame &between = between_[k % 2];
        between.resize(input.width, input.height);
        filters_[k]->process(in, between.pixels(), frame, time);
        in = std::as_const(between).pixels();
    }
    check_after_frame(frame, before);
}

Frame Renderer::process(const Frame &input, int frame) {
    Frame output;
    process(input, output, frame);
    return output;
}

void Renderer::set_hud_to_alpha() {
    // "HUD to Alpha" is the fourth int of the HUD's instance record.
    for (auto &f : filters_) static_cast<int *>(f->instance())[3] = 1;
}

void Renderer::preroll(int from, int to) {
    Frame tiny(1, 1);
    // The processed frames are dropped; only the state left in the filters counts. When from is
    // not below to, nothing runs.
    for (int n = from; n < to; ++n) process(tiny, n);
}

void Renderer::render(FrameRange range, BackgroundSource &background, FrameSink &sink,
                      const std::function<void(int frame)> &done) {
    preroll(scene_.first_frame, range.first);
    // Declared outside the loop so that their memory can serve every frame of the range.
    Frame input, output;
    for (int n = range.first; n <= range.last; ++n) {
        try {
            background.frame(n, input);
        } catch (const ImageError &e) {
            throw RenderError(std::string("background ") + e.what());
        }
        process(input, output, n);
        sink.write(n, output);
        // Told only after the write returned, so a frame whose write threw is never reported as
        // done.
        if (done) done(n);
        if (n == range.last) break;     // the last frame may be INT_MAX
    }
}

std::string unknown_item_warning(LWItemID id, const std::string &scene_name) {
    if (id == 0)
        return "warning: the module asked about item 0 (no item), answered with zeros; the scene " + scene_name +
               " may lack an item it needs, such as a camera";
    return "warning: the settings name item " + std::to_string(id) + ", which the scene " + scene_name +
           " does not have; it is answered with zeros (hud items lists the scene's items)";
}

}  // namespace standin
