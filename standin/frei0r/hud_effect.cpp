#include "standin/frei0r/hud_effect.h"

#include <cctype>
#include <charconv>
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

std::optional<double> parse_first_frame(const std::string &text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (begin == end) return std::nullopt;
    const char *first = text.data() + begin + (text[begin] == '+' ? 1 : 0);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, text.data() + end, value);
    if (ec != std::errc() || ptr != text.data() + end || !std::isfinite(value)) return std::nullopt;
    return value;
}

HudEffect::HudEffect(unsigned width, unsigned height, HostProgram host)
    : width_(width), height_(height), host_(host), row_pixels_(host_row_pixels(host, width)) {
    SharedHost shared;
    shared.instance_made();
}

HudEffect::~HudEffect() {
    SharedHost shared;
    loaded_.reset();
    shared.instance_gone();
}

void HudEffect::set_scene(const char *path) {
    std::string text = path ? path : "";
    const std::lock_guard lock(settings_mutex_);
    settings_.scene_path = std::move(text);
}

const char *HudEffect::scene_text() {
    const std::lock_guard lock(settings_mutex_);
    text_handed_out_ = settings_.scene_path;
    return text_handed_out_.c_str();
}

std::string HudEffect::scene_path() const {
    const std::lock_guard lock(settings_mutex_);
    return settings_.scene_path;
}

void HudEffect::set_resource(const char *path) {
    std::string text = path ? path : "";
    const std::lock_guard lock(settings_mutex_);
    settings_.resource = std::move(text);
}

const char *HudEffect::resource_text() {
    const std::lock_guard lock(settings_mutex_);
    text_handed_out_ = settings_.resource;
    return text_handed_out_.c_str();
}

void HudEffect::set_time_unit(double seconds) {
    const std::lock_guard lock(settings_mutex_);
    settings_.time_unit = seconds;
}

double HudEffect::time_unit() const {
    const std::lock_guard lock(settings_mutex_);
    return settings_.time_unit.value_or(host_time_unit(host_));
}

// A unit of 0 (ffmpeg's value for a parameter left empty, "||"), below 0 or
// not a number would put every frame at the same place: the host's own.
double HudEffect::time_unit(const Settings &now) const {
    if (now.time_unit && *now.time_unit > 0 && std::isfinite(*now.time_unit)) return *now.time_unit;
    return host_time_unit(host_);
}

void HudEffect::set_first_frame(const char *text) {
    std::string copy = text ? text : "";
    const std::lock_guard lock(settings_mutex_);
    settings_.first_frame = std::move(copy);
}

const char *HudEffect::first_frame_text() {
    const std::lock_guard lock(settings_mutex_);
    text_handed_out_ = settings_.first_frame;
    return text_handed_out_.c_str();
}

