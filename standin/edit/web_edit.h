// `hud edit SCENE --web`: the module's settings interface with a browser
// playing the user's part (web_driver.h, web_server.h), and the live preview
// of the edit as it stands, drawn by the module in a worker process
// (preview_worker.h, preview_process.h).
#ifndef STANDIN_WEB_EDIT_H
#define STANDIN_WEB_EDIT_H

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "standin/host/filter.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "standin/scene/scene.h"

namespace standin {

struct WebEditOptions {
    int port = 0;                   // 0: a free port
    std::optional<int> frame;       // the preview's first frame; none: the scene's first
    // The live preview's worker: this program (the hud command) runs
    // `PROGRAM edit SCENE --module MODULE --preview-worker` (preview_worker.h).
    // Empty: no preview.
    std::string preview_program;
    // A preview that takes longer is stopped and its worker started afresh.
    std::chrono::milliseconds preview_limit{15000};
};

// What is being edited: the scene, the services (answering item queries from
// the scene), the loaded module and the instance of the scene's filter
// `filter_index` that the interface edits.
struct WebEditTarget {
    const Scene &scene;
    Services &services;
    std::shared_ptr<Module> module;
    Filter &filter;
    std::size_t filter_index = 0;
};

struct WebEditResult {
    int activation = 0;             // the interface's activation result
    bool main_ok = false;           // the main panel closed with OK
    bool abandoned = false;         // the browser went away
    std::string why;                // when abandoned: how
    std::vector<std::string> file_failures;     // Save HUD or Load HUD presses the module reported as failed, each naming its file
};

// Checks the options against the scene; empty when they fit, else the
// user's error (names the value and the range).
std::string check_web_options(const WebEditOptions &options, const Scene &scene);

// Serves the editor, prints its URL to `out`, runs the interface server
// `server` on the target's instance with the browser as the user, and when
// the interface returns calls `conclude` on this thread (it saves, or not)
// and shows its text on the page before the server stops. Throws WebError
// when the server cannot listen.
WebEditResult run_web_interface(const WebEditTarget &target, const std::string &server,
                                const WebEditOptions &options, std::ostream &out,
                                const std::function<std::string(const WebEditResult &)> &conclude);

// The whole of `hud edit SCENE --web` after the edit command has loaded the
// scene and made the filter: checks the options, runs the browser session,
// and on OK of the main panel writes the changed settings line into the
// scene atomically, printing what changed; on Cancel, or when the browser
// goes away, leaves the scene untouched. `before` is the settings line as
// loaded. Returns the command's exit status: 0 when the edit ran (saved or
// not), 1 when the module or the write failed, 2 for a usage error.
int run_web_edit(const WebEditTarget &target, const std::string &server, const WebEditOptions &options,
                 const std::string &before, std::ostream &out, std::ostream &err);

}  // namespace standin

#endif
