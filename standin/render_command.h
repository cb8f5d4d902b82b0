// `hud render`: loads a scene and a module, renders the scene's frames
// through its filters and writes them as image files.
#ifndef STANDIN_RENDER_COMMAND_H
#define STANDIN_RENDER_COMMAND_H

#include <ostream>
#include <stdexcept>
#include <string>

#include "render.h"

namespace standin {

// Exit statuses of the hud command.
enum ExitStatus { kExitOk = 0, kExitRenderFailure = 1, kExitUsage = 2 };

// A command line that cannot be carried out as given.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RenderOptions {
    std::string scene;
    std::string output = "hud-out/frame.%04d.png";
    std::string frames;         // "A-B" or "A"; empty: the scene's range
    std::string module;         // empty: default_module_path()
};

// ovra_hud.p in the folder of the running executable.
std::string default_module_path();

// "A-B" or "A" (frames may be negative: "-5--1"). Throws UsageError.
FrameRange parse_frame_range(const std::string &text);

// Runs the command; messages and errors go to err. Returns the exit status:
// 0 success, 1 a failure while rendering, 2 a usage, scene or module error.
int run_render(const RenderOptions &options, std::ostream &err);

}  // namespace standin

#endif
