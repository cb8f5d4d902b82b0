// The user's own sbatch options (`hud farm --sbatch "--partition=gpu
// --time=1:00:00"`): split into words as a shell would split them, with
// quotes and backslashes, but nothing expanded or run; and what hud farm
// needs to know of them: the partition and the cores per task.
#ifndef STANDIN_FARM_SBATCH_OPTIONS_H
#define STANDIN_FARM_SBATCH_OPTIONS_H

#include <string>
#include <vector>

namespace standin {

struct SbatchOptions {
    std::vector<std::string> words;
    std::vector<std::string> partitions;    // of -p / --partition, split at commas; empty: none given
    int cpus_per_task = 0;                  // of -c / --cpus-per-task; 0: none given
};

// Splits the text into words: blanks separate, '...' keeps everything,
// "..." keeps everything but \" and \\, a backslash outside quotes keeps the
// next character. Reads the options in them as sbatch does (a long name by
// any beginning no other option shares, values joined or apart, short
// options grouped) and takes the partition and the cores per task. Throws
// FarmError for an unclosed quote, a bad number of cores, a beginning of a
// name several options share, and the options hud farm sets itself (the
// array, the log files, waiting, --wrap, --parsable) in any spelling.
SbatchOptions parse_sbatch_options(const std::string &text);

// One word of an #SBATCH line: as it is when it holds nothing sbatch's
// reading of the line would change, else in double quotes with \ and "
// escaped. Throws FarmError for a word with a line break.
std::string directive_word(const std::string &word);

}  // namespace standin

#endif
