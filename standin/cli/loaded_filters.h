// The module loaded and a scene's filters made on it, for the renders of
// `hud render` (image files, pipes and videos alike).
#ifndef STANDIN_CLI_LOADED_FILTERS_H
#define STANDIN_CLI_LOADED_FILTERS_H

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "standin/cli/render_command.h"
#include "standin/cli/render_request.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "standin/render/console.h"
#include "standin/render/outline_layers.h"
#include "standin/render/render.h"
#include "standin/scene/scene.h"

namespace standin {

struct LoadedFilters {
    std::optional<Services> services;   // one a process: gone before a worker is forked
    std::shared_ptr<Module> module;
    std::optional<Renderer> renderer;
    std::optional<OutlineLayers> outlines;  // when a filter has an outline
    void unload() {
        outlines.reset();
        renderer.reset();
        module.reset();
        services.reset();
    }
};

// Loads the request's module and makes the scene's filters, with the
// module's messages and the warnings of unknown items (naming the request's
// scene) going to the console. Returns 0, or the exit status after saying on
// `err` what failed.
int load_filters(const RenderRequest &request, const Scene &scene, RenderConsole &console, LoadedFilters &loaded,
                 std::ostream &err);

}  // namespace standin

#endif
