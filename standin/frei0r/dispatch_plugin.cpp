// ovrahud.so, the frei0r filter that ffmpeg, MLT (melt, Kdenlive, Shotcut)
// and GStreamer load: it hands every call to a copy of the plug-in's engine
// (ovrahud_engine.so, the entry points of plugin.cpp). The module keeps a
// frame pass's state in module-level variables, and so does the host code
// that serves it, so one loaded copy of the engine runs one pass at a time.
// Editors that render on several threads make one instance per thread (melt's
// real_time=-N: N instances); each new instance gets a copy of the engine of
// its own while there are fewer copies than cores, so their passes run at
// once. The first copy is the engine's file; the others are loaded from
// copies of it in memory (the dynamic loader loads a file once per process),
// and each loads its own copy of the module the same way. Messages are said
// once over all copies. Nothing here throws: the editor is C.
extern "C" {
#include <frei0r.h>
}

#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "standin/frei0r/failure_marker.h"
#include "standin/frei0r/memory_copy.h"
#include "standin/frei0r/plugin_identity.h"
#include "standin/host/install_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kEngineName = "ovrahud_engine.so";
constexpr const char *kModuleName = "ovra_hud.p";

using SetupFunc = int (*)(const char *, int, void (*)(const char *, const char *));

// One loaded copy of the engine and its entry points.
struct Engine {
    void *handle = nullptr;
    int memory_file = -1;       // the copy's bytes, open while it is loaded
    int instances = 0;          // under the pool's lock
    decltype(&f0r_get_plugin_info) get_plugin_info = nullptr;
    decltype(&f0r_get_param_info) get_param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set_param_value = nullptr;
    decltype(&f0r_get_param_value) get_param_value = nullptr;
    decltype(&f0r_update) update = nullptr;
};

// An instance as the editor holds it: the engine's instance and its copy, or
// none when no engine could be loaded (its frames are marked).
struct Instance {
    Engine *engine = nullptr;
    f0r_instance_t inner = nullptr;
    unsigned width = 0, height = 0;
};

struct Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<Engine>> engines;   // never unloaded: editors load and unload plug-ins at will
    std::string failure;                            // why no engine could be loaded, once it failed
    std::size_t loading = 0;                        // copies being loaded outside the lock
    std::size_t copies_begun = 0;                   // the number of the last copy begun
};

Pool &pool() {
    static Pool p;
    return p;
}

// Each message once in the process, over all copies (among the last
// thousand keys, so that an editor running for days keeps no more).
void report_once(const char *key, const char *text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    try {
        const std::lock_guard lock(mutex);
        if (said.count(key)) return;
        if (said.size() >= 1000) said.clear();
        said.insert(key);
    } catch (...) {
        // Out of memory: said, perhaps again.
    }
    std::fprintf(stderr, "ovrahud: %s\n", text);
    std::fflush(stderr);
}

void dummy_for_address() {}

fs::path folder_of_plugin() { return standin::folder_of(reinterpret_cast<const void *>(&dummy_for_address)); }

// Where the engine or the module lies: beside the plug-in, in the installed
// layout or the build tree; empty (and `why` said) when it is not there.
std::string find(const char *name, std::string &why) {
    const fs::path folder = folder_of_plugin();
    const fs::path path = standin::find_companion(folder, name);
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path.string();
    std::string looked;
    for (const fs::path &candidate : standin::companion_candidates(folder, name))
        looked += (looked.empty() ? "" : ", ") + candidate.lexically_normal().string();
    why = std::string(name) + " of the plug-in in " + folder.string() + " is missing: looked for " + looked +
          "; install Ovra HUD whole (cmake --install or its .deb) or put " + name + " beside the plug-in";
    return "";
}

// Loads copy number `index` of the engine; null with `why` said.
std::unique_ptr<Engine> load_engine(std::size_t index, std::string &why) {
    const std::string engine_path = find(kEngineName, why);
    if (engine_path.empty()) return nullptr;
    const std::string module_path = find(kModuleName, why);
    if (module_path.empty()) return nullptr;
    auto e = std::make_unique<Engine>();
    std::string open_path = engine_path;
    if (index > 0) {
        e->memory_file = standin::frei0r::copy_for_loading(engine_path, kEngineName, why);
        if (e->memory_file < 0) return nullptr;
        open_path = "/proc/self/fd/" + std::to_string(e->memory_file);
    }
    e->handle = ::dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!e->handle) {
        const char *error = ::dlerror();
        why = engine_path + ": not loadable (" + (error ? error : "no reason given") + ")";
        if (e->memory_file >= 0) ::close(e->memory_file);
        return nullptr;
    }
    bool complete = true;
    const auto bind = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(e->handle, name));
        complete = complete && fn;
    };
    bind(e->get_plugin_info, "f0r_get_plugin_info");
    bind(e->get_param_info, "f0r_get_param_info");
    bind(e->construct, "f0r_construct");
    bind(e->destruct, "f0r_destruct");
    bind(e->set_param_value, "f0r_set_param_value");
    bind(e->get_param_value, "f0r_get_param_value");
    bind(e->update, "f0r_update");
    SetupFunc setup = nullptr;
    bind(setup, "ovrahud_engine_setup");
    auto *init = reinterpret_cast<int (*)()>(::dlsym(e->handle, "f0r_init"));
    if (!complete || !init || !init() || !setup(module_path.c_str(), index > 0 ? 1 : 0, &report_once)) {
        why = engine_path + ": not the engine of this plug-in (an entry point is missing or failed); install "
                            "Ovra HUD whole";
        return nullptr;   // left loaded: a half-started copy is not worth the risk of unloading it
    }
    return e;
}

