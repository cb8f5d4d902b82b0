// One instance of the frei0r filter: its parameters, the scene they name,
// and the frames it stamps. Each frame comes with the editor's time only;
// the output depends on nothing but that time, the parameters and the
// input pixels, whatever order, repetition or thread the frames come in.
// A frame that comes without a usable time is taken as the one after the
// last: ffmpeg 5.1 drops the time of each frame it copies before handing it
// over, in order, on one thread. So is a time far past the scene's last
// frame, which would take the editor's frame that long to reach.
// Anything that keeps the HUD from being drawn (no scene, a bad scene, no
// module) is reported once on standard error, and the frames pass with a
// red and white border, so that the missing HUD shows where the user looks.
// Editors set parameters from one thread while another renders (Kdenlive's
// interface beside its preview), so the parameters are kept under a lock of
// their own: a frame is stamped with the values it started with, and a
// value set meanwhile applies from the next frame on.
#ifndef STANDIN_FREI0R_HUD_EFFECT_H
#define STANDIN_FREI0R_HUD_EFFECT_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "standin/frei0r/frame_clock.h"
#include "standin/frei0r/host_program.h"
#include "standin/frei0r/seekable_render.h"
#include "standin/host/frame.h"
#include "standin/scene/scene.h"

namespace standin::frei0r {

class SharedHost;

// The parameters, in the order the editors list and number them. New ones
// go at the end: ffmpeg takes them by position.
enum class Param { Scene = 0, TimeUnit = 1, FirstFrame = 2, HudOnly = 3, InPoint = 4, Resource = 5 };
inline constexpr int kParamCount = 6;

class HudEffect {
public:
    // Frames of width x height pixels, their rows laid out as `host` lays
    // them out, its times in its unit until "time unit" is set.
    HudEffect(unsigned width, unsigned height, HostProgram host = host_program());
    ~HudEffect();
    HudEffect(const HudEffect &) = delete;
    HudEffect &operator=(const HudEffect &) = delete;

    // "scene": the scene file's path or file URL. A change loads the scene again at the
    // next frame, with fresh filters.
    void set_scene(const char *path);
    // The value as the editor reads it back: valid until the next call of
    // scene_text(), resource_text() or first_frame_text() or a set_ on this instance.
    const char *scene_text();
    std::string scene_path() const;
    // "resource": the scene file as an MLT project names it. MLT's XML
    // loader resolves a relative value against the project's folder (the
    // editors save paths relative to it); used while "scene" is empty.
    void set_resource(const char *path);
    const char *resource_text();
    // "time unit": seconds per unit of the editor's time; until set, or
    // when not above 0, the host's (ffmpeg 0.001, MLT and GStreamer 1).
    void set_time_unit(double seconds);
    double time_unit() const;   // as set; until set, the host's
    // "first frame": the scene frame at the source's frame 0, as text (a
    // number; frei0r's doubles are meant to lie within 0 to 1, and GStreamer
    // holds them there). Empty, or until set: the scene's first frame.
    void set_first_frame(const char *text);
    const char *first_frame_text();
    // The frame it stands for now: the scene's first while it is empty or
    // no number (0 while no scene is loaded).
    double first_frame() const;
    // "hud only": the HUD alone on transparent black, "HUD to Alpha" on.
    void set_hud_only(bool on);
    bool hud_only() const;
    // "in": MLT's in-point of the filter, in frames. MLT fills it from the
    // filter's own "in" property and passes times counted from there, so that
    // time x fps + in is the frame of the clip the filter is on.
    void set_in_point(double frames);
    double in_point() const;

    // Stamps the frame at `time` into `out`; both hold width x height RGBA
    // pixels, rows from the top, and may be the same memory.
    void update(double time, const uint8_t *in, uint8_t *out);
    // Copies `in` to `out` (nothing when they are the same memory or `in` is
    // missing) and draws the border of a missing HUD over it; allocates
    // nothing.
    void mark_missing(const uint8_t *in, uint8_t *out) const noexcept;

private:
    // The parameters' values, as one frame uses them.
    struct Settings {
        std::string scene_path;             // the scene, else the resource
        std::string resource;
        std::optional<double> time_unit;    // none: the host's
        std::string first_frame;            // text; empty: the scene's first frame
        bool hud_only = false;
        double in_point = 0;
    };
    struct Loaded;
    Settings settings() const;
    bool ready(SharedHost &host, const Settings &now);
    void load_scene(SharedHost &host, const Settings &now);
    double time_unit(const Settings &now) const;
    double first_frame(SharedHost &host, const Settings &now) const;
    // The frame for a time that gives none (not a number, beyond the frames
    // an int holds, or far past the scene's last frame): the one after the
    // last rendered, else the frame at time 0, else the scene's first.
    FrameAtTime frame_without_time(const Settings &now, double first) const;
    void stamp(SharedHost &host, const Settings &now, int frame, const uint8_t *in, uint8_t *out);
    // Says once when the frames come in bands of rows (MLT's "threads").
    void warn_of_bands(SharedHost &host, double time, const uint8_t *in, uint8_t *out);
    std::size_t frame_span_bytes() const;   // from the first pixel to past the last

    const unsigned width_;
    const unsigned height_;
    const HostProgram host_;
    const unsigned row_pixels_;     // from one row's start to the next

    // The parameters and what is read of them from other threads.
    mutable std::mutex settings_mutex_;
    Settings settings_;
    std::string text_handed_out_;               // by scene_text(), resource_text() and first_frame_text()
    std::optional<int> loaded_first_frame_;     // the loaded scene's first frame

    // The frame pass: one at a time per instance, and only inside update().
    std::mutex pass_mutex_;
    // What the scene and filters were made from; none before the first frame.
    std::optional<std::pair<std::string, bool>> made_from_;
    std::unique_ptr<Loaded> loaded_;    // none: frames are marked
    // The frame read when the editor's cannot be read in place (padded rows,
    // or the output is the input) and the output written for padded rows.
    Frame input_, output_;
    Frame blank_;                       // transparent black, the input of a HUD-only layer
    struct Call {
        double time;
        std::uintptr_t in, out;
    };
    std::optional<Call> last_call_;     // the time and buffers of the call before
};

// The frame a "first frame" text names: a number (spaces around it
// allowed), rounded to whole frames by the frame clock; none for an empty
// text, or one that is no number.
std::optional<double> parse_first_frame(const std::string &text);

}  // namespace standin::frei0r

#endif
