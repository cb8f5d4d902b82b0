// The host side of the benchmarks: the HUD module loaded from its file and
// driven through the stand-in host's loader, services and filter access
// record, exactly as `hud render` drives it, with the settings records the
// benchmarks compare.
#ifndef HUD_BENCH_BENCH_HOST_H
#define HUD_BENCH_BENCH_HOST_H

#include <memory>
#include <optional>
#include <string>

#include "shell/hudinst.h"
#include "standin/host/filter.h"
#include "standin/host/frame.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "standin/scene/scene.h"

namespace hudbench {

// Which settings a benchmark runs with.
enum class Hud {
    Off,        // the module's defaults: every element off
    Demo,       // the demo scene's HUD (examples/demo.json) with its items
    Hostile,    // the demo HUD with extreme sizes, radii, expansion and divisors
    Hud40,      // bench/hud40.json: the demo HUD with all 40 elements on, its items
};

const char *hud_name(Hud hud);

// The built module, activated with fresh services and one filter instance
// holding the chosen settings; for the demo and hostile HUDs the services
// answer item queries from the demo scene, for hud40 from its own.
class LoadedHud {
public:
    explicit LoadedHud(Hud hud);
    ~LoadedHud();

    standin::Filter &filter() { return *filter_; }
    ovra::hudinst &inst() { return *static_cast<ovra::hudinst *>(filter_->instance()); }
    // Frame time of a frame number at the demo scene's rate.
    double time_of(int frame) const { return frame / 30.0; }

private:
    standin::Services services_;
    std::optional<standin::Scene> scene_;
    std::unique_ptr<standin::Filter> filter_;
};

// The demo scene (examples/demo.json) and its filter's settings line; the
// same for another scene file of the source tree.
standin::Scene demo_scene();
std::string demo_settings();
standin::Scene source_scene(const std::string &relative_path);
std::string hud_settings(const standin::Scene &scene);

// Overwrites a record with extreme values: every element on, radii, lines,
// boxes and squares at the int limits, expansion 4, digit scale and radar
// trail far beyond the panel's ranges, divisors 0.
void make_hostile(ovra::hudinst &inst);

// A frame of the demo's sky at the given size, alpha 255, as the module's input.
standin::Frame input_frame(int width, int height);

}  // namespace hudbench

#endif
