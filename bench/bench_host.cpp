/*
 * Prepares a module filter in one of four settings cases, along with the scenes, settings text and
 * input frame the benchmarks use. The constructor makes the filter on the object's own services,
 * then, except for Off, loads a scene, gives its items to the services and loads that scene's
 * settings. Hostile starts as the demo and then has its instance record overwritten directly,
 * bypassing the settings text.
 */
#include "bench_host.h"

#include <climits>
#include <stdexcept>

#include "standin/scene/background.h"

namespace hudbench {

const char *hud_name(Hud hud) {
    switch (hud) {
        case Hud::Off: return "off";
        case Hud::Demo: return "demo";
        case Hud::Hostile: return "hostile";
        case Hud::Hud40: return "hud40";
    }
    return "?";
}

standin::Scene source_scene(const std::string &relative_path) {
    return standin::Scene::load(std::string(HUD_SOURCE_DIR) + "/" + relative_path);
}

std::string hud_settings(const standin::Scene &scene) {
    // The first match wins; a filter of that name without settings is passed over.
    for (const auto &f : scene.filters)
        if (f.server == "Ovra_HUDBETA" && f.settings) return *f.settings;
    throw std::runtime_error("the benchmark's scene has no Ovra_HUDBETA filter with settings");
}

standin::Scene demo_scene() { return source_scene("examples/demo.json"); }

std::string demo_settings() { return hud_settings(demo_scene()); }

LoadedHud::LoadedHud(Hud hud) {
    auto module = standin::Module::open(HUD_MODULE_PATH);
    filter_ = std::make_unique<standin::Filter>(module, services_, "Ovra_HUDBETA");
    if (hud == Hud::Off) return;
    scene_ = hud == Hud::Hud40 ? source_scene("bench/hud40.json") : demo_scene();
    // The services get a pointer into scene_, so the scene must stay in place while they hold it.
    services_.set_items(&*scene_);
    filter_->load(hud_settings(*scene_));
    // Runs after load so that the extremes replace the loaded values.
    if (hud == Hud::Hostile) make_hostile(inst());
}

LoadedHud::~LoadedHud() {
    // The filter goes first, while its services and scene still exist; the item pointer is cleared
    // before scene_ is destroyed.
    filter_.reset();
    services_.set_items(nullptr);
}

void make_hostile(ovra::hudinst &r) {
    r.pixel = 4;
    r.digits = 1000;
    r.toalpha = 1;
    for (int k = 0; k < 4; ++k) {
        r.box_on[k] = r.line_on[k] = r.circle_on[k] = r.cross_on[k] = 1;
        r.tbox_on[k] = r.blink_on[k] = 1;
        const int s = k % 2 ? INT_MIN : INT_MAX;
        r.box[k][0] = r.box[k][1] = -s;
        r.box[k][2] = r.box[k][3] = s;
        r.line[k][0] = r.line[k][1] = INT_MIN;
        r.line[k][2] = r.line[k][3] = INT_MAX;
        // Odd k swaps entries 1 and 3, giving the opposite diagonal.
        if (k % 2) r.line[k][1] = INT_MAX, r.line[k][3] = INT_MIN;
        r.circle[k][0] = r.circle[k][1] = 100;
        r.circle[k][2] = INT_MAX - k;
        r.cross[k][0] = r.cross[k][1] = 100;
        r.cross[k][2] = r.cross[k][3] = s;
        r.tbox[k][0] = r.tbox[k][1] = INT_MIN;
        r.tbox[k][2] = r.tbox[k][3] = INT_MAX;
        r.tbox[k][4] = 50;
        // INT_MIN / 2 is -1073741824, so adding the INT_MAX below gives 1073741823, still within
        // int.
        r.blink[k][0] = r.blink[k][1] = INT_MIN / 2;
        r.blink[k][2] = INT_MAX;
        r.blink[k][3] = 0;
    }
    r.radar_on = 1;
    r.radar_r = INT_MAX;
    r.radar_sa = INT_MAX;
    r.radar_tl = INT_MAX;
    r.radar_range = 0.0;
    for (int j = 0; j < 3; ++j) {
        r.meter_on[j] = 1;
        r.meter[j][2] = INT_MAX;
        r.meter[j][3] = INT_MAX;
        r.meter_div[j] = 0.0;
    }
    r.coord_places = INT_MAX;
    r.coord_div = 0.0;
    r.hz_height = INT_MAX;
    r.hz_width = INT_MAX;
}

standin::Frame input_frame(int width, int height) { return standin::sky_frame(width, height, 12.0); }

}  // namespace hudbench
