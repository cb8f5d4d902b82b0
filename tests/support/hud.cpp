/*
 * Takes a built module through its whole life. The constructor opens it, has activation fill
 * table_ and creates the first instance; frames, copies and storage then go through that table.
 * The destructor's body destroys the remaining instances while the module and services, which are
 * members, still exist.
 */
#include "support/hud.h"

#include <algorithm>
#include <stdexcept>

namespace hudtest {

Hud::Hud(const HudOptions &options) {
    // Withholding comes before activation, because activate can already look services up.
    for (const auto &s : options.withhold) services_.withhold(s);
    module_ = standin::Module::open(options.module.empty() ? module_path() : options.module);
    activation_ = module_->activate(LW_IMAGEFILTER_HANDLER_CLASS, options.server, options.version,
                                    services_.global(), &table_);
    // A failed activation does not throw: handle_ stays null and ok() false, so a test can examine
    // activation().
    if (activation_ == 0 && table_.create) {
        LWError err = nullptr;
        handle_ = table_.create(&err);
    }
}

Hud::~Hud() {
    for (LWInstance i : extra_) table_.destroy(i);
    if (handle_) table_.destroy(handle_);
}

LWInstance Hud::create() {
    if (!table_.create) throw std::logic_error("Hud::create: the filter was not activated");
    LWError err = nullptr;
    LWInstance i = table_.create(&err);
    if (i) extra_.push_back(i);
    return i;
}

void Hud::destroy(LWInstance instance) {
    // The instance is forgotten before it is destroyed, so the destructor cannot destroy it twice.
    // Once the first instance is gone, ok() is false and process() throws.
    if (instance == handle_) {
        handle_ = nullptr;
    } else {
        extra_.erase(std::remove(extra_.begin(), extra_.end(), instance), extra_.end());
    }
    table_.destroy(instance);
}

LWError Hud::copy(LWInstance from, LWInstance to) { return table_.copy(from, to); }

standin::Frame Hud::process(const standin::Frame &input, int frame, double time) {
    if (!ok()) throw std::logic_error("Hud::process: no instance (activation failed)");
    standin::Frame output;
    stats_ = standin::run_pass(table_, handle_, input, output, frame, time);
    return output;
}

std::vector<uint8_t> Hud::process(const std::vector<uint8_t> &rgba, int width, int height,
                                  int frame, double time) {
    return process(standin::Frame(width, height, rgba), frame, time).bytes();
}

void Hud::load(const std::string &text) { load(handle_, text); }
void Hud::load(LWInstance instance, const std::string &text) {
    standin::load_settings(table_, instance, text);
}
std::string Hud::save() { return standin::stored_settings(save_raw()); }
std::string Hud::save_raw() { return save_raw(handle_); }
std::string Hud::save_raw(LWInstance instance) { return standin::save_settings_raw(table_, instance); }

std::vector<uint8_t> solid_rgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    standin::Frame f(width, height);
    f.fill(r, g, b, a);
    return f.bytes();
}

// Makes a Hud of its own to save from, so call it while no other Hud is alive.
std::string blinker_settings() {
    Hud h;
    h.inst().blink_on[0] = 1;
    h.inst().blink[0][0] = 30;
    h.inst().blink[0][1] = 30;
    h.inst().blink[0][2] = 40;
    h.inst().blink[0][3] = 2;
    h.inst().box_on[1] = 1;
    h.inst().box[1][0] = 5;
    h.inst().box[1][1] = 5;
    h.inst().box[1][2] = 60;
    h.inst().box[1][3] = 90;
    return h.save();
}

}  // namespace hudtest
