// One instance of the frei0r filter: its parameters, the scene they name,
// and the frames it stamps. Each frame comes with the editor's time only;
// the output depends on nothing but that time, the parameters and the
// input pixels, whatever order, repetition or thread the frames come in.
// A frame that comes without a usable time is taken as the one after the
// last: ffmpeg 5.1 drops the time of each frame it copies before handing it
// over, in order, on one thread. So is a time far past the scene's last
// frame, which would take the editor's frame that long to reach.
// Anything that keeps the HUD from being drawn (no scene, a bad scene, no
// module, a frame without pixels) passes frames through unchanged and is
// reported once on standard error.
#ifndef STANDIN_FREI0R_HUD_EFFECT_H
#define STANDIN_FREI0R_HUD_EFFECT_H

#include <cstdint>
#include <memory>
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
    void set_scene(const char *path) { scene_path_ = path ? path : ""; }
    const std::string &scene_path() const { return scene_path_; }
    // "time unit": seconds per unit of the editor's time (MLT 1, ffmpeg 0.001).
    void set_time_unit(double seconds) { time_unit_ = seconds; }
    double time_unit() const { return time_unit_; }
    // "first frame": the scene frame at time 0; until set, the scene's first
    // frame (0 while no scene is loaded).
    void set_first_frame(double frame) { first_frame_ = frame; }
    double first_frame() const;
    // "hud only": the HUD alone on transparent black, "HUD to Alpha" on.
    void set_hud_only(bool on) { hud_only_ = on; }
    bool hud_only() const { return hud_only_; }

    // Stamps the frame at `time` into `out`; both hold width x height RGBA
    // pixels, rows from the top, and may be the same memory.
    void update(double time, const uint8_t *in, uint8_t *out);

private:
    struct Loaded;
    bool ready(SharedHost &host);
    void load_scene(SharedHost &host);
    // The frame for a time that gives none (not a number, beyond the frames
    // an int holds, or far past the scene's last frame): the one after the
    // last rendered, else the frame at time 0, else the scene's first.
    FrameAtTime frame_without_time() const;
    void stamp(SharedHost &host, int frame, const uint8_t *in, uint8_t *out);
    void pass_through(const uint8_t *in, uint8_t *out) const;

    unsigned width_;
    unsigned height_;
    std::string scene_path_;
    double time_unit_ = 1;
    std::optional<double> first_frame_;
    bool hud_only_ = false;

    // What the scene and filters were made from; none before the first frame.
    std::optional<std::pair<std::string, bool>> made_from_;
    std::unique_ptr<Loaded> loaded_;    // none: frames pass unchanged
    Frame input_, output_;
};

}  // namespace standin::frei0r

#endif
