// The job script of a farm run: a bash script for sbatch whose array task K
// renders the K-th frame range with `hud render`; submitted as several
// arrays when the cluster's arrays are too short for every range, array
// task K with the argument N renders range N + K. It is written beside the
// frames and kept, so that it can be read and submitted again by hand. Every
// path in it is absolute and quoted, so no shell ever interprets a space, a
// quote or a $ in it.
#ifndef STANDIN_FARM_JOB_SCRIPT_H
#define STANDIN_FARM_JOB_SCRIPT_H

#include <string>
#include <vector>

#include "standin/frames/pattern.h"
#include "standin/render/render.h"

namespace standin {

// Where a farm run keeps its own files, in the folder of its frames: the job
// script and one log per task, named after the frames (out/f.%04d.png:
// out/f.farm.sh and out/f.farm-JOB_TASK.log).
struct FarmFiles {
    std::string folder;     // absolute
    std::string stem;       // the frames' name before the frame field; may be empty

    std::string script() const;
    std::string log(const std::string &job, const std::string &task) const;
    // The log for sbatch --output: %A the job, %a the task, a % of the
    // folder's name doubled.
    std::string log_pattern() const;
};

// The files of an absolute output pattern: the folder is the last one
// before the frame field. Throws FarmError for a folder name sbatch cannot
// take for a log file (a backslash or a line break).
FarmFiles farm_files(const FramePattern &output);

struct JobScript {
    std::string hud;                    // the hud command, absolute
    std::string module;                 // the module, absolute
    std::string scene;                  // absolute; empty: hud's built-in demo
    std::string output;                 // the absolute output pattern
    std::vector<std::string> render_options;    // passed on to each hud render (--size, --background, ...)
    std::vector<FrameRange> tasks;      // array task K renders tasks[K] (tasks[N + K] given N)
    long array_size = 0;                // tasks an array holds; 0: all of them (its #SBATCH --array)
    int cpus_per_task = 1;              // 0: the user's sbatch options set it
    std::vector<std::string> sbatch_options;    // the user's, as words
    std::string job_name;
    FarmFiles files;
};

// The script's text. Throws FarmError for an sbatch option with a line break.
std::string job_script_text(const JobScript &job);

// The text as one word for bash, exactly these bytes with nothing expanded:
// as it is when it holds only letters, digits and _./:=@%+,- (no shell
// reads anything into those), else in single quotes.
std::string shell_quote(const std::string &text);

}  // namespace standin

#endif
