#include "standin/frei0r/shared_host.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "standin/frei0r/memory_copy.h"
#include "standin/host/install_paths.h"

namespace standin::frei0r {

namespace {

namespace fs = std::filesystem;

constexpr const char *kModuleName = "ovra_hud.p";

struct State {
    std::mutex mutex;
    EngineSetup setup;
    std::optional<Services> services;
    std::shared_ptr<Module> module;
    int module_memory = -1;     // the module's copy in memory, open for the process's life
    std::set<std::string> reported;
    int instances = 0;
};

// Never destroyed: the module stays loaded for the process (module()), and
// an editor's threads may still be in a call while the process exits.
State &state() {
    static State *s = new State;
    return *s;
}

void write_report(const std::string &text) {
    const std::string line = "ovrahud: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The module that belongs to this plug-in: beside it, in the installed
// layout (PREFIX/lib/frei0r-1/ beside PREFIX/lib/ovra-hud/) or in the build
// tree (build/frei0r-1/ beside build/bin/).
std::string find_module() {
    if (!state().setup.module_path.empty()) return state().setup.module_path;
    const fs::path folder = folder_of(reinterpret_cast<const void *>(&write_report));
    const fs::path module = find_companion(folder, kModuleName);
    std::error_code ec;
    if (fs::is_regular_file(module, ec)) return module.string();
    std::string looked;
    for (const fs::path &candidate : companion_candidates(folder, kModuleName))
        looked += (looked.empty() ? "" : ", ") + candidate.lexically_normal().string();
    throw LoadError("the HUD module " + std::string(kModuleName) + " of the plug-in in " + folder.string() +
                    " is missing: looked for " + looked + "; install Ovra HUD whole (cmake --install or its .deb) "
                    "or put " + kModuleName + " beside the plug-in");
}

// The module's loadable part in a file of memory of its own, whose
// descriptor stays open while the copy is loaded (the loader tells files
// apart by their identity, and a closed descriptor's number, hence the path,
// comes again).
int module_in_memory(const std::string &path) {
    std::string why;
    const int fd = copy_for_loading(path, kModuleName, why);
    if (fd < 0) throw LoadError("module " + why + "; render with one thread");
    return fd;
}

}  // namespace

void setup_engine(EngineSetup setup) {
    const std::lock_guard lock(state().mutex);
    state().setup = std::move(setup);
}

SharedHost::SharedHost() : lock_(state().mutex) {}

Services &SharedHost::services() {
    State &s = state();
    if (!s.services) {
        s.services.emplace();
        // Messages come during calls into the module, made with the lock held.
        s.services->on_message([](const Message &m) {
            const std::string text = "module " + std::string(kind_name(m.kind)) + ": " + m.line1 +
                                     (m.line2.empty() ? "" : " / " + m.line2);
            SharedHost::report_once(text, text);
        });
    }
    return *s.services;
}

std::shared_ptr<Module> SharedHost::module() {
    State &s = state();
    if (s.module) return s.module;
    const std::string path = find_module();
    if (!s.setup.module_from_memory) {
        s.module = Module::open(path);
        return s.module;
    }
    const int fd = module_in_memory(path);
    try {
        s.module = Module::open("/proc/self/fd/" + std::to_string(fd));
    } catch (...) {
        ::close(fd);
        throw;
    }
    s.module_memory = fd;
    return s.module;
}

// An editor that runs for days may meet any number of different messages
// (every scene path typed, every item a changed scene lacks): past this many
// the set starts again, so a message may come a second time after a
// thousand others, and the set never grows beyond it.
constexpr std::size_t kReportsKept = 1000;

void SharedHost::report_once(const std::string &key, const std::string &text) {
    // The dispatching plug-in says each message once over all copies.
    if (state().setup.report) return state().setup.report(key.c_str(), text.c_str());
    std::set<std::string> &reported = state().reported;
    if (reported.count(key)) return;
    if (reported.size() >= kReportsKept) reported.clear();
    reported.insert(key);
    write_report(text);
}

void SharedHost::instance_made() { ++state().instances; }

void SharedHost::instance_gone() {
    State &s = state();
    if (--s.instances > 0) return;
    s.services.reset();
}

}  // namespace standin::frei0r
