#include "standin/edit/preview_worker.h"

#include <signal.h>
#include <sys/prctl.h>

#include <filesystem>
#include <stdexcept>

#include "standin/frames/png_encode.h"
#include "standin/edit/script_driver.h"
#include "standin/host/filter.h"
#include "standin/host/services.h"
#include "standin/render/outline_layers.h"
#include "standin/render/render.h"
#include "standin/scene/background.h"

namespace standin {

namespace {

// The edited filter's settings line after the edit so far and an OK on every
// panel left open.
std::string replayed_settings(const Scene &scene, const FilterSpec &spec, const std::shared_ptr<Module> &module,
                              Services &services, const PreviewRequest &request) {
    Filter edited(module, services, spec.server);
    if (request.base) edited.load(*request.base);
    else if (spec.settings) edited.load(*spec.settings);
    const std::string &script = request.script;
    const std::filesystem::path scene_path(scene.path());
    ScriptDriver replay(script, "the edit so far", scene_path.parent_path());
    replay.finish_with_ok();
    PanelServices &panels = services.panels();
    panels.set_driver(&replay);
    const int result = module->activate(LW_IMAGEFILTER_INTERFACE_CLASS, spec.server, LW_IMAGEFILTER_VERSION,
                                        services.global(), edited.instance());
    panels.set_driver(nullptr);
    if (replay.error()) throw std::runtime_error(*replay.error());
    if (panels.aborted()) throw std::runtime_error(panels.abort_reason());
    if (result != 0)
        throw std::runtime_error("the module's settings interface failed (result " + std::to_string(result) + ")");
    return edited.save();
}

}  // namespace

Frame render_live_preview(const Scene &scene, std::size_t filter_index, const std::shared_ptr<Module> &module,
                          const PreviewRequest &request, std::string *settings) {
    if (filter_index >= scene.filters.size()) throw std::runtime_error("the scene has no filter to preview");
    if (request.frame < scene.first_frame || request.frame > scene.last_frame)
        throw std::runtime_error("frame " + std::to_string(request.frame) + " is not one of the scene's frames " +
                                 std::to_string(scene.first_frame) + " to " + std::to_string(scene.last_frame));
    // Messages of the module (a load or a save that did not work) were shown
    // by the edit itself; here they are kept and only errors of the render
    // count.
    Services services;
    // A replay opens as many panels as the edit so far: what the services
    // record of them keeps the recent part only, as in the edit itself.
    services.keep_recent(20);
    services.panels().keep_recent(8, 500);
    services.set_items(&scene);
    Scene shown = scene;
    shown.filters[filter_index].settings =
        replayed_settings(scene, scene.filters[filter_index], module, services, request);
    if (settings) *settings = *shown.filters[filter_index].settings;
    for (FilterSpec &f : shown.filters) f.outline = request.outline;

    services.clear_messages();
    Renderer renderer(shown, module, services);
    std::optional<OutlineLayers> outlines;
    if (request.outline) outlines.emplace(shown, module, services);
    renderer.preroll(shown.first_frame, request.frame);
    BackgroundSource background(shown);
    Frame image;
    try {
        image = renderer.process(background.frame(request.frame), request.frame);
    } catch (const ImageError &e) {
        throw RenderError(std::string("background ") + e.what());
    }
    if (outlines) outlines->apply(image, request.frame);
    return image;
}

int serve_previews(const Scene &scene, std::size_t filter_index, const std::shared_ptr<Module> &module, int fd) {
    // An editor that dies while a preview is drawn takes the worker with it;
    // one that died before this point closed the socket, which ends the loop.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::signal(SIGINT, SIG_IGN);
    PreviewChannel channel(fd);
    for (;;) {
        PreviewRequest request;
        const PreviewChannel::Got got = channel.read_request(request);
        if (got == PreviewChannel::Got::End) return 0;
        if (got != PreviewChannel::Got::Message) return 2;
        PreviewAnswer answer;
        try {
            answer.bytes = encode_png(render_live_preview(scene, filter_index, module, request, &answer.settings));
            answer.ok = true;
        } catch (const std::exception &e) {
            answer.bytes = e.what();
        }
        if (!channel.write_answer(answer)) return 0;     // the editor has gone
    }
}

}  // namespace standin
