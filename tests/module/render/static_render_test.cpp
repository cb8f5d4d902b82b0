// `hud render` on the static HUD scene (examples/static.json): the frames it
// writes match the golden frames, also for a part of the range, whose
// blinkers must show what a render of the whole range shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "standin/frames/image_io.h"
#include "static_goldens.h"
#include "support/paths.h"
#include "support/tempdir.h"

namespace {

using hudtest::differences;
using hudtest::golden_path;

// Runs hud render on the static scene with extra arguments; returns the exit status.
int render(const hudtest::TempDir &dir, const std::string &extra) {
    const std::string cmd = "'" + hudtest::hud_binary() + "' render '" + hudtest::source_dir() +
                            "/examples/static.json' -o '" + dir.file("frame.%04d.png") +
                            "' " + extra + " 2>'" + dir.file("stderr.txt") + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output_path(const hudtest::TempDir &dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame.%04d.png", frame);
    return dir.file(name);
}

struct RenderCase {
    const char *name;
    const char *arguments;
    int first, last;
};

void PrintTo(const RenderCase &c, std::ostream *os) { *os << c.name; }

class StaticRender : public testing::TestWithParam<RenderCase> {};

TEST_P(StaticRender, WritesTheGoldenFrames) {
    const RenderCase &c = GetParam();
    hudtest::TempDir dir;
    ASSERT_EQ(render(dir, c.arguments), 0) << hudtest::TempDir::read(dir.file("stderr.txt"));
    for (int f = c.first; f <= c.last; ++f) {
        const standin::Frame frame = standin::read_image(output_path(dir, f));
        EXPECT_EQ(differences(frame, standin::read_image(golden_path(f))), "") << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, StaticRender,
                         testing::Values(RenderCase{"whole_range", "", 0, 11},
                                         RenderCase{"only_frame_3", "--frames 3-3", 3, 3},
                                         RenderCase{"frames_7_to_11", "--frames 7-11", 7, 11},
                                         RenderCase{"one_job", "--jobs 1", 0, 11},
                                         RenderCase{"four_jobs", "--jobs 4", 0, 11},
                                         RenderCase{"frames_7_to_11_in_three_jobs", "--frames 7-11 --jobs 3", 7, 11}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
