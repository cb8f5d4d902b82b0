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
#include "standin/frei0r/seekable_render.h"
#include "standin/host/frame.h"
#include "standin/scene/scene.h"

namespace standin::frei0r {

class SharedHost;

// The parameters, in the order the editors list and number them.
enum class Param { Scene = 0, TimeUnit = 1, FirstFrame = 2, HudOnly = 3 };
inline constexpr int kParamCount = 4;

class HudEffect {
public:
    HudEffect(unsigned width, unsigned height);
    ~HudEffect();
    HudEffect(const HudEffect &) = delete;
    HudEffect &operator=(const HudEffect &) = delete;

    // "scene": the scene file's path or file URL. A change loads the scene again at the
    // next frame, with fresh filters.
    void set_scene(const char *path);
    // The value as the editor reads it back: valid until the next call of
    // scene_text() or set_scene() on this instance.
    const char *scene_text();
    std::string scene_path() const;
    // "time unit": seconds per unit of the editor's time (MLT 1, ffmpeg 0.001).
    void set_time_unit(double seconds);
    double time_unit() const;
    // "first frame": the scene frame at time 0; until set, the scene's first
    // frame (0 while no scene is loaded).
    void set_first_frame(double frame);
    double first_frame() const;
    // "hud only": the HUD alone on transparent black, "HUD to Alpha" on.
    void set_hud_only(bool on);
    bool hud_only() const;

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
        std::string scene_path;
        double time_unit = 1;
        std::optional<double> first_frame;
        bool hud_only = false;
    };
    struct Loaded;
    Settings settings() const;
    bool ready(SharedHost &host, const Settings &now);
    void load_scene(SharedHost &host, const Settings &now);
    double first_frame(const Settings &now) const;
    // The frame for a time that gives none (not a number, beyond the frames
    // an int holds, or far past the scene's last frame): the one after the
    // last rendered, else the frame at time 0, else the scene's first.
    FrameAtTime frame_without_time(const Settings &now) const;
    void stamp(SharedHost &host, const Settings &now, int frame, const uint8_t *in, uint8_t *out);

    const unsigned width_;
    const unsigned height_;

    // The parameters and what is read of them from other threads.
    mutable std::mutex settings_mutex_;
    Settings settings_;
    std::string scene_text_;                    // handed out by scene_text()
    std::optional<int> loaded_first_frame_;     // the loaded scene's first frame

    // The frame pass: one at a time per instance, and only inside update().
    std::mutex pass_mutex_;
    // What the scene and filters were made from; none before the first frame.
    std::optional<std::pair<std::string, bool>> made_from_;
    std::unique_ptr<Loaded> loaded_;    // none: frames are marked
    Frame input_, output_;
};

}  // namespace standin::frei0r

#endif
