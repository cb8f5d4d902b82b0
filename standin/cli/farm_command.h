// `hud farm SCENE -o OUTPUT [--chunk N] [--frames A-B] [render options]
//          [--engine slurm|print] [--sbatch "..."] [--dry-run] [--wait] [--resume]`:
// renders a scene's frames on a farm, each task a `hud render --frames A-B`
// of one chunk. With Slurm, one job array whose job script is written beside
// the frames; --wait follows it and checks that every frame is there;
// --resume renders only the frames still missing. With --engine print, one
// line "A-B" a chunk, for any other scheduler.
#ifndef STANDIN_CLI_FARM_COMMAND_H
#define STANDIN_CLI_FARM_COMMAND_H

#include <ostream>
#include <string>
#include <vector>

#include "standin/cli/render_command.h"

namespace CLI {
class App;
}

namespace standin {

struct FarmOptions {
    // The scene, the output and what each task's render is given: --frames,
    // --size, --background, --module, --hud-only, --quiet.
    RenderOptions render;
    std::string chunk;          // frames a task, as given; empty: chosen from the frames and the farm's size
    std::string engine;         // "slurm", "print"; empty: slurm when sbatch is on the PATH
    std::string sbatch;         // further sbatch options, as one text
    bool dry_run = false;       // print the job script, submit nothing
    bool wait = false;          // follow the tasks to their end
    bool resume = false;        // only the chunks with a frame missing, only those frames
    std::string hud_program;    // the hud each task runs (main sets the running one)
    // What the command line held that is no option's value: an option given
    // without its value ("--chunk: the frames each task renders, such as
    // --chunk 24"), words hud farm has no use for.
    std::vector<std::string> values_missing;
    std::vector<std::string> extras;
};

// Adds the `farm` subcommand with its arguments, filling `options`.
CLI::App *add_farm_command(CLI::App &app, FarmOptions &options);

// Runs the command: the print engine's lines and --dry-run's job script go to
// out, messages and errors to err. Everything is checked before anything is
// submitted. Returns 0 when submitted (with --wait: when every task
// succeeded and every frame of the range is there), 1 when a task failed or
// frames are missing after --wait (each failed task is listed with its log
// and exit code), when sbatch refused a later array after earlier ones were
// submitted, a file could not be written or memory ran out, 2 for a usage or
// scene error, a scheduler that is missing, cannot be reached, or refuses
// the job or its size (nothing was submitted then).
int run_farm(const FarmOptions &options, std::ostream &out, std::ostream &err);

}  // namespace standin

#endif
