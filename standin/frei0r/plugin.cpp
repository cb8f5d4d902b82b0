// The frei0r entry points of the plug-in's engine, ovrahud_engine.so, which
// ovrahud.so (dispatch_plugin.cpp) loads in one or more copies and hands the
// editor's calls to: plug-in and parameter descriptions, and each call
// handed to its instance. No exception leaves a
// call, not even an allocation that fails: the editor is C, and an exception
// into it ends the editor. A frame whose call fails is marked as one without
// its HUD.
extern "C" {
#include <frei0r.h>
}

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "standin/frei0r/hud_effect.h"
#include "standin/frei0r/plugin_identity.h"
#include "standin/frei0r/shared_host.h"

namespace {

using standin::frei0r::HudEffect;
using standin::frei0r::Param;

struct ParamInfo {
    const char *name;
    int type;
    const char *explanation;
};

constexpr ParamInfo kParams[standin::frei0r::kParamCount] = {
    {"scene", F0R_PARAM_STRING, "Path of the scene file (JSON) whose HUD is stamped"},
    {"time unit", F0R_PARAM_DOUBLE,
     "Seconds per unit of the time the editor passes (default: the editor's own, 0.001 in ffmpeg, 1 elsewhere)"},
    {"first frame", F0R_PARAM_STRING,
     "The scene frame at the source's first frame, a number (default, or empty: the scene's first frame)"},
    {"hud only", F0R_PARAM_BOOL, "The HUD alone on transparent black, to composite over the footage"},
    // MLT sets a frei0r parameter from the filter's property of the same
    // name: this one is the filter's own in-point, which its times count from.
    {"in", F0R_PARAM_DOUBLE, "Set by MLT: the filter's in-point in frames, which its times count from (leave it)"},
    // MLT's XML loader resolves a property of this name against the
    // project's folder, where Kdenlive saves paths relative to it.
    {"resource", F0R_PARAM_STRING,
     "The scene file as a project file names it (MLT resolves it against the project's folder); used while "
     "\"scene\" is empty"},
};

HudEffect *effect(f0r_instance_t instance) { return static_cast<HudEffect *>(instance); }

// The entry points whose failures are reported, each said once: a failure
// that repeats on every frame would flood the editor's log.
enum class Call { Construct, Destruct, SetParam, GetParam, Update, Count };

const char *call_name(Call call) {
    switch (call) {
        case Call::Construct: return "making an instance";
        case Call::Destruct: return "ending an instance";
        case Call::SetParam: return "setting a parameter";
        case Call::GetParam: return "reading a parameter";
        case Call::Update: return "stamping a frame";
        case Call::Count: break;
    }
    return "a call";
}

// Says why a call failed, with no allocation of its own: the failure may be
// that memory ran out.
void report_failure(Call call, const char *why) {
    static std::atomic<bool> said[static_cast<int>(Call::Count)];
    if (said[static_cast<int>(call)].exchange(true)) return;
    std::fprintf(stderr, "ovrahud: %s failed: %s; the plug-in goes on (frames whose stamping fails carry a red and white border)\n",
                 call_name(call), why);
    std::fflush(stderr);
}

// Runs one call, keeping every exception inside the plug-in. True when the
// call went through.
template <typename F>
bool guarded(Call call, F &&f) noexcept {
    try {
        f();
        return true;
    } catch (const std::bad_alloc &) {
        report_failure(call, "out of memory");
    } catch (const std::exception &e) {
        report_failure(call, e.what());
    } catch (...) {
        report_failure(call, "an unexpected error");
    }
    return false;
}

}  // namespace

extern "C" {

int f0r_init(void) { return 1; }

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t *info) {
    standin::frei0r::describe_plugin(info, standin::frei0r::kParamCount,
                                     "Stamps the head-up display of an Ovra HUD scene into each frame");
}

void f0r_get_param_info(f0r_param_info_t *info, int index) {
    if (index < 0 || index >= standin::frei0r::kParamCount) return;
    info->name = kParams[index].name;
    info->type = kParams[index].type;
    info->explanation = kParams[index].explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    HudEffect *made = nullptr;
    guarded(Call::Construct, [&] { made = new HudEffect(width, height); });
    return made;
}

void f0r_destruct(f0r_instance_t instance) {
    guarded(Call::Destruct, [&] { delete effect(instance); });
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param) return;
    HudEffect &e = *effect(instance);
    guarded(Call::SetParam, [&] {
        switch (static_cast<Param>(index)) {
            case Param::Scene: e.set_scene(*static_cast<f0r_param_string *>(param)); break;
            case Param::TimeUnit: e.set_time_unit(*static_cast<f0r_param_double *>(param)); break;
            case Param::FirstFrame: e.set_first_frame(*static_cast<f0r_param_string *>(param)); break;
            case Param::HudOnly: e.set_hud_only(*static_cast<f0r_param_bool *>(param) >= 0.5); break;
            case Param::InPoint: e.set_in_point(*static_cast<f0r_param_double *>(param)); break;
            case Param::Resource: e.set_resource(*static_cast<f0r_param_string *>(param)); break;
        }
    });
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param) return;
    HudEffect &e = *effect(instance);
    guarded(Call::GetParam, [&] {
        switch (static_cast<Param>(index)) {
            case Param::Scene: *static_cast<f0r_param_string *>(param) = const_cast<char *>(e.scene_text()); break;
            case Param::TimeUnit: *static_cast<f0r_param_double *>(param) = e.time_unit(); break;
            case Param::FirstFrame:
                *static_cast<f0r_param_string *>(param) = const_cast<char *>(e.first_frame_text());
                break;
            case Param::HudOnly: *static_cast<f0r_param_bool *>(param) = e.hud_only() ? 1.0 : 0.0; break;
            case Param::InPoint: *static_cast<f0r_param_double *>(param) = e.in_point(); break;
            case Param::Resource:
                *static_cast<f0r_param_string *>(param) = const_cast<char *>(e.resource_text());
                break;
        }
    });
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t *inframe, uint32_t *outframe) {
    if (!instance) return;
    HudEffect &e = *effect(instance);
    const bool done = guarded(Call::Update, [&] {
        e.update(time, reinterpret_cast<const uint8_t *>(inframe), reinterpret_cast<uint8_t *>(outframe));
    });
    if (!done) e.mark_missing(reinterpret_cast<const uint8_t *>(inframe), reinterpret_cast<uint8_t *>(outframe));
}

// Called by the dispatching plug-in once, before any instance of this copy.
// Returns 1 when done.
int ovrahud_engine_setup(const char *module_path, int module_from_memory,
                         void (*report)(const char *key, const char *text)) {
    return guarded(Call::Construct, [&] {
        standin::frei0r::setup_engine({module_path ? module_path : "", module_from_memory != 0, report});
    }) ? 1 : 0;
}

}  // extern "C"
