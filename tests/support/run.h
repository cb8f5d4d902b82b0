// Running the built hud command, and the programs it works with (ffmpeg,
// melt), as a user would.
#ifndef HUD_TESTS_SUPPORT_RUN_H
#define HUD_TESTS_SUPPORT_RUN_H

#include <functional>
#include <string>
#include <vector>

namespace hudtest {

struct RunResult {
    int status = -1;        // exit status; -1 when it did not exit normally
    std::string out;        // standard output
    std::string err;        // standard error
};

// Where a started hud's standard streams go and where it runs: each stream
// is a descriptor of this process (-1: /dev/null), `folder` the folder it
// runs in (empty: this one), and with `own_group` it leads a process group
// of its own, which its workers join.
struct StartOptions {
    int in = -1;
    int out = -1;
    int err = 2;
    std::string folder;
    bool own_group = false;
    std::vector<std::string> env;     // NAME=value, set in the started program's environment
    std::vector<int> closed;          // standard streams (0, 1, 2) it starts with closed
    unsigned long long memory_limit = 0;  // bytes of address space it may have (RLIMIT_AS); 0: no limit
};

// Starts a program (argv[0], a path or a name looked up in PATH) and returns
// its process id, -1 when no process could be made. It never waits for it.
int start_program(const std::vector<std::string> &argv, const StartOptions &how = {});

// Runs a program in the given folder (empty: the current one), standard
// input from the file `input` (empty: /dev/null), with the `env` additions.
RunResult run_program(const std::vector<std::string> &argv, const std::string &folder = "",
                      const std::string &input = "", const std::vector<std::string> &env = {});

// Starts hud_binary() with the arguments and returns its process id, -1
// when no process could be made. It never waits for it.
int start_hud(const std::vector<std::string> &args, const StartOptions &how = {});

// Runs hud_binary() with the arguments in the given folder (empty: the
// current one), standard input from the file `input` (empty: /dev/null).
RunResult run_hud(const std::vector<std::string> &args, const std::string &folder = "",
                  const std::string &input = "");

// A run of hud that may hang or be interrupted: it leads a process group
// of its own (its workers join it) and is given `seconds` to end.
struct LimitedRun {
    std::vector<std::string> args;
    int seconds = 60;
    std::string folder;                 // where it runs (empty: this folder)
    std::string input;                  // standard input from this file (empty: /dev/null)
    bool input_through_pipe = false;    // the file's bytes through a pipe, which then closes
    std::vector<int> closed;            // standard streams it starts with closed
    std::vector<std::string> env;       // NAME=value additions
    unsigned long long memory_limit = 0;  // bytes of address space (0: no limit)
    // Called once with hud's process id right after the start, while the
    // limit runs (to send it signals); the run goes on when it returns.
    std::function<void(int pid)> while_running;
};

struct LimitedResult : RunResult {
    bool timed_out = false;             // killed, with its group, at the limit
    std::vector<int> left_behind;       // its group's processes still running 10 s after it ended (then killed)
};

// Runs hud as LimitedRun says. Past the limit the whole group is killed.
LimitedResult run_hud_limited(const LimitedRun &run);

// Runs a shell pipeline with bash, pipefail on, in this folder; returns its
// exit status (-1 when it did not exit normally), its standard error in `err`.
int run_shell(const std::string &command, std::string *err = nullptr);

// Process ids of the children of a process, from /proc.
std::vector<int> children_of(int parent);

}  // namespace hudtest

#endif
