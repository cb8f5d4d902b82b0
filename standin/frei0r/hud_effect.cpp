#include "standin/frei0r/hud_effect.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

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

double HudEffect::first_frame() const {
    if (first_frame_) return *first_frame_;
    return loaded_ ? loaded_->scene.first_frame : 0;
}

void HudEffect::update(double time, const uint8_t *in, uint8_t *out) {
    SharedHost host;
    if (!ready(host)) return pass_through(in, out);
    const Scene &scene = loaded_->scene;
    auto at = frame_at_time(time, time_unit_, scene.fps, first_frame());
    if (!at || !within_reach(scene, at->frame)) {
        at = frame_without_time();
        host.report_once("no time " + scene.path(),
                         "warning: time " + number(time) + " x time unit " + number(time_unit_) +
                             " from first frame " + number(first_frame()) + " is no frame of the scene " +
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
                         "warning: time " + number(time) + " x time unit " + number(time_unit_) +
                             " falls between frames of the scene " + scene.path() + " at " + number(scene.fps) +
                             " fps; stamped as the nearest, frame " + std::to_string(at->frame) +
                             ". A seek into a frame or a variable frame rate does this; when every frame does, "
                             "give the scene the video's rate (\"fps\") or fix \"time unit\". Further such times "
                             "are stamped without a warning");
    }
    stamp(host, at->frame, in, out);
}

FrameAtTime HudEffect::frame_without_time() const {
    const auto last = loaded_->render.last_frame();
    if (last && *last < std::numeric_limits<int>::max()) return {*last + 1, false};
    const auto at_zero = frame_at_time(0, time_unit_, loaded_->scene.fps, first_frame());
    if (at_zero && within_reach(loaded_->scene, at_zero->frame)) return *at_zero;
    return FrameAtTime{loaded_->scene.first_frame, false};
}

bool HudEffect::ready(SharedHost &host) {
    if (width_ == 0 || height_ == 0) {
        host.report_once("no pixels " + size_text(width_, height_),
                         "frames of " + size_text(width_, height_) + " pixels have nothing to stamp; they pass unchanged");
        return false;
    }
    const std::pair<std::string, bool> wanted{scene_path_, hud_only_};
    if (made_from_ != wanted) {
        made_from_ = wanted;
        load_scene(host);
    }
    return loaded_ != nullptr;
}

void HudEffect::load_scene(SharedHost &host) {
    loaded_.reset();
    const auto failed = [&](const std::string &what) {
        host.report_once(what, what + "; frames pass unchanged");
    };
    if (scene_path_.empty()) {
        failed("the parameter \"scene\" is empty: set it to the path of a scene file (ffmpeg: "
               "-vf \"frei0r=ovrahud:SCENE.json|0.001\"; melt: -filter frei0r.ovrahud scene=SCENE.json)");
        return;
    }
    try {
        loaded_ = std::make_unique<Loaded>(Scene::load(scene_file_path(scene_path_)), host.module(), host.services(), hud_only_);
    } catch (const SceneError &e) {
        return failed(e.what());
    } catch (const LoadError &e) {
        return failed(e.what());
    } catch (const FilterError &e) {
        return failed("scene " + scene_path_ + ": " + e.what());
    }
    const std::string path = scene_path_;
    loaded_->render.on_unknown_item([path](LWItemID id) {
        SharedHost::report_once("unknown item " + path + " " + std::to_string(id), unknown_item_warning(id, path));
    });
}

void HudEffect::stamp(SharedHost &host, int frame, const uint8_t *in, uint8_t *out) {
    const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
    if (input_.width() != static_cast<int>(width_) || input_.height() != static_cast<int>(height_))
        input_ = Frame(static_cast<int>(width_), static_cast<int>(height_));
    if (hud_only_) std::memset(input_.data(), 0, bytes);
    else std::memcpy(input_.data(), in, bytes);
    Services &services = host.services();
    services.set_items(&loaded_->scene);
    try {
        loaded_->render.render(input_, output_, frame);
    } catch (const std::exception &e) {
        services.clear_messages();
        host.report_once("failed " + scene_path_,
                         "scene " + scene_path_ + ": " + e.what() + "; frames that fail pass unchanged");
        return pass_through(in, out);
    }
    services.clear_messages();
    if (output_.bytes().size() != bytes) return pass_through(in, out);
    std::memcpy(out, output_.data(), bytes);
}

void HudEffect::pass_through(const uint8_t *in, uint8_t *out) const {
    const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 4;
    if (in != out && bytes) std::memmove(out, in, bytes);
}

}  // namespace standin::frei0r
