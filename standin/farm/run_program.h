// Running a client program of the scheduler (sbatch, scontrol) and taking
// what it prints: the arguments go straight to exec, never through a shell,
// and the program gets a time limit, since Slurm's clients retry for ever
// while the controller is away.
#ifndef STANDIN_FARM_RUN_PROGRAM_H
#define STANDIN_FARM_RUN_PROGRAM_H

#include <chrono>
#include <string>
#include <vector>

namespace standin {

struct ProgramResult {
    bool started = false;       // false: `problem` says why it could not run
    bool timed_out = false;     // killed at the time limit
    int status = -1;            // its exit status; -1 when it did not exit normally
    std::string out;            // standard output
    std::string err;            // standard error
    std::string problem;

    bool ok() const { return started && !timed_out && status == 0; }
    // What went wrong, for a message: the problem, the time limit, or the
    // program's own words (its standard error's last line) with its status.
    std::string failure() const;
};

// The full path of a program found through PATH (or `name` itself when it
// holds a slash and is executable); empty when there is none.
std::string find_program(const std::string &name);

// Runs argv[0] (found through PATH) with the arguments, standard input from
// /dev/null, and waits for it at most `limit`; then it is killed.
ProgramResult run_program(const std::vector<std::string> &argv, std::chrono::milliseconds limit);

}  // namespace standin

#endif
