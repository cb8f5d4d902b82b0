/*
 * Runs hud and shell commands for video tests, catching the output of shell commands in a file of
 * a temporary folder, because run_shell() hands back only the status and standard error.
 */
#include "support/video_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/paths.h"
#include "support/tempdir.h"

namespace hudtest {

const std::string kVideoTimeLimit = "timeout -k 5 120 ";

RunResult hud_in(const std::string &folder, const std::vector<std::string> &args) {
    // No shell is involved here, so the arguments need no quoting.
    std::vector<std::string> argv{"timeout", "-k", "5", "120", hud_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, folder);
}

bool have_ffmpeg() { return run_shell("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") == 0; }

std::string shell_out(const std::string &folder, const std::string &command, int *status) {
    TempDir io;
    std::string err;
    // The redirection binds to the last command in `command`: with "a | b" it catches what b
    // prints. The folder stands in single quotes, so its name must not contain one.
    const int s = run_shell("cd '" + folder + "' && " + command + " > '" + io.file("out") + "'", &err);
    if (status) *status = s;
    else EXPECT_EQ(s, 0) << command << "\n" << err;
    return TempDir::read(io.file("out"));
}

int frames_in(const std::string &file) {
    std::string err;
    TempDir io;
    const int s = run_shell(kVideoTimeLimit + "ffprobe -v error -count_frames -select_streams v -show_entries "
                                              "stream=nb_read_frames -of csv=p=0 '" + file + "' > " + io.file("n"),
                            &err);
    if (s != 0) return -1;
    // atoi reads the leading digits, so "12\n" gives 12, and output without a number gives 0.
    return std::atoi(TempDir::read(io.file("n")).c_str());
}

}  // namespace hudtest