// As many copies as the cores this process may run on (taskset, a farm's
// allocation: the affinity of the calling thread, which an editor's threads
// take from the process), so that every core can run a pass; more would only
// cost memory.
int most_engines() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int allowed = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    const int count = allowed > 0 ? allowed : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(count, 1, 64);
}

// The first copy, for the descriptions; null when no engine loads.
Engine *first_engine() {
    Pool &p = pool();
    const std::lock_guard lock(p.mutex);
    if (p.engines.empty() && p.failure.empty()) {
        auto e = load_engine(0, p.failure);
        if (e) p.engines.push_back(std::move(e));
    }
    return p.engines.empty() ? nullptr : p.engines.front().get();
}

// The copy for a new instance: one with no instance, else a new one while
// there are fewer than cores, else the one with the fewest instances. Counts
// the instance in. A new copy is loaded outside the lock (some milliseconds:
// the copy of the file, the loader's relocations), so that instances made on
// several threads at once, as melt makes them at its first frames, load
// their copies side by side.
Engine *engine_for_new_instance() {
    if (!first_engine()) return nullptr;
    Pool &p = pool();
    std::size_t index = 0;
    {
        const std::lock_guard lock(p.mutex);
        Engine *chosen = nullptr;
        for (const auto &e : p.engines)
            if (!chosen || e->instances < chosen->instances) chosen = e.get();
        const bool room = static_cast<int>(p.engines.size() + p.loading) < most_engines();
        if (chosen->instances == 0 || !room) {
            ++chosen->instances;
            return chosen;
        }
        ++p.loading;
        index = ++p.copies_begun;
    }
    std::string why;
    std::unique_ptr<Engine> loaded;
    try {
        loaded = load_engine(index, why);
    } catch (...) {
        const std::lock_guard lock(p.mutex);
        --p.loading;
        throw;
    }
    const std::lock_guard lock(p.mutex);
    --p.loading;
    if (loaded) {
        p.engines.push_back(std::move(loaded));
        ++p.engines.back()->instances;
        return p.engines.back().get();
    }
    report_once(("copy " + why).c_str(),
                ("a further copy of the engine could not be loaded (" + why +
                 "); instances share the copies there are, their passes one at a time").c_str());
    Engine *chosen = nullptr;
    for (const auto &e : p.engines)
        if (!chosen || e->instances < chosen->instances) chosen = e.get();
    ++chosen->instances;
    return chosen;
}

void instance_gone(Engine &e) {
    Pool &p = pool();
    const std::lock_guard lock(p.mutex);
    --e.instances;
}

Instance *instance(f0r_instance_t i) { return static_cast<Instance *>(i); }

}  // namespace

extern "C" {

int f0r_init(void) { return 1; }

void f0r_deinit(void) {}

void f0r_get_plugin_info(f0r_plugin_info_t *info) {
    Engine *e = nullptr;
    try {
        e = first_engine();
    } catch (...) {
    }
    if (e) return e->get_plugin_info(info);
    // No engine: a filter without parameters, whose frames are marked.
    standin::frei0r::describe_plugin(
        info, 0, "Stamps the head-up display of an Ovra HUD scene into each frame (not installed whole)");
}

void f0r_get_param_info(f0r_param_info_t *info, int index) {
    Engine *e = nullptr;
    try {
        e = first_engine();
    } catch (...) {
    }
    if (e) e->get_param_info(info, index);
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        auto made = std::make_unique<Instance>();
        made->width = width;
        made->height = height;
        made->engine = engine_for_new_instance();
        if (made->engine) {
            made->inner = made->engine->construct(width, height);
            if (!made->inner) {
                instance_gone(*made->engine);
                return nullptr;
            }
        }
        return made.release();
    } catch (...) {
        report_once("construct", "making an instance failed: out of memory; the plug-in goes on");
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t i) {
    Instance *in = instance(i);
    if (!in) return;
    if (in->engine) {
        in->engine->destruct(in->inner);
        try {
            instance_gone(*in->engine);
        } catch (...) {
        }
    }
    delete in;
}

void f0r_set_param_value(f0r_instance_t i, f0r_param_t param, int index) {
    Instance *in = instance(i);
    if (in && in->engine) in->engine->set_param_value(in->inner, param, index);
}

void f0r_get_param_value(f0r_instance_t i, f0r_param_t param, int index) {
    Instance *in = instance(i);
    if (in && in->engine) in->engine->get_param_value(in->inner, param, index);
}

void f0r_update(f0r_instance_t i, double time, const uint32_t *inframe, uint32_t *outframe) {
    Instance *in = instance(i);
    if (!in) return;
    if (in->engine) return in->engine->update(in->inner, time, inframe, outframe);
    try {
        Pool &p = pool();
        std::string why;
        {
            const std::lock_guard lock(p.mutex);
            why = p.failure;
        }
        report_once(("no engine " + why).c_str(),
                    ("the HUD cannot be drawn: " + why + "; frames carry a red and white border for the missing HUD")
                        .c_str());
    } catch (...) {
        // Out of memory: the frame is still marked.
    }
    const std::size_t bytes = std::size_t{in->width} * in->height * 4;
    if (inframe && outframe && inframe != outframe && bytes) std::memmove(outframe, inframe, bytes);
    standin::frei0r::draw_failure_marker(reinterpret_cast<uint8_t *>(outframe), in->width, in->height);
}

}  // extern "C"
