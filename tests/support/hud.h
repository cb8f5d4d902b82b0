// A test's host for the built HUD module: loads it through the stand-in
// host's loader, activates its image filter with the chosen services,
// creates an instance and runs frames, copy, save, load and destroy through
// the module's own callback table. A Hud holds the process's one
// standin::Services while it lives: make no other Services (or Hud) beside it.
#ifndef HUD_TESTS_SUPPORT_HUD_H
#define HUD_TESTS_SUPPORT_HUD_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/hudinst.h"
#include "standin/host/filter.h"
#include "standin/host/frame.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "support/paths.h"

namespace hudtest {

struct HudOptions {
    std::vector<std::string> withhold;          // service names the lookup answers null for
    long version = LW_IMAGEFILTER_VERSION;      // interface version handed to activate
    std::string server = "Ovra_HUDBETA";
    std::string module;                         // empty: module_path()
};

class Hud {
public:
    // Loads the module and activates the image filter; when activation
    // returns 0 it also creates one instance (the record of inst()).
    explicit Hud(const HudOptions &options = {});
    ~Hud();
    Hud(const Hud &) = delete;
    Hud &operator=(const Hud &) = delete;

    int activation() const { return activation_; }      // activate's result
    bool ok() const { return activation_ == 0 && handle_; }

    standin::Services &services() { return services_; }
    standin::Module &module() { return *module_; }
    const ImageFilterHandler &table() const { return table_; }

    LWInstance handle() const { return handle_; }
    ovra::hudinst &inst() const { return *static_cast<ovra::hudinst *>(handle_); }

    // A further instance; the harness destroys it at the end unless the test
    // destroys it first through destroy().
    LWInstance create();
    void destroy(LWInstance instance);
    LWError copy(LWInstance from, LWInstance to);

    // One frame pass of inst() over RGBA bytes (width * height * 4); returns
    // the output RGBA.
    std::vector<uint8_t> process(const std::vector<uint8_t> &rgba, int width, int height,
                                 int frame = 0, double time = 0.0);
    standin::Frame process(const standin::Frame &input, int frame = 0, double time = 0.0);
    standin::PassStats last_stats() const { return stats_; }

    // Scene storage of inst() (or another instance).
    void load(const std::string &text);
    void load(LWInstance instance, const std::string &text);
    std::string save();                     // up to the first zero byte
    std::string save_raw();                 // every byte the one write call got
    std::string save_raw(LWInstance instance);

    // The items "LW Item Info" answers from.
    void set_items(const standin::ItemSource *items) { services_.set_items(items); }

private:
    standin::Services services_;
    std::shared_ptr<standin::Module> module_;
    ImageFilterHandler table_{};
    int activation_ = -1;
    LWInstance handle_ = nullptr;
    std::vector<LWInstance> extra_;
    standin::PassStats stats_;
};

// The settings line of a HUD with one blinker on (changing every second
// frame) and one box, nothing else: frames that differ only in the
// blinker's phase.
std::string blinker_settings();

// RGBA bytes of a frame filled with one colour.
std::vector<uint8_t> solid_rgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace hudtest

#endif
