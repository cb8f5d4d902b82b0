// The live preview's worker: a process of its own (`hud edit SCENE
// --preview-worker`) that shows the frame as it would render if every panel
// open in the editor were closed with OK now. The module's panels are modal
// and hold the values being typed until their OK, and the editor's own
// instance is inside its settings interface; so for each preview a fresh
// instance of the scene's filter, loaded with its stored settings (or the
// edit history's base), plays the edit so far (edit_history.h) through the module's own interface, every
// panel left open is closed with OK, and the scene's frame is rendered by the
// module with the settings that came out, every other filter with its stored
// settings, the blinkers as a render from the scene's first frame leaves
// them (the frames before at 1x1 pixels).
//
// The process is disposable: the editor kills it when a preview hangs and
// starts another when one dies, without the edit noticing. It ends when the
// editor closes its socket, and with the editor: serve_previews asks for
// SIGTERM when its parent goes, and ignores Ctrl-C, which is the editor's to
// handle.
#ifndef STANDIN_PREVIEW_WORKER_H
#define STANDIN_PREVIEW_WORKER_H

#include <memory>
#include <string>

#include "standin/edit/preview_channel.h"
#include "standin/host/frame.h"
#include "standin/host/loader.h"
#include "standin/scene/scene.h"

namespace standin {

// The preview of one request for filter `filter_index` of the scene, as RGBA;
// `settings`, when given, gets the filter's settings line the replay came
// to. Makes a Services of its own: call it with none alive. Throws
// std::exception with the reason (a script that does not fit, a module or
// render error).
Frame render_live_preview(const Scene &scene, std::size_t filter_index, const std::shared_ptr<Module> &module,
                          const PreviewRequest &request, std::string *settings = nullptr);

// Serves requests on `fd` (preview_channel.h) until the editor closes it.
// Returns 0 at the end of the requests, 2 for a message that is not one.
int serve_previews(const Scene &scene, std::size_t filter_index, const std::shared_ptr<Module> &module, int fd);

}  // namespace standin

#endif
