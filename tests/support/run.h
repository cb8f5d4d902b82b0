// Running the built hud command as a user would.
#ifndef HUD_TESTS_SUPPORT_RUN_H
#define HUD_TESTS_SUPPORT_RUN_H

#include <string>
#include <vector>

namespace hudtest {

struct RunResult {
    int status = -1;        // exit status; -1 when it did not exit normally
    std::string out;        // standard output
    std::string err;        // standard error
};

// Runs hud_binary() with the arguments in the given folder (empty: the
// current one), standard input from the file `input` (empty: /dev/null).
RunResult run_hud(const std::vector<std::string> &args, const std::string &folder = "",
                  const std::string &input = "");

// Process ids of the children of a process, from /proc.
std::vector<int> children_of(int parent);

}  // namespace hudtest

#endif
