// The job script's pieces: words quoted for bash come back as the same bytes
// (checked through bash itself), and where a run's script and logs go.
#include <gtest/gtest.h>

#include <filesystem>

#include "standin/farm/farm_error.h"
#include "standin/farm/job_script.h"
#include "standin/farm/run_program.h"
#include "support/tempdir.h"

namespace {

using standin::FarmFiles;
using standin::FramePattern;

TEST(JobScript, QuotedWordsReachAProgramAsTheSameBytesThroughBash) {
    const std::string nasty[] = {
        "/plain/path.png", "with space", "it's", "''", "\"double\"", "$HOME", "${x:-y}", "`id`", "$(id)",
        "back\\slash", "tab\there", "new\nline", "*?[a]", "~", "-n", "a;b|c&d>e", "100%", "!event", "",
    };
    for (const std::string &word : nasty) {
        const auto r = standin::run_program({"bash", "-c", "printf %s " + standin::shell_quote(word)},
                                            std::chrono::seconds(10));
        ASSERT_TRUE(r.ok()) << word << ": " << r.failure();
        EXPECT_EQ(r.out, word);
    }
}

// A scene whose path holds line breaks, quotes and command text: the script
// runs nothing of it, in its comments or its commands.
TEST(JobScript, NoPathCanStandAsACommandOfTheScript) {
    hudtest::TempDir dir;
    const std::string marker = dir.file("ran");
    standin::JobScript job;
    job.hud = dir.file("no-hud");
    job.module = dir.file("no-module");
    job.scene = dir.file("a\ntouch " + marker + "\n'$(touch " + marker + ")'\n.json");
    job.output = dir.file("out/f.%04d.png");
    job.tasks = {{0, 9}};
    job.files = standin::farm_files(FramePattern(job.output));
    job.job_name = "hud";
    const std::string script = dir.write("job.sh", standin::job_script_text(job));
    // Task 0 stops where hud is missing, after every line above it has run.
    const auto r = standin::run_program({"env", "SLURM_ARRAY_TASK_ID=0", "bash", script}, std::chrono::seconds(10));
    EXPECT_FALSE(std::filesystem::exists(marker)) << standin::job_script_text(job);
    EXPECT_NE(r.err.find("is not there on node"), std::string::npos) << r.err;
}

// A script of more ranges than an array holds: array task K given N after
// the script's name renders range N + K, and any other task or argument is
// refused with status 2 and nothing run.
TEST(JobScript, EachArrayRendersTheRangesFromItsFirstOn) {
    hudtest::TempDir dir;
    standin::JobScript job;
    job.hud = "/bin/echo";      // prints the render's arguments instead of rendering
    job.module = dir.write("module", "");
    job.scene = dir.write("scene.json", "");
    job.output = dir.file("out/f.%04d.png");
    for (int k = 0; k < 7; ++k) job.tasks.push_back({k * 10, k * 10 + 9});
    job.array_size = 3;
    job.files = standin::farm_files(FramePattern(job.output));
    job.job_name = "hud";
    const std::string text = standin::job_script_text(job);
    EXPECT_NE(text.find("#SBATCH --array=0-2\n"), std::string::npos) << text;
    const std::string script = dir.write("job.sh", text);
    struct Case {
        const char *task;
        std::vector<std::string> args;
        int status;
        const char *frames;     // what the render gets, or what the refusal says
    };
    const Case cases[] = {
        {"0", {}, 0, "--frames 0-9 "},
        {"2", {}, 0, "--frames 20-29 "},
        {"0", {"3"}, 0, "--frames 30-39 "},
        {"0", {"6"}, 0, "--frames 60-69 "},
        {"1", {"6"}, 2, "not range 7"},
        {"0", {"x"}, 2, "'x' after the script's name is no range number"},
        {"0", {"-1"}, 2, "no range number"},
        {"", {}, 2, "submit it with sbatch"},
        {"1;id", {}, 2, "submit it with sbatch"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{"env", std::string("SLURM_ARRAY_TASK_ID=") + c.task, "bash", script};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = standin::run_program(argv, std::chrono::seconds(10));
        EXPECT_EQ(r.status, c.status) << c.task << " " << c.frames << ": " << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.frames), std::string::npos) << c.frames << ": " << r.out << r.err;
    }
}

TEST(JobScript, TheScriptAndLogsGoBesideTheFramesNamedAfterThem) {
    struct Case {
        const char *output, *script, *log;
    };
    const Case cases[] = {
        {"/r/out/f.%04d.png", "/r/out/f.farm.sh", "/r/out/f.farm-12_3.log"},
        {"/r/out/shot_%04d.exr", "/r/out/shot.farm.sh", "/r/out/shot.farm-12_3.log"},
        {"/r/out/%04d.png", "/r/out/farm.sh", "/r/out/farm-12_3.log"},
        {"/r/out/%04d/f.png", "/r/out/farm.sh", "/r/out/farm-12_3.log"},
        {"/r/out/sh%03d/f.png", "/r/out/sh.farm.sh", "/r/out/sh.farm-12_3.log"},
        {"/r/still.png", "/r/still.farm.sh", "/r/still.farm-12_3.log"},
        {"/r/100%%/f.%d.tif", "/r/100%/f.farm.sh", "/r/100%/f.farm-12_3.log"},
    };
    for (const Case &c : cases) {
        const FarmFiles files = standin::farm_files(FramePattern(c.output));
        EXPECT_EQ(files.script(), c.script) << c.output;
        EXPECT_EQ(files.log("12", "3"), c.log) << c.output;
    }
    // Slurm reads %A and %a in the log's name: a % of the folder is doubled.
    EXPECT_EQ(standin::farm_files(FramePattern("/r/100%%/f.%d.tif")).log_pattern(), "/r/100%%/f.farm-%A_%a.log");
    EXPECT_THROW(standin::farm_files(FramePattern("/r/back\\slash/f.%d.png")), standin::FarmError);
}

}  // namespace
