// `hud render` against what makes a render hang, succeed silently or eat the
// machine: worker processes writing every image format, signals mid-render,
// inputs that are no files, raw pipes of the wrong size, closed standard
// streams. Every run has a time limit, so that a hang fails the test.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/scenes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Each format the image library writes, by the first extension it takes.
// "term" draws on a terminal instead of writing a file.
std::vector<std::string> written_extensions() {
    std::map<std::string, std::string> first_extension;
    std::istringstream formats(OIIO::get_string_attribute("extension_list"));
    std::string entry;
    while (std::getline(formats, entry, ';')) {
        const auto colon = entry.find(':');
        if (colon == std::string::npos) continue;
        first_extension[entry.substr(0, colon)] = entry.substr(colon + 1, entry.find(',', colon) - colon - 1);
    }
    std::vector<std::string> extensions;
    std::istringstream writers(OIIO::get_string_attribute("output_format_list"));
    while (std::getline(writers, entry, ',')) {
        if (entry == "term" || !first_extension.count(entry)) continue;
        extensions.push_back(first_extension[entry]);
    }
    return extensions;
}

std::string outcome(const hudtest::LimitedResult &r, const std::string &folder) {
    if (r.timed_out) return "still running at the time limit";
    std::string files;
    for (const std::string &name : hudtest::TempDir::names_in(folder)) files += " " + name;
    return "exit " + std::to_string(r.status) + "," + files;
}

// Worker processes forked from a parent that had opened the image library
// (to check the output format) waited forever on its thread pools in every
// EXR write. Each format the library writes, with workers, ends as the same
// render in one process does.
TEST(RenderWorkers, EveryImageFormatEndsAsInOneProcess) {
    hudtest::TempDir dir;
    const std::vector<std::string> extensions = written_extensions();
    for (const char *must : {"png", "exr", "tif", "jpg"})
        ASSERT_NE(std::find(extensions.begin(), extensions.end(), must), extensions.end()) << must;
    for (const std::string &ext : extensions) {
        std::map<std::string, std::string> outcomes;
        for (const char *jobs : {"1", "2"}) {
            const std::string folder = dir.file(ext + "-" + jobs);
            hudtest::LimitedRun run;
            run.args = {"render", "--frames", "0-3", "--size", "64x48", "-q", "--jobs", jobs,
                        "-o", folder + "/f.%04d." + ext};
            run.seconds = 60;
            const hudtest::LimitedResult r = hudtest::run_hud_limited(run);
            EXPECT_FALSE(r.timed_out) << ext << " --jobs " << jobs;
            EXPECT_TRUE(r.left_behind.empty()) << ext << " --jobs " << jobs;
            outcomes[jobs] = outcome(r, folder);
        }
        EXPECT_EQ(outcomes["2"], outcomes["1"]) << ext;
    }
    // The common ones are written, all four frames.
    for (const char *ext : {"png", "exr", "tif", "jpg"})
        EXPECT_EQ(hudtest::TempDir::names_in(dir.file(std::string(ext) + "-2")).size(), 4u) << ext;
}

// The renders of the report: the worker count hud chooses, stream workers
// reading raw frames and writing EXR, and EXR backgrounds read by workers.
TEST(RenderWorkers, ExrRendersWithWorkersEnd) {
    hudtest::TempDir dir;
    hudtest::LimitedRun plates;
    plates.args = {"render", "--frames", "0-5", "--size", "320x240", "-q", "--jobs", "1", "-o",
                   dir.file("plates/p.%04d.exr")};
    ASSERT_EQ(hudtest::run_hud_limited(plates).status, 0);
    hudtest::LimitedRun raw;
    raw.args = {"render", "--frames", "0-5", "--size", "320x240", "-q", "--jobs", "1", "-o", "-"};
    const hudtest::LimitedResult frames = hudtest::run_hud_limited(raw);
    ASSERT_EQ(frames.status, 0);
    const std::string raw_file = dir.write("frames.rgba", frames.out);
    // A scene without a size: the parent reads the first plate to learn it.
    const std::string plate_scene = dir.write(
        "plates.json", hudtest::HudScene().frames(0, 5).background(R"({"images": "plates/p.%04d.exr"})").text());

    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string input;
        int frames;
    } cases[] = {
        {"the demo, workers chosen by hud", {"--frames", "0-29"}, "", 30},
        {"--jobs 2", {"--frames", "0-29", "--jobs", "2"}, "", 30},
        {"raw frames in, stream workers", {"--frames", "0-5", "--size", "320x240", "--background", "-", "--jobs", "3"},
         raw_file, 6},
        {"EXR backgrounds of a scene without a size", {plate_scene, "--jobs", "3"}, "", 6},
    };
    int k = 0;
    for (const auto &c : cases) {
        const std::string folder = dir.file("out" + std::to_string(k++));
        hudtest::LimitedRun run;
        run.folder = dir.path().string();
        run.args = {"render", "-q", "-o", folder + "/f.%04d.exr"};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.input = c.input;
        run.seconds = 60;
        const hudtest::LimitedResult r = hudtest::run_hud_limited(run);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(hudtest::TempDir::names_in(folder).size(), static_cast<std::size_t>(c.frames)) << c.name;
        EXPECT_TRUE(r.left_behind.empty()) << c.name;
    }
}

}  // namespace
