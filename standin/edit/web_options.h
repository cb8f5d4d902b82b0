// What a web editor's session serves: the scene's names, frames and size
// shown on the page, the live preview, and the times and bounds of the
// browser's requests.
#ifndef STANDIN_WEB_OPTIONS_H
#define STANDIN_WEB_OPTIONS_H

#include <chrono>
#include <functional>
#include <string>

#include "standin/edit/http_loopback.h"
#include "standin/edit/preview_process.h"

namespace standin {

struct WebOptions {
    int port = 0;                   // 0: a free port chosen by the system
    std::string scene_name;         // shown on the page
    std::string file_folder;        // where relative file names go, shown on the page
    int first_frame = 0, last_frame = 0, frame = 0;
    double fps = 30;
    int width = 640, height = 480;  // of the preview
    // The live preview (preview_process.h): the request carries the frame,
    // the outline and the edit so far. Called on the server's threads.
    std::function<PreviewProcess::Result(PreviewRequest)> preview;
    // The preview's outline: shown at first or not, and its width and colour
    // when the page turns it on (the page chooses the width).
    bool outline_on = false;
    Outline outline;
    std::chrono::milliseconds gone_after{60000};
    std::chrono::milliseconds leave_grace{2500};
    std::chrono::milliseconds poll{2000};   // longest hold of a long poll
    // What one connection may take of the server (http_loopback.h).
    HttpLimits limits;
};

}  // namespace standin

#endif
