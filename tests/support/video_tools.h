// The video tests' programs: hud, ffmpeg and ffprobe run in a test's folder
// under one time limit, so that none of them can hang a test.
#ifndef HUD_TESTS_SUPPORT_VIDEO_TOOLS_H
#define HUD_TESTS_SUPPORT_VIDEO_TOOLS_H

#include <string>
#include <vector>

#include "support/run.h"

namespace hudtest {

// The time limit's prefix of a video test's shell commands: every program
// ends within 120 s (killed 5 s after it was told to stop).
extern const std::string kVideoTimeLimit;

// hud with the arguments in `folder`, under the time limit.
RunResult hud_in(const std::string &folder, const std::vector<std::string> &args);

// ffmpeg and ffprobe are on this machine.
bool have_ffmpeg();

// A shell command in `folder` (the time limit is the command's to give);
// its standard output. Its exit status in `status`, or a failure when it
// is not 0 and `status` is null.
std::string shell_out(const std::string &folder, const std::string &command, int *status = nullptr);

// The frames of the file's video stream, counted by decoding them with
// ffprobe; -1 when ffprobe fails.
int frames_in(const std::string &file);

}  // namespace hudtest

#endif
