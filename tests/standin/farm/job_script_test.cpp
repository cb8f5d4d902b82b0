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
