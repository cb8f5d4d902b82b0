#include "standin/frei0r/hud_effect.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "standin/frames/input_file.h"
#include "standin/frei0r/failure_marker.h"
#include "standin/frei0r/scene_path.h"
#include "standin/frei0r/shared_host.h"

namespace standin::frei0r {

// The scene the parameters name and its filters.
struct HudEffect::Loaded {
    Loaded(Scene s, std::shared_ptr<Module> module, Services &services, bool hud_only)
        : scene(std::move(s)), render(scene, std::move(module), services, hud_only) {}
    Scene scene;
    SeekableRender render;
};

namespace {

std::string number(double v) {
    std::ostringstream s;
    s.precision(15);
    s << v;
    return s.str();
}

std::string size_text(unsigned width, unsigned height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A frame is reached by running the scene's frames before it, a few
// microseconds each. Frames past the scene's last are stamped (a clip longer
// than the scene), but a seek this far past it (over five minutes at 30 fps)
// more likely comes from a time or "first frame" that is wrong, and would
// stall the editor for as long as the run takes, on every seek.
constexpr long long kReachPastLastFrame = 10000;

bool within_reach(const Scene &scene, int frame) {
    return frame <= static_cast<long long>(scene.last_frame) + kReachPastLastFrame;
}

}  // namespace

HudEffect::HudEffect(unsigned width, unsigned height) : width_(width), height_(height) {
    SharedHost host;
    host.instance_made();
}

HudEffect::~HudEffect() {
    SharedHost host;
    loaded_.reset();
    host.instance_gone();
}

void HudEffect::set_scene(const char *path) {
    std::string text = path ? path : "";
    const std::lock_guard lock(settings_mutex_);
    settings_.scene_path = std::move(text);
}

const char *HudEffect::scene_text() {
    const std::lock_guard lock(settings_mutex_);
    scene_text_ = settings_.scene_path;
    return scene_text_.c_str();
}

std::string HudEffect::scene_path() const {
    const std::lock_guard lock(settings_mutex_);
    return settings_.scene_path;
}

void HudEffect::set_time_unit(double seconds) {
    const std::lock_guard lock(settings_mutex_);
    settings_.time_unit = seconds;
}

double HudEffect::time_unit() const {
    const std::lock_guard lock(settings_mutex_);
    return settings_.time_unit;
}

void HudEffect::set_first_frame(double frame) {
    const std::lock_guard lock(settings_mutex_);
    settings_.first_frame = frame;
}

double HudEffect::first_frame() const {
    const std::lock_guard lock(settings_mutex_);
    if (settings_.first_frame) return *settings_.first_frame;
    return loaded_first_frame_.value_or(0);
}

void HudEffect::set_hud_only(bool on) {
    const std::lock_guard lock(settings_mutex_);
    settings_.hud_only = on;
}

bool HudEffect::hud_only() const {
    const std::lock_guard lock(settings_mutex_);
    return settings_.hud_only;
}

HudEffect::Settings HudEffect::settings() const {
    const std::lock_guard lock(settings_mutex_);
    return settings_;
}

double HudEffect::first_frame(const Settings &now) const {
    if (now.first_frame) return *now.first_frame;
    return loaded_ ? loaded_->scene.first_frame : 0;
}

void HudEffect::update(double time, const uint8_t *in, uint8_t *out) {
    const std::lock_guard pass(pass_mutex_);
    const Settings now = settings();
    SharedHost host;
    if (!ready(host, now)) return mark_missing(in, out);
    const Scene &scene = loaded_->scene;
    const double first = first_frame(now);
    auto at = frame_at_time(time, now.time_unit, scene.fps, first);
    if (!at || !within_reach(scene, at->frame)) {
        at = frame_without_time(now);
        host.report_once("no time " + scene.path(),
                         "warning: time " + number(time) + " x time unit " + number(now.time_unit) +
                             " from first frame " + number(first) + " is no frame of the scene " +
                             scene.path() + " (nor one up to " + std::to_string(kReachPastLastFrame) +
                             " frames past its last); such frames are taken as the frame after the one before (here " +
                             std::to_string(at->frame) +
                             "), in order. ffmpeg 5.1 hands its frei0r filters frames without a time when it "
                             "copied them first (frame widths that are not a multiple of 32 pixels, such as 720); "
                             "for widths that are not a multiple of 16 their rows come out of place too: pad the "
                             "video to such a width. Otherwise check the parameters \"time unit\" and "
                             "\"first frame\"");
    }
    if (at->off_grid) {
        host.report_once("off grid " + scene.path(),
                         "warning: time " + number(time) + " x time unit " + number(now.time_unit) +
                             " falls between frames of the scene " + scene.path() + " at " + number(scene.fps) +
                             " fps; stamped as the nearest, frame " + std::to_string(at->frame) +
                             ". A seek into a frame or a variable frame rate does this; when every frame does, "
                             "give the scene the video's rate (\"fps\") or fix \"time unit\". Further such times "
                             "are stamped without a warning");
    }
    stamp(host, now, at->frame, in, out);
}

FrameAtTime HudEffect::frame_without_time(const Settings &now) const {
    const auto last = loaded_->render.last_frame();
    if (last && *last < std::numeric_limits<int>::max()) return {*last + 1, false};
    const auto at_zero = frame_at_time(0, now.time_unit, loaded_->scene.fps, first_frame(now));
    if (at_zero && within_reach(loaded_->scene, at_zero->frame)) return *at_zero;
    return FrameAtTime{loaded_->scene.first_frame, false};
}

bool HudEffect::ready(SharedHost &host, const Settings &now) {
    if (width_ == 0 || height_ == 0) {
        host.report_once("no pixels " + size_text(width_, height_),
                         "frames of " + size_text(width_, height_) + " pixels have nothing to stamp; they pass unchanged");
        return false;
    }
    const std::pair<std::string, bool> wanted{now.scene_path, now.hud_only};
    if (made_from_ != wanted) {
        made_from_ = wanted;
        load_scene(host, now);
        const std::lock_guard lock(settings_mutex_);
        loaded_first_frame_ = loaded_ ? std::optional<int>(loaded_->scene.first_frame) : std::nullopt;
    }
    return loaded_ != nullptr;
}

void HudEffect::load_scene(SharedHost &host, const Settings &now) {
    loaded_.reset();
    const auto failed = [&](const std::string &what) {
        host.report_once(what, what + "; frames carry a red and white border for the missing HUD");
    };
    const std::string &param = now.scene_path;
    if (param.empty()) {
        failed("the parameter \"scene\" is empty: set it to the path of a scene file (ffmpeg: "
               "-vf \"frei0r=ovrahud:SCENE.json|0.001\"; melt: -filter frei0r.ovrahud scene=SCENE.json)");
        return;
    }
    const std::string path = scene_file_path(param);
    try {
        // A named pipe or a device would block the editor's render on the open.
        check_regular_file(path, "scene");
        loaded_ = std::make_unique<Loaded>(Scene::load(path), host.module(), host.services(), now.hud_only);
    } catch (const InputFileError &e) {
        return failed(e.what());
    } catch (const SceneError &e) {
        return failed(e.what());
    } catch (const LoadError &e) {
        return failed(e.what());
    } catch (const FilterError &e) {
        return failed("scene " + param + ": " + e.what());
    }
    loaded_->render.on_unknown_item([param](LWItemID id) {
        SharedHost::report_once("unknown item " + param + " " + std::to_string(id), unknown_item_warning(id, param));
    });
}

void HudEffect::stamp(SharedHost &host, const Settings &now, int frame, const uint8_t *in, uint8_t *out) {
    const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
    if (input_.width() != static_cast<int>(width_) || input_.height() != static_cast<int>(height_))
        input_ = Frame(static_cast<int>(width_), static_cast<int>(height_));
    if (now.hud_only) std::memset(input_.data(), 0, bytes);
    else std::memcpy(input_.data(), in, bytes);
    Services &services = host.services();
    services.set_items(&loaded_->scene);
    try {
        loaded_->render.render(input_, output_, frame);
    } catch (const std::exception &e) {
        services.clear_messages();
        host.report_once("failed " + now.scene_path,
                         "scene " + now.scene_path + ": " + e.what() + "; frames that fail carry a red and white border for the missing HUD");
        return mark_missing(in, out);
    }
    services.clear_messages();
    if (output_.bytes().size() != bytes) return mark_missing(in, out);
    std::memcpy(out, output_.data(), bytes);
}

void HudEffect::mark_missing(const uint8_t *in, uint8_t *out) const noexcept {
    const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
    if (in && out && in != out && bytes) std::memmove(out, in, bytes);
    draw_failure_marker(out, width_, height_);
}

}  // namespace standin::frei0r
