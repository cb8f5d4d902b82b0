// Loading the module and the scene's filters for a render.
#include "standin/cli/loaded_filters.h"

namespace standin {

// Fills `loaded` in the order its parts depend on each other: services, module, renderer, then
// outlines if a filter has one; unload() goes the opposite way. A module file or scene that cannot
// be used gives kExitUsage, a filter that fails gives kExitRenderFailure, and what was made before
// the failure stays in `loaded`.
int load_filters(const RenderRequest &request, const Scene &scene, RenderConsole &console, LoadedFilters &loaded,
                 std::ostream &err) {
    const RenderOptions &options = request.options;
    const std::string &scene_name = request.scene_name;
    loaded.services.emplace();
    // Set before the module is opened, so a message during loading finds it. It holds references
    // to the options and the console, which must outlive the services.
    loaded.services->on_message([&options, &console](const Message &m) {
        if (options.quiet && m.kind != Message::Error) return;
        console.say("hud: module " + std::string(kind_name(m.kind)) + ": " + m.line1 +
                    (m.line2.empty() ? "" : " / " + m.line2));
    });
    try {
        loaded.module = Module::open(request.module_path);
        loaded.renderer.emplace(scene, loaded.module, *loaded.services);
        if (has_outline(scene)) loaded.outlines.emplace(scene, loaded.module, *loaded.services);
    } catch (const LoadError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const SceneError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitUsage;
    } catch (const FilterError &e) {
        err << "hud: " << e.what() << "\n";
        return kExitRenderFailure;
    }
    loaded.renderer->on_unknown_item([&options, &console, scene_name](LWItemID id) {
        if (!options.quiet) console.say("hud: " + unknown_item_warning(id, scene_name));
    });
    if (options.hud_only) loaded.renderer->set_hud_to_alpha();
    return 0;
}

}  // namespace standin
