// `hud render`: loads a scene and a module, renders the scene's frames
// through its filters and writes them as image files.
#ifndef STANDIN_RENDER_COMMAND_H
#define STANDIN_RENDER_COMMAND_H

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace standin {

// Exit statuses of the hud command.
enum ExitStatus { kExitOk = 0, kExitRenderFailure = 1, kExitUsage = 2 };

// A command line that cannot be carried out as given.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RenderOptions {
    std::string scene;          // empty: the built-in demo
    std::string output = "hud-out/frame.%04d.png";     // "-": raw RGBA on standard output
    std::string frames;         // "A-B" or "A"; empty: the scene's range
    std::string module;         // empty: default_module_path()
    std::string size;           // "WxH"; empty: the scene's size
    std::string background;     // see parse_background; empty: the scene's background
    int jobs = 0;               // worker processes; 0: chosen for the machine and the render
    bool verbose = false;       // say how many workers and why
    bool hud_only = false;      // transparent black background, "HUD to Alpha" on in every filter
    std::optional<std::string> outline;     // --outline N[:COLOUR]: every filter outlined (outline.h)
    bool quiet = false;         // nothing but errors
    // Background images: the colour space of their values (empty: each
    // file's own), and the compression of the files written over those
    // kept whole (empty: the background's own).
    std::string colorspace;
    std::string compression;
    // Video files (video_command.h): the span of a video background kept,
    // the encoder and its options, and whether an unfinished video is kept.
    std::string from;           // a time, [[H:]M:]S[.frac]; empty: the video's start
    std::string to;             // empty: the video's end
    std::string codec;          // empty: the input's codec, or the container's
    std::string codec_options;  // "key=value:key=value"
    bool keep_partial = false;
    bool worker = false;        // internal: this process renders one chunk for a parallel render
    int stream_worker = -1;     // internal: this process is worker K of a render through pipes
    std::string video_span;     // internal: "FIRST-LAST@FPS", the frames and rate of a video render's worker
    // The program each worker runs (the hud command itself: main() sets it).
    // Empty: no workers, every frame is rendered in this process, so that a
    // program that calls run_render without being hud never starts itself.
    std::string worker_program;
};

// ovra_hud.p beside the running executable, or in the installed tree relative
// to it (see standin/host/install_paths.h).
std::string default_module_path();

// Runs the command; messages and errors go to err. Returns the exit status:
// 0 success, 1 a failure while rendering (or an interrupted render), 2 a
// usage, scene or module error. Without --jobs the number of worker
// processes is chosen for the machine and the render (worker_count.h). With
// more than one the frames are split into contiguous chunks, each rendered
// by a worker process running this command on its chunk (see
// parallel_render.h); through pipes they are dealt out to worker processes
// in turn (see stream_render.h). One process reads and writes its frames on
// threads beside the frame pass (overlapped_render.h).
int run_render(const RenderOptions &options, std::ostream &err);

}  // namespace standin

#endif