double HudEffect::first_frame() const {
    const std::lock_guard lock(settings_mutex_);
    if (const auto given = parse_first_frame(settings_.first_frame)) return *given;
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

void HudEffect::set_in_point(double frames) {
    const std::lock_guard lock(settings_mutex_);
    settings_.in_point = frames;
}

double HudEffect::in_point() const {
    const std::lock_guard lock(settings_mutex_);
    return settings_.in_point;
}

HudEffect::Settings HudEffect::settings() const {
    const std::lock_guard lock(settings_mutex_);
    Settings now = settings_;
    if (now.scene_path.empty()) now.scene_path = now.resource;
    return now;
}

double HudEffect::first_frame(SharedHost &host, const Settings &now) const {
    if (const auto given = parse_first_frame(now.first_frame)) return *given;
    if (!now.first_frame.empty()) {
        host.report_once("first frame " + now.first_frame,
                         "warning: the parameter \"first frame\" is \"" + now.first_frame.substr(0, 40) +
                             "\", not a number of frames; the scene's first frame is used. Give a number "
                             "(60, -12) or nothing for the scene's first frame");
    }
    return loaded_ ? loaded_->scene.first_frame : 0;
}

void HudEffect::update(double time, const uint8_t *in, uint8_t *out) {
    const std::lock_guard pass(pass_mutex_);
    const Settings now = settings();
    SharedHost host;
    warn_of_bands(host, time, in, out);
    if (!ready(host, now)) return mark_missing(in, out);
    if (row_pixels_ != width_) {
        host.report_once("rows " + std::to_string(width_) + " " + std::to_string(row_pixels_),
                         "note: " + std::string(host_program_name(host_)) + " hands frames " + std::to_string(width_) +
                             " pixels wide in rows of " + std::to_string(row_pixels_) +
                             " pixels (its buffers' alignment); they are read and written so");
    }
    const Scene &scene = loaded_->scene;
    const double unit = time_unit(now);
    // MLT counts the time from the filter's in-point: the in-point added
    // back gives the frame of the clip itself.
    const double first = first_frame(host, now) + std::round(now.in_point);
    auto at = frame_at_time(time, unit, scene.fps, first);
    if (!at || !within_reach(scene, at->frame)) {
        at = frame_without_time(now, first);
        const bool untimed = !std::isfinite(time) || std::fabs(time) > 1e15;
        host.report_once("no time " + scene.path(),
                         untimed ? "warning: " + std::string(host_program_name(host_)) +
                                       " hands frames without a time (ffmpeg does when it copied a frame first, "
                                       "at widths that are not a multiple of 32 pixels); each is taken as the "
                                       "frame after the one before, counted in order from frame " +
                                       std::to_string(at->frame) +
                                       " of the scene " + scene.path() +
                                       ", right only while every frame of the source reaches the filter once, "
                                       "in order: no rate change (fps=, -r, setpts, select) before frei0r. "
                                       "Otherwise scale or pad the video to a width that is a multiple of 32 "
                                       "before frei0r, or stamp with hud render (docs/frei0r.md, \"Widths "
                                       "ffmpeg copies\")"
                                 : "warning: time " + number(time) + " x time unit " + number(unit) +
                                       " from first frame " + number(first) + " is no frame of the scene " +
                                       scene.path() + " (nor one up to " + std::to_string(kReachPastLastFrame) +
                                       " frames past its last); such frames are taken as the frame after the "
                                       "one before (here " + std::to_string(at->frame) +
                                       "), in order. Check the parameters \"time unit\" and \"first frame\"");
    }
    if (at->off_grid) {
        host.report_once("off grid " + scene.path(),
                         "warning: time " + number(time) + " x time unit " + number(unit) +
                             " falls between frames of the scene " + scene.path() + " at " + number(scene.fps) +
                             " fps; stamped as the nearest, frame " + std::to_string(at->frame) +
                             ". A seek into a frame or a variable frame rate does this; when every frame does, "
                             "give the scene the video's rate (\"fps\") or fix \"time unit\". Further such times "
                             "are stamped without a warning");
    }
    stamp(host, now, at->frame, in, out);
}

// MLT with the filter's "threads" property set cuts each frame into bands
// of rows and hands every band to one instance of the band's size, at the
// frame's time: two calls at one time whose input and output both lie one
// band apart are two bands of a frame. No host hands separate frames so (two
// buffers of the editor's own pool lie further apart than a frame, by the
// pool's header), and the HUD drawn once in every band would look like a
// HUD: said once, with the fix.
void HudEffect::warn_of_bands(SharedHost &host, double time, const uint8_t *in, uint8_t *out) {
    const auto at = [](const void *p) { return reinterpret_cast<std::uintptr_t>(p); };
    const std::uintptr_t band = std::uintptr_t{row_pixels_} * height_ * 4;
    const auto one_band_apart = [&](std::uintptr_t a, std::uintptr_t b) { return a - b == band || b - a == band; };
    if (band > 0 && in && out && last_call_ && last_call_->time == time && one_band_apart(at(in), last_call_->in) &&
        one_band_apart(at(out), last_call_->out) && at(in) - last_call_->in == at(out) - last_call_->out) {
        host.report_once("bands " + size_text(width_, height_), "warning: the frames come in bands of " + std::to_string(height_) +
                                      " rows, each handed over as a frame of its own (MLT does this when the "
                                      "filter's \"threads\" property is set), and the HUD is drawn once in every "
                                      "band; remove \"threads\" from the filter and render with the consumer's "
                                      "real_time=-N instead");
    }
    last_call_ = Call{time, at(in), at(out)};
}

FrameAtTime HudEffect::frame_without_time(const Settings &now, double first) const {
    const auto last = loaded_->render.last_frame();
    if (last && *last < std::numeric_limits<int>::max()) return {*last + 1, false};
    const auto at_zero = frame_at_time(0, time_unit(now), loaded_->scene.fps, first);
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

std::size_t HudEffect::frame_span_bytes() const {
    if (width_ == 0 || height_ == 0) return 0;
    return ((static_cast<std::size_t>(height_) - 1) * row_pixels_ + width_) * 4;
}

void HudEffect::stamp(SharedHost &host, const Settings &now, int frame, const uint8_t *in, uint8_t *out) {
    const int w = static_cast<int>(width_), h = static_cast<int>(height_);
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4, stride = static_cast<std::size_t>(row_pixels_) * 4;
    const bool padded = stride != row_bytes;
    // The pass reads the editor's frame and writes the editor's output where
    // their rows are unpadded and apart; it reads a copy of the frame when
    // the output is the input itself (and the rows of padded frames, which
    // the module reads unpadded), and transparent black for a HUD-only layer.
    // The copy of a frame stamped in place also puts it back when the pass fails.
    const bool in_place = in == out;
    PixelsIn source{in, w, h};
    if (padded || in_place) {
        input_.resize(w, h);
        if (!padded) std::memcpy(input_.data(), in, row_bytes * height_);
        else
            for (unsigned y = 0; y < height_; ++y) std::memcpy(input_.data() + y * row_bytes, in + y * stride, row_bytes);
        source = std::as_const(input_).pixels();
    }
    if (now.hud_only) {
        if (blank_.width() != w || blank_.height() != h) blank_ = Frame(w, h);
        source = std::as_const(blank_).pixels();
    }
    PixelsOut target{out, w, h};
    if (padded) {
        output_.resize(w, h);
        target = output_.pixels();
    }
    Services &services = host.services();
    services.set_items(&loaded_->scene);
    try {
        loaded_->render.render(source, target, frame);
    } catch (const std::exception &e) {
        services.clear_messages();
        host.report_once("failed " + now.scene_path,
                         "scene " + now.scene_path + ": " + e.what() + "; frames that fail carry a red and white border for the missing HUD");
        // A pass that failed part-way over the editor's own frame leaves it
        // half drawn: the frame comes back from the copy it was read from.
        if (in_place && !padded) std::memcpy(out, input_.data(), row_bytes * height_);
        return mark_missing(in, out);
    }
    services.clear_messages();
    if (padded)
        for (unsigned y = 0; y < height_; ++y) std::memcpy(out + y * stride, output_.data() + y * row_bytes, row_bytes);
}

void HudEffect::mark_missing(const uint8_t *in, uint8_t *out) const noexcept {
    const std::size_t bytes = frame_span_bytes();
    if (in && out && in != out && bytes) std::memmove(out, in, bytes);
    draw_failure_marker(out, width_, height_, row_pixels_);
}

}  // namespace standin::frei0r
