/*
 * Carries out a render in three stages, each with its own error handling: check what the user
 * gave, open the module and build the renderer, then render the frames. Exceptions caught on the
 * way become one line on err and an exit status, so a later stage runs only if the earlier ones
 * succeeded. The frame range and the output pattern settled in the first stage are what the last
 * one uses.
 */
#include "render_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace standin {

std::string default_module_path() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the name is returned without a folder.
    if (ec) return "ovra_hud.p";
    return (exe.parent_path() / "ovra_hud.p").string();
}

// A minus sign can be a sign or the separator, and position decides which. In "-5--1" the first
// number takes "-5", the next minus separates, and the second number takes "-1"; "7" gives 7 to 7.
FrameRange parse_frame_range(const std::string &text) {
    const auto bad = [&] {
        return UsageError("--frames " + text + ": expected A-B (first and last frame) or one frame A");
    };
    // One whole number, optionally negative, starting at pos.
    std::size_t pos = 0;
    const auto number = [&]() -> int {
        const std::size_t begin = pos;
        if (pos < text.size() && text[pos] == '-') ++pos;
        const std::size_t digits = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        // Catches a lone sign, an empty text and a missing second number, as in "5-".
        if (pos == digits) throw bad();
        const std::string s = text.substr(begin, pos - begin);
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise reject a good number.
        errno = 0;
        const long long v = std::strtoll(s.c_str(), nullptr, 10);
        if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            throw UsageError("--frames " + text + ": frame " + s + " is out of range");
        return static_cast<int>(v);
    };
    FrameRange r;
    r.first = number();
    r.last = r.first;
    if (pos < text.size()) {
        if (text[pos] != '-') throw bad();
        ++pos;
        r.last = number();
    }
    // Text left over after the numbers, such as the x in "1-5x", is refused instead of ignored.
    if (pos != text.size()) throw bad();
    if (r.last < r.first)
        throw UsageError("--frames " + text + ": the last frame comes before the first; give A-B with A <= B");
    return r;
}

int run_render(const RenderOptions &options, std::ostream &err) {
    // Parse everything the user gave before doing any work.
    std::optional<Scene> scene;
    FrameRange range;
    std::optional<FramePattern> pattern;
    try {
        if (options.scene.empty()) throw UsageError("render: give a scene file (hud render SCENE -o PATTERN)");
        scene.emplace(Scene::load(options.scene));
        range = {scene->first_frame, scene->last_frame};
        if (!options.frames.empty()) {
            range = parse_frame_range(options.frames);
            if (range.first < scene->first_frame || range.last > scene->last_frame)
                throw UsageError("--frames " + options.frames + ": the scene " + options.scene + " has frames " +
                                 std::to_string(scene->first_frame) + "-" + std::to_string(scene->last_frame) +
                                 "; give a range inside it");
        }
        try {
            pattern.emplace(options.output);
        } catch (const PatternError &e) {
            // Rethrown as a usage error so that the outer handler reports it with the option's
            // name in front.
            throw UsageError(std::string("-o: ") + e.what());
        }
        // A name without a field is fine for one frame; with more, each frame would overwrite the
        // one before.
        if (!pattern->has_field() && range.count() > 1)
            throw UsageError("-o " + options.output + ": " + std::to_string(range.count()) +
                             " frames would all go to one file; put a frame field such as %04d in the name");
    } catch (const UsageError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const SceneError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    }

    // Declared before the renderer, as the module is, so both locals are destroyed after the
    // renderer built from them.
    Services services;
    services.on_message([&err](const Message &m) {
        err << "hud: module " << kind_name(m.kind) << ": " << m.line1;
        if (!m.line2.empty()) err << " / " << m.line2;
        err << "\n";
    });
    std::shared_ptr<Module> module;
    std::optional<Renderer> renderer;
    const std::string module_path = options.module.empty() ? default_module_path() : options.module;
    try {
        module = Module::open(module_path);
        renderer.emplace(*scene, module, services);
    } catch (const LoadError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const SceneError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const FilterError &e) {
        err << "hud: " << e.what() << "\n";
        // A filter error counts as a render failure, status 1, while load and scene errors at this
        // stage give the usage status, 2.
        return kExitRenderFailure;
    }
    // Set before render is called, so that lookups made during the frames are reported.
    renderer->on_unknown_item([&](LWItemID id) {
        if (id == 0) {
            err << "hud: warning: the module asked about item 0 (no item), answered with zeros; "
                   "the scene may lack an item it needs, such as a camera\n";
        } else {
            err << "hud: warning: the settings name item " << id << ", which the scene " << options.scene
                << " does not have; it is answered with zeros (hud items lists the scene's items)\n";
        }
    });

    try {
        BackgroundSource background(*scene);
        PatternSink sink(*pattern);
        renderer->render(range, background, sink);
    } catch (const RenderError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitRenderFailure;
    } catch (const std::bad_alloc &) {
        // Memory running out gets its own message and the same status as other render failures.
        err << "hud: out of memory while rendering " << options.scene << "\n";
        return kExitRenderFailure;
    }
    return kExitOk;
}

}  // namespace standin
