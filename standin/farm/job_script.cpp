/*
 * Names the files a farm run keeps beside its frames and writes the bash script that sbatch runs
 * for each array task. farm_files derives the folder and stem from the output pattern, and the
 * FarmFiles methods build the script and log names from them. job_script_text then puts the script
 * together in a fixed order: comments, #SBATCH directives, quoted variables, the choice of the
 * range, a check that the files are there, and the render command. Text from outside passes
 * through a quoting or escaping helper suited to the place it lands in.
 */
#include "standin/farm/job_script.h"

#include <algorithm>
#include <filesystem>

#include "standin/farm/chunk_plan.h"
#include "standin/farm/farm_error.h"
#include "standin/farm/sbatch_options.h"

namespace standin {

std::string FarmFiles::script() const { return folder + "/" + (stem.empty() ? "" : stem + ".") + "farm.sh"; }

std::string FarmFiles::log(const std::string &job, const std::string &task) const {
    return folder + "/" + (stem.empty() ? "" : stem + ".") + "farm-" + job + "_" + task + ".log";
}

std::string FarmFiles::log_pattern() const {
    std::string escaped;
    // Only the folder and stem are escaped; the %A and %a added after the loop must stay single
    // for Slurm to fill them in. A folder named 50% becomes 50%% here.
    for (char c : folder + "/" + (stem.empty() ? "" : stem + ".")) {
        if (c == '%') escaped += '%';
        escaped += c;
    }
    return escaped + "farm-%A_%a.log";
}

FarmFiles farm_files(const FramePattern &output) {
    const std::filesystem::path before(output.before_field());
    FarmFiles files;
    // out/f.%04d.png: "out/f." -> out and f; out/%04d/f.png: "out/" -> out and nothing.
    files.folder = before.parent_path().string();
    files.stem = before.filename().string();
    // Without a frame field there is no number to cut the name at, so the extension is dropped
    // instead.
    if (!output.has_field()) files.stem = before.stem().string();
    // Separators left before the frame field go, so that "f." gives f.farm.sh and not f..farm.sh.
    // A name made of separators alone ends up empty, and the files are then called farm.sh and
    // farm-JOB_TASK.log.
    while (!files.stem.empty() && (files.stem.back() == '.' || files.stem.back() == '_' || files.stem.back() == '-'))
        files.stem.pop_back();
    if (files.folder.empty()) files.folder = "/";
    if (files.folder.find_first_of("\\\n\r") != std::string::npos)
        throw FarmError("-o " + output.text() + ": the folder " + files.folder +
                        " holds a backslash or a line break, which Slurm cannot take in the name of a task's log; "
                        "write the frames into a folder whose name has neither");
    return files;
}

std::string shell_quote(const std::string &text) {
    // Empty text is not plain: unquoted it would vanish as a word, so it becomes ''.
    const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_./:=@%+,-") == std::string::npos;
    if (plain) return text;
    std::string q = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added, and the quote opened again: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

namespace {

// A path as the script's comments show it: on one line whatever it holds, so
// that no part of it can end the comment and stand as a command.
std::string comment_text(const std::string &text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n') shown += "\\n";
        else if (c == '\r') shown += "\\r";
        else shown += c;
    }
    return shown;
}

}  // namespace

std::string job_script_text(const JobScript &job) {
    // With 25 ranges and arrays of 10, last_task is 24, first_array is 10 and several is true: the
    // directive says 0-9, and the other ranges need further arrays with the arguments 10 and 20.
    // An array_size of 0 puts all ranges in one array.
    const long last_task = static_cast<long>(job.tasks.size()) - 1;
    const long first_array = job.array_size > 0 ? std::min<long>(job.array_size, last_task + 1) : last_task + 1;
    const bool several = first_array < last_task + 1;
    std::string s = "#!/bin/bash\n";
    s += "# Renders " + (job.scene.empty() ? std::string("hud's built-in demo") : comment_text(job.scene)) + " into " +
         comment_text(job.output) +
         " on a Slurm cluster:\n";
    s += "# array task K runs `hud render` on the K-th range of frames below, with as many worker\n";
    s += "# processes as the task has cores. Written by hud farm; submit it again by hand with\n";
    s += "#   sbatch " + comment_text(shell_quote(job.files.script())) + "\n";
    s += "# or, for some of the ranges only, with sbatch --array=1,3 and the same file. Every path\n";
    s += "# in it must lead to the same file on every node: a folder that all of them share.\n";
    if (several) {
        s += "# The cluster's arrays hold " + std::to_string(first_array) + " tasks: the ranges from N on go as\n";
        s += "# another array, sbatch --array=0-" + std::to_string(first_array - 1) + " with N after the script's name\n";
        s += "# (array task K then renders range N + K).\n";
    }
    // sbatch stops reading directives at the first command, so all #SBATCH lines must come before
    // the variables below.
    s += "#SBATCH --job-name=" + directive_word(job.job_name) + "\n";
    s += "#SBATCH --array=" + std::string(first_array > 1 ? "0-" + std::to_string(first_array - 1) : "0") + "\n";
    // At 0 the line is left out, so that the user's own sbatch options decide.
    if (job.cpus_per_task > 0) s += "#SBATCH --cpus-per-task=" + std::to_string(job.cpus_per_task) + "\n";
    s += "#SBATCH --output=" + directive_word(job.files.log_pattern()) + "\n";
    if (!job.sbatch_options.empty()) {
        s += "#SBATCH";
        for (const std::string &w : job.sbatch_options) s += " " + directive_word(w);
        s += "\n";
    }
    // Paths are quoted once, here; further down the script uses them only as "$name", which bash
    // does not split or expand again.
    s += "\nhud=" + shell_quote(job.hud) + "\n";
    s += "module=" + shell_quote(job.module) + "\n";
    if (!job.scene.empty()) s += "scene=" + shell_quote(job.scene) + "\n";
    s += "output=" + shell_quote(job.output) + "\n";
    // The range: the array's first range (the script's argument, 0 when
    // none) plus the task's index, both checked to be numbers.
    s += "\nfirst=${1:-0}\n";
    // The pattern refuses an empty value and one with any character that is not a digit, so the
    // sum below gets digits only.
    s += "case \"$first\" in\n";
    s += "    '' | *[!0-9]*)\n";
    s += "        echo \"hud farm: '$first' after the script's name is no range number; give the first range of the\" \\\n";
    s += "             \"array (0 when none: array task K renders range K)\" >&2\n";
    s += "        exit 2 ;;\n";
    s += "esac\n";
    s += "case \"${SLURM_ARRAY_TASK_ID-}\" in\n";
    s += "    '' | *[!0-9]*)\n";
    s += "        echo \"hud farm: this script renders array tasks 0 to " + std::to_string(first_array - 1) +
         ", not '${SLURM_ARRAY_TASK_ID-}'; submit it with sbatch\" >&2\n";
    s += "        exit 2 ;;\n";
    s += "esac\n";
    // The 10# makes bash read both numbers as decimal; a leading zero would otherwise mean octal.
    // With 010 as the argument and array index 3 the task is 13, not 11.
    s += "task=$((10#$first + 10#$SLURM_ARRAY_TASK_ID))\n";
    // One branch per range sets frames; a number past the last range falls to the final branch and
    // exits with 2, so the render never starts without a range.
    s += "case \"$task\" in\n";
    for (std::size_t k = 0; k < job.tasks.size(); ++k)
        s += "    " + std::to_string(k) + ") frames=" + range_text(job.tasks[k]) + " ;;\n";
    s += "    *) echo \"hud farm: this script renders the ranges 0 to " + std::to_string(last_task) +
         ", not range $task (array task ${SLURM_ARRAY_TASK_ID} from $first)\" >&2\n";
    s += "       exit 2 ;;\n";
    s += "esac\n\n";
    s += "for file in \"$hud\" \"$module\"" + std::string(job.scene.empty() ? "" : " \"$scene\"") + "; do\n";
    s += "    if [ ! -e \"$file\" ]; then\n";
    s += "        echo \"hud farm: $file is not there on node $(hostname); hud, the module, the scene with its\" \\\n";
    s += "             \"images and the output folder must be in a folder every node shares, under the same path\" >&2\n";
    s += "        exit 2\n";
    s += "    fi\n";
    s += "done\n\n";
    // exec replaces the shell, so the exit status of the render is the one Slurm sees for the
    // task.
    s += "exec \"$hud\" render" + std::string(job.scene.empty() ? "" : " \"$scene\"") +
         " -o \"$output\" --frames \"$frames\" --module \"$module\" --jobs \"${SLURM_CPUS_PER_TASK:-1}\"";
    for (const std::string &o : job.render_options) s += " " + shell_quote(o);
    s += "\n";
    return s;
}

}  // namespace standin
