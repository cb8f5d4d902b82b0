#include "shared_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace standin::frei0r {

namespace {

namespace fs = std::filesystem;

constexpr const char *kModuleName = "ovra_hud.p";

struct State {
    std::mutex mutex;
    std::optional<Services> services;
    std::shared_ptr<Module> module;
    std::set<std::string> reported;
    int instances = 0;
};

State &state() {
    static State s;
    return s;
}

void write_report(const std::string &text) {
    const std::string line = "ovrahud: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The plug-in's own file, as the editor opened it.
fs::path plugin_file() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&write_report), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    const fs::path file = fs::absolute(info.dli_fname, ec);
    return ec ? fs::path(info.dli_fname) : file;
}

// Where the module may lie relative to the plug-in's folder: beside it (a
// plug-in copied into a folder of its own), in the installed layout
// (PREFIX/lib/frei0r-1/ beside PREFIX/lib/ovra-hud/), and in the build tree
// (build/frei0r-1/ beside build/bin/).
std::vector<fs::path> module_candidates(const fs::path &folder) {
    return {folder / kModuleName, folder / ".." / "ovra-hud" / kModuleName,
            folder / ".." / "lib" / "ovra-hud" / kModuleName, folder / ".." / "bin" / kModuleName};
}

std::string find_module() {
    const fs::path plugin = plugin_file();
    std::vector<fs::path> folders{plugin.parent_path()};
    std::error_code ec;
    const fs::path real = fs::canonical(plugin, ec);
    if (!ec && real.parent_path() != folders[0]) folders.push_back(real.parent_path());
    std::string looked;
    for (const fs::path &folder : folders) {
        for (const fs::path &candidate : module_candidates(folder)) {
            if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
            looked += (looked.empty() ? "" : ", ") + candidate.lexically_normal().string();
        }
    }
    throw LoadError("the HUD module " + std::string(kModuleName) + " of the plug-in " + plugin.string() +
                    " is missing: looked for " + looked +
                    "; install Ovra HUD whole (cmake --install or its .deb) or put " + kModuleName +
                    " beside the plug-in");
}

}  // namespace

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
    if (!s.module) s.module = Module::open(find_module());
    return s.module;
}

void SharedHost::report_once(const std::string &key, const std::string &text) {
    if (state().reported.insert(key).second) write_report(text);
}

void SharedHost::instance_made() { ++state().instances; }

void SharedHost::instance_gone() {
    State &s = state();
    if (--s.instances > 0) return;
    s.module.reset();
    s.services.reset();
}

}  // namespace standin::frei0r
