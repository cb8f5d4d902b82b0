/*
 * Runs one browser editing session of a filter's settings, from checked options to the page's
 * closing text. run_web_interface starts an HTTP server, installs a WebDriver on the panel
 * services and then blocks in the module's activate call while the server's threads pass the
 * user's actions to that driver. Once activate returns, the panel log and the driver tell how it
 * ended, and conclude turns that into the text shown on the page before the server stops. The
 * driver is shared by both sides, so it is built before the server and destroyed after it.
 */
#include "standin/edit/web_edit.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "standin/edit/preview_process.h"
#include "standin/edit/terminal_lines.h"
#include "standin/edit/web_driver.h"
#include "standin/edit/web_server.h"
#include "standin/render/outline_layers.h"

namespace standin {

std::string check_web_options(const WebEditOptions &options, const Scene &scene) {
    // Both ends pass: 0 and 65535 are accepted, -1 and 65536 are refused.
    if (options.port < 0 || options.port > 65535)
        return "--port " + std::to_string(options.port) + ": a TCP port is 1 to 65535 (0 picks a free one)";
    // Without a chosen frame there is nothing to check. For a scene of frames 10 to 20, 10 and 20
    // pass, while 9 and 21 give the error.
    if (options.frame && (*options.frame < scene.first_frame || *options.frame > scene.last_frame))
        return "--frame " + std::to_string(*options.frame) + ": the scene's frames are " +
               std::to_string(scene.first_frame) + " to " + std::to_string(scene.last_frame) +
               "; choose one of them";
    return {};
}

WebEditResult run_web_interface(const WebEditTarget &target, const std::string &server,
                                const WebEditOptions &options, std::ostream &out,
                                const std::function<std::string(const WebEditResult &)> &conclude) {
    const Scene &scene = target.scene;
    const std::filesystem::path scene_path(scene.path());
    // A bare file name has no parent path, so the current directory stands in for it.
    std::filesystem::path folder = scene_path.has_parent_path() ? scene_path.parent_path() : ".";
    std::error_code ec;
    // The error_code overload does not report failure by throwing; the folder then stays as it
    // was. Normalising works on the text alone, so /a/x/../b becomes /a/b.
    if (auto abs = std::filesystem::absolute(folder, ec); !ec) folder = abs.lexically_normal();

    WebDriver driver(folder);
    WebOptions web;
    web.port = options.port;
    web.scene_name = scene.path();
    web.file_folder = folder.string();
    web.first_frame = scene.first_frame;
    web.last_frame = scene.last_frame;
    web.frame = options.frame.value_or(scene.first_frame);
    web.fps = scene.fps;
    web.width = scene.width();
    web.height = scene.height();
    const FilterSpec &edited = scene.filters[target.filter_index];
    web.outline_on = has_outline(scene);
    web.outline = edited.outline.value_or(Outline{});
    // Declared before the server because web.preview refers to it: locals are destroyed in reverse
    // order, so the server's threads end first.
    std::optional<PreviewProcess> previews;
    if (!options.preview_program.empty()) {
        previews.emplace(std::vector<std::string>{options.preview_program, "edit", scene.path(), "--module",
                                                  target.module->path(), "--preview-worker"},
                         options.preview_limit);
        web.preview = [&previews](PreviewRequest request) { return previews->render(std::move(request)); };
    }

    WebServer http(driver, web);
    // The port was taken in the constructor, so the address printed next holds the real number
    // even when port 0 was asked for.
    http.start();
    out << "hud edit: editing " << scene.path() << " in the browser; open this address on this machine:\n"
        << "  " << http.url() << "\n"
        << "hud edit: OK on the main panel saves the scene; Cancel or closing the page leaves it as it was\n"
        << std::flush;
    // Enter at the terminal: a new address, for a browser that cannot get in
    // while the session is held by a page that went without closing it.
    // The watch ends before anything else is written to `out`.
    std::optional<TerminalLines> terminal;
    terminal.emplace(STDIN_FILENO, [&http, &out] {
        out << "hud edit: a new address; the page open before is shut out, the edit goes on:\n"
            << "  " << http.renew_url() << "\n"
            << std::flush;
    });
    if (terminal->watching())
        out << "hud edit: the address works once; press Enter here for a new one if the browser cannot get in\n"
            << std::flush;

    PanelServices &panels = target.services.panels();
    // Earlier panels may be in the log already: with 3 entries now, the search after activation
    // starts at index 3.
    const std::size_t opened_before = panels.log().size();
    WebEditResult result;
    // The module's messages still go where they went; an error during a
    // file button's press also goes to the page, naming the file.
    // The listener goes back to what it was however the interface ends.
    struct ListenerBack {
        Services &services;
        std::function<void(const Message &)> shown;
        ~ListenerBack() { services.on_message(std::move(shown)); }
    } back{target.services, target.services.message_listener()};
    // The earlier listener, if any, hears each message before the driver judges it. The lambda
    // refers to locals; `back` is declared after them, so it is destroyed first and takes this
    // listener away while they still exist.
    target.services.on_message([&](const Message &m) {
        if (back.shown) back.shown(m);
        if (auto failure = driver.file_failure(m)) result.file_failures.push_back(std::move(*failure));
    });
    panels.set_driver(&driver);
    result.activation = target.module->activate(LW_IMAGEFILTER_INTERFACE_CLASS, server, LW_IMAGEFILTER_VERSION,
                                                target.services.global(), target.filter.instance());
    panels.set_driver(nullptr);
    terminal.reset();

    // The main panel is the first panel opened at depth 1 by this session.
    const auto &log = panels.log();
    for (std::size_t i = opened_before; i < log.size(); ++i)
        if (log[i].opened.depth == 1) {
            // The first match decides, so a later panel at depth 1 cannot change the answer. With
            // no match main_ok stays false.
            result.main_ok = log[i].ok;
            break;
        }
    result.abandoned = driver.abandoned();
    if (result.abandoned) {
        const auto notes = driver.snapshot().notes;
        // The last note serves as the reason, with a general text when there are none.
        result.why = notes.empty() ? "the browser went away" : notes.back();
    }

    std::string outcome;
    try {
        outcome = conclude(result);
    } catch (...) {
        // A failed conclude still gives the page a closing text and stops the server before the
        // exception goes on to the caller.
        driver.finish("the scene could not be written; see the terminal");
        http.stop();
        throw;
    }
    // Must come before stop, which waits up to a second for open requests, so that a waiting poll
    // can still carry the outcome to the page.
    driver.finish(outcome);
    http.stop();
    return result;
}

}  // namespace standin
