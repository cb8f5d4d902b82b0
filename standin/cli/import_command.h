// `hud import FILE -o SCENE [--fps N] [--frames A-B] [--size WxH]
//  [--animation NAME] [--radians] [--distance-scale K] [flight-log options]`:
// the items of a glTF file, a CSV table of tracks or a flight log, sampled at the frames, written into a scene
// file (atomically). A scene already there keeps its background and filters,
// so a HUD edited into it survives importing a new export; its items, frame
// rate and range are replaced. A new scene gets the HUD filter with the
// module's defaults, ready for `hud edit`.
#ifndef STANDIN_CLI_IMPORT_COMMAND_H
#define STANDIN_CLI_IMPORT_COMMAND_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace standin {

struct ImportCommandOptions {
    std::string source;
    std::string output;
    std::optional<double> fps;      // none: 30
    std::string frames;             // empty: the frames the motion covers
    std::string size;               // empty: the existing scene's, or none
    std::string animation;          // glTF: one animation; empty: all
    bool radians = false;           // CSV
    double distance_scale = 1;      // CSV
    // Flight logs (GPX, IGC, ...).
    std::string origin;             // LAT,LON,ALT; empty: the first fix
    std::string start;              // UTC time of frame 0; empty: the log's first sample
    std::string sync_to;            // a video whose creation time is frame 0 (and whose fps is the default)
    double offset = 0;              // seconds added to the log's times
    double smoothing = 2;           // seconds, derived attitude and speeds
    std::vector<std::string> ranges;    // NAME=LO:HI
    std::string hud = "starter";    // a new scene's HUD from a flight log: starter, or none (the module's defaults)
    bool quiet = false;             // no summary or notes: errors only
};

// Adds the `import` subcommand with its arguments, filling `options`.
CLI::App *add_import_command(CLI::App &app, ImportCommandOptions &options);

// Runs the command: what was written goes to out (nothing with quiet),
// errors to err. Returns 0,
// or 2 for a usage error or a source or scene that cannot be used (nothing
// is written then).
int run_import(const ImportCommandOptions &options, std::ostream &out, std::ostream &err);

}  // namespace standin

#endif
