// `hud farm` on a real one-node Slurm cluster that each test process starts
// (tests/support/slurm_cluster.sh): the demo farmed in chunks is the local
// render byte for byte, a failed chunk is listed and --resume renders only
// the frames it left, a cancelled run completes with --resume, and errors
// come before anything is submitted. The print engine without Slurm, with
// the xargs one-liner of docs/farm.md.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "standin/farm/job_script.h"
#include "standin/frames/image_io.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/slurm_cluster.h"
#include "support/slurm_cluster_suite.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using hudtest::RunResult;
using hudtest::TempDir;

constexpr int kDemoFrames = 120;

std::string demo_scene() { return hudtest::source_dir() + "/examples/demo.json"; }

std::string frame_name(const std::string &pattern, int n) {
    char buf[512];
    std::snprintf(buf, sizeof buf, pattern.c_str(), n);
    return buf;
}

// The demo rendered here, the reference every farm run must equal.
std::string reference_render(const TempDir &dir) {
    const std::string pattern = dir.file("reference/f.%04d.png");
    const RunResult r = hudtest::run_hud({"render", demo_scene(), "-o", pattern, "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    return pattern;
}

// Frame n of `pattern` for each n of the demo that is not byte for byte
// frame n of `reference`.
std::vector<int> frames_differing(const std::string &pattern, const std::string &reference) {
    std::vector<int> bad;
    for (int n = 0; n < kDemoFrames; ++n) {
        const std::string want = TempDir::read(frame_name(reference, n));
        if (want.empty() || TempDir::read(frame_name(pattern, n)) != want) bad.push_back(n);
    }
    return bad;
}

// Each frame there, by its identity on disk: a frame rendered again is a new
// file renamed into place, with a new inode.
std::map<int, std::pair<ino_t, long long>> frames_on_disk(const std::string &pattern) {
    std::map<int, std::pair<ino_t, long long>> there;
    for (int n = 0; n < kDemoFrames; ++n) {
        struct stat st;
        if (::stat(frame_name(pattern, n).c_str(), &st) == 0)
            there[n] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return there;
}

void expect_kept(const std::map<int, std::pair<ino_t, long long>> &before, const std::string &pattern) {
    const auto after = frames_on_disk(pattern);
    for (const auto &[n, identity] : before) {
        const auto it = after.find(n);
        ASSERT_NE(it, after.end()) << "frame " << n << " is gone";
        EXPECT_EQ(it->second, identity) << "frame " << n << " was rendered again";
    }
}

std::vector<std::string> temporaries_in(const std::string &folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(folder, ec))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(e.path().string());
    return found;
}

// The JobId= values of `scontrol show job -o`.
std::set<std::string> job_ids(const std::string &records) {
    std::set<std::string> ids;
    for (std::size_t pos = records.find("JobId="); pos != std::string::npos; pos = records.find("JobId=", pos + 1))
        if (pos == 0 || records[pos - 1] == '\n')
            ids.insert(records.substr(pos + 6, records.find(' ', pos) - pos - 6));
    return ids;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Waits until `done` holds, at most `limit`.
bool wait_until(const std::function<bool()> &done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

constexpr char kPlainCluster[] = "";
class FarmCommand : public hudtest::SlurmClusterSuite<kPlainCluster> {};

TEST_F(FarmCommand, TheDemoInFourChunksIsTheLocalRenderByteForByte) {
    TempDir dir;
    const std::string reference = reference_render(dir);
    // A folder whose name a shell would read things into: the job script
    // must quote it, and Slurm's log name must keep its %.
    const std::string work = dir.file("shot's \"final\" $HOME `id` 100%");
    fs::create_directories(work);
    fs::copy_file(demo_scene(), work + "/demo scene.json");

    const RunResult r =
        hudtest::run_hud({"farm", "demo scene.json", "-o", "out/f.%04d.png", "--chunk", "30", "--wait"}, work);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "4 tasks")) << r.err;
    EXPECT_TRUE(contains(r.err, ": 120/120 frames; tasks 0 pending, 0 running, 4 done, 0 failed")) << r.err;
    const std::string frames = work + "/out/f.%04d.png";
    EXPECT_EQ(frames_differing(frames, reference), std::vector<int>{});

    // The job script stays beside the frames, each task's log too, and the
    // script renders a chunk again when submitted by hand.
    const std::string script = work + "/out/f.farm.sh";
    ASSERT_TRUE(fs::exists(script));
    EXPECT_TRUE(contains(TempDir::read(script), "#SBATCH --array=0-3"));
    EXPECT_EQ(std::distance(fs::directory_iterator(work + "/out"), fs::directory_iterator{}), kDemoFrames + 1 + 4);
    for (int n = 30; n < 60; ++n) fs::remove(frame_name(frames, n));
    cluster_->client({"sbatch", "--array=1", script});
    EXPECT_TRUE(wait_until([&] { return cluster_->queued_jobs().empty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(frames_differing(frames, reference), std::vector<int>{});
}

TEST_F(FarmCommand, AFailedChunkIsListedAndResumeRendersOnlyTheFramesItLeft) {
    TempDir dir;
    const std::string reference = reference_render(dir);
    // Frame 45's folder cannot be made: a file has its name.
    const std::string frames = dir.file("out/%03d/f.png");
    dir.write("out/045", "in the way");
    const std::vector<std::string> farm{"farm", demo_scene(), "-o", frames, "--chunk", "30", "--wait"};

    const RunResult failed = hudtest::run_hud(farm);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(contains(failed.err, "frames 30-59 (task 1): FAILED, exit code 1; log " + dir.file("out/farm-")))
        << failed.err;
    EXPECT_TRUE(contains(failed.err, "cannot make its folder")) << failed.err;   // the task's own words, from its log
    EXPECT_FALSE(contains(failed.err, "frames 0-29")) << failed.err;
    EXPECT_EQ(frames_on_disk(frames).size(), static_cast<std::size_t>(kDemoFrames - 15));

    fs::remove(dir.file("out/045"));
    const auto before = frames_on_disk(frames);
    std::vector<std::string> resume = farm;
    resume.push_back("--resume");
    const RunResult resumed = hudtest::run_hud(resume);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(contains(resumed.err, "1 task")) << resumed.err;
    EXPECT_TRUE(contains(TempDir::read(dir.file("out/farm.sh")), "0) frames=45-59 ;;"));
    expect_kept(before, frames);
    EXPECT_EQ(frames_differing(frames, reference), std::vector<int>{});
}

TEST_F(FarmCommand, ACancelledRunCompletesWithResume) {
    TempDir dir;
    const std::string reference = reference_render(dir);
    const std::string frames = dir.file("out/f.%04d.png");
    // Each task takes the whole node, so the six run one after another
    // and the run is still going when it is cancelled, the first perhaps
    // half-way through its chunk.
    const std::vector<std::string> farm{"farm",   demo_scene(), "-o", frames, "--chunk", "20",
                                        "--sbatch", "--cpus-per-task=" + std::to_string(cluster_->cpus()), "--wait"};
    hudtest::StartOptions how;
    how.err = ::open(dir.file("farm.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int pid = hudtest::start_hud(farm, how);
    ::close(how.err);
    ASSERT_GT(pid, 0);
    const bool started = wait_until([&] { return frames_on_disk(frames).size() >= 5; }, std::chrono::seconds(120));
    std::string job;
    if (started) job = cluster_->queued_jobs();
    if (!job.empty()) cluster_->client({"scancel", job.substr(0, job.find_first_of("_\n"))});
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(started) << TempDir::read(dir.file("farm.err"));
    ASSERT_FALSE(job.empty()) << "the run ended before it could be cancelled";
    const std::string err = TempDir::read(dir.file("farm.err"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
    EXPECT_TRUE(contains(err, ": CANCELLED; log ")) << err;
    const auto before = frames_on_disk(frames);
    ASSERT_LT(before.size(), static_cast<std::size_t>(kDemoFrames)) << err;

    std::vector<std::string> resume = farm;
    resume.push_back("--resume");
    const RunResult resumed = hudtest::run_hud(resume);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    expect_kept(before, frames);
    EXPECT_EQ(frames_differing(frames, reference), std::vector<int>{});
    EXPECT_EQ(temporaries_in(dir.file("out")), std::vector<std::string>{});
}

// sbatch's environment outweighs a script's #SBATCH lines: an array, log
// files or waiting set there change nothing of what hud farm owns. (An
// sbatch that waited would answer with the job's status: task 1 fails here,
// frame 45's folder cannot be made.)
TEST_F(FarmCommand, SbatchSettingsInTheEnvironmentChangeNothingHudFarmOwns) {
    TempDir dir;
    const std::string frames = dir.file("out/%03d/f.png");
    dir.write("out/045", "in the way");
    const std::vector<std::pair<const char *, std::string>> settings{
        {"SBATCH_ARRAY_INX", "0-1"}, {"SBATCH_OUTPUT", dir.file("elsewhere-%A_%a.log")},
        {"SBATCH_ERROR", dir.file("elsewhere-%A_%a.err")}, {"SBATCH_WAIT", "1"}};
    for (const auto &[name, value] : settings) ::setenv(name, value.c_str(), 1);
    const RunResult r = hudtest::run_hud({"farm", demo_scene(), "-o", frames, "--chunk", "30", "--wait"});
    for (const auto &[name, value] : settings) ::unsetenv(name);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "submitted job ")) << r.err;
    EXPECT_TRUE(contains(r.err, "tasks 0 pending, 0 running, 3 done, 1 failed")) << r.err;
    EXPECT_TRUE(contains(r.err, "frames 30-59 (task 1): FAILED, exit code 1; log " + dir.file("out/farm-"))) << r.err;
    EXPECT_EQ(frames_on_disk(frames).size(), static_cast<std::size_t>(kDemoFrames - 15));
    int logs = 0;
    for (const auto &e : fs::directory_iterator(dir.file("out")))
        logs += e.path().extension() == ".log" ? 1 : 0;
    EXPECT_EQ(logs, 4);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1) << "logs went elsewhere";
}

// A task that fails is a failure even when every frame is there (here the
// frames were there before, and one plate of the second chunk is no image).
TEST_F(FarmCommand, AFailedTaskFailsTheWaitEvenWithEveryFrameThere) {
    TempDir dir;
    const std::string plates = dir.file("plates/p.%04d.png");
    const RunResult made = hudtest::run_hud({"render", demo_scene(), "-o", plates, "--frames", "0-39", "--quiet"});
    ASSERT_EQ(made.status, 0) << made.err;
    dir.write("plates/p.0030.png", "not a PNG");
    const std::string frames = dir.file("out/f.%04d.png");
    for (int n = 0; n < 40; ++n) dir.write("out/" + frame_name("f.%04d.png", n), "an older frame");

    const RunResult r = hudtest::run_hud({"farm", demo_scene(), "-o", frames, "--frames", "0-39", "--chunk", "20",
                                          "--background", plates, "--wait"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, ": every frame of 0-39 is there, but 1 task did not succeed:")) << r.err;
    EXPECT_TRUE(contains(r.err, "frames 20-39 (task 1): FAILED, exit code 1; log ")) << r.err;
    EXPECT_TRUE(contains(r.err, "tasks 0 pending, 0 running, 1 done, 1 failed")) << r.err;
    EXPECT_FALSE(contains(r.err, "frames 0-19 (task 0)")) << r.err;
}

TEST_F(FarmCommand, NothingIsSubmittedOnAnErrorOrADryRun) {
    TempDir dir;
    dir.write("bad.json", R"({"fps": 30, "frames": [0, 9],
  "items": [{"name": "Jet", "type": "object", "parent": "Jett"}]})");
    const std::string out = "out/f.%04d.png";
    std::filesystem::create_directories(dir.path() / "linear");
    standin::write_image(dir.file("linear/p.0000.exr"), standin::Frame(64, 48));
    const std::set<std::string> jobs_before = job_ids(cluster_->client({"scontrol", "show", "job", "-o"}));
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"bad.json", "-o", out, "--wait"}, "bad.json:2"},
        {{demo_scene(), "-o", "-"}, "-o -: a farm's tasks"},
        {{demo_scene(), "-o", out, "--chunk", "0"}, "--chunk 0: give the frames each task renders"},
        {{demo_scene(), "-o", out, "--sbatch", "--partition=nosuch"}, "the partition nosuch does not exist"},
        {{demo_scene(), "-o", out, "--sbatch", "--array=1-3"}, "leave out --array=1-3"},
        {{demo_scene(), "-o", out, "--sbatch", "--arr=0-3"}, "leave out --arr=0-3 (sbatch reads --arr as --array)"},
        {{demo_scene(), "-o", out, "--sbatch", "-vW"}, "leave out -vW (-W is --wait)"},
        {{demo_scene(), "-o", out, "--sbatch", "--comment=\"open"}, "is not closed"},
        {{demo_scene(), "-o", out, "--frames", "100-200"}, "--frames 100-200"},
        {{demo_scene(), "-o", out, "--engine", "print", "--wait"}, "--wait is for --engine slurm"},
        {{demo_scene(), "-o", out, "--engine", "pbs"}, "--engine"},
        {{demo_scene(), "-o", "out/f.%04d.xyz"}, "unknown image format"},
        {{demo_scene(), "-o", out, "--background", "plates/p.%04d.png"}, "plates/p.0000.png (frame 0) is not there"},
        {{demo_scene(), "-o", out, "--colorspace", "linear"}, "--colorspace linear names the colour space of background images"},
        {{demo_scene(), "-o", out, "--size", "64x48", "--frames", "0", "--background", "linear/p.%04d.exr",
          "--colorspace", "nothere"},
         "--colorspace \"nothere\" cannot be converted to sRGB"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"farm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = hudtest::run_hud(args, dir.path().string());
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << c.message << ": " << r.err;
    }
    // No sbatch on the PATH.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    const RunResult no_sbatch = hudtest::run_hud({"farm", demo_scene(), "-o", out, "--engine", "slurm"}, dir.path().string());
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(no_sbatch.status, 2) << no_sbatch.err;
    EXPECT_TRUE(contains(no_sbatch.err, "sbatch is not on the PATH")) << no_sbatch.err;

    // A dry run prints the job script and writes nothing.
    const RunResult dry = hudtest::run_hud({"farm", demo_scene(), "-o", out, "--chunk", "40", "--dry-run"},
                                           dir.path().string());
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(contains(dry.out, "#!/bin/bash\n")) << dry.out;
    EXPECT_TRUE(contains(dry.out, "    2) frames=80-119 ;;")) << dry.out;

    // The controller knows no job it did not know before (earlier tests of
    // this process may have left records).
    for (const std::string &id : job_ids(cluster_->client({"scontrol", "show", "job", "-o"})))
        EXPECT_TRUE(jobs_before.count(id)) << "job " << id << " was submitted";
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

// A cluster whose arrays hold 3 tasks (indices 0 to 2), so that a run of a
// few chunks goes as several arrays.
constexpr char kSmallArrays[] = "MaxArraySize=3";
class FarmSmallArrays : public hudtest::SlurmClusterSuite<kSmallArrays> {};

TEST_F(FarmSmallArrays, MoreChunksThanAnArrayHoldsGoAsSeveralArraysAndAFailureInALaterOneIsListed) {
    TempDir dir;
    const std::string reference = reference_render(dir);
    // 6 chunks of 20: arrays of tasks 0-2 and 3-5. Frame 85's folder cannot
    // be made, so task 4, the second array's task 1, fails.
    const std::string frames = dir.file("out/%03d/f.png");
    dir.write("out/085", "in the way");
    const std::vector<std::string> farm{"farm", demo_scene(), "-o", frames, "--chunk", "20", "--wait"};

    const RunResult failed = hudtest::run_hud(farm);
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(contains(failed.err, "(2 arrays, since this cluster's arrays hold at most 3 tasks")) << failed.err;
    EXPECT_TRUE(contains(failed.err, "tasks 0 pending, 0 running, 5 done, 1 failed")) << failed.err;
    EXPECT_TRUE(contains(failed.err, "frames 80-99 (task 1 of job ")) << failed.err;
    EXPECT_TRUE(contains(failed.err, ": FAILED, exit code 1; log " + dir.file("out/farm-"))) << failed.err;
    EXPECT_TRUE(contains(failed.err, "cannot make its folder")) << failed.err;
    EXPECT_EQ(frames_on_disk(frames).size(), static_cast<std::size_t>(kDemoFrames - 15));

    // Resumed: one task, in one array, and the render is whole.
    fs::remove(dir.file("out/085"));
    std::vector<std::string> resume = farm;
    resume.push_back("--resume");
    const RunResult resumed = hudtest::run_hud(resume);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(contains(resumed.err, "submitted job ")) << resumed.err;
    EXPECT_TRUE(contains(resumed.err, ": 1 task for the 15 missing frames")) << resumed.err;
    EXPECT_EQ(frames_differing(frames, reference), std::vector<int>{});
}

// sbatch refuses the second array after the first was submitted: the first
// runs on, hud farm says so and fails, and --resume completes the render.
TEST_F(FarmSmallArrays, ALaterArrayRefusedLeavesTheFirstRunningAndResumeCompletes) {
    TempDir dir;
    const std::string reference = reference_render(dir);
    // An sbatch that refuses the array of tasks from 3 on (its last argument).
    const std::string real = hudtest::run_program({"bash", "-c", "command -v sbatch"}).out;
    ASSERT_FALSE(real.empty());
    dir.write("bin/sbatch", "#!/bin/bash\nif [ \"${*: -1}\" = 3 ]; then\n"
                            "  echo 'sbatch: error: Batch job submission failed: QOSMaxSubmitJobPerUserLimit' >&2; exit 1\n"
                            "fi\nexec " + real.substr(0, real.find('\n')) + " \"$@\"\n");
    ASSERT_EQ(::chmod(dir.file("bin/sbatch").c_str(), 0755), 0);
    const std::string frames = dir.file("out/f.%04d.png");
    const std::vector<std::string> farm{"farm", demo_scene(), "-o", frames, "--chunk", "20", "--wait"};
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (dir.file("bin") + ":" + path).c_str(), 1);
    const RunResult refused = hudtest::run_hud(farm);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_TRUE(contains(refused.err, "QOSMaxSubmitJobPerUserLimit")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "(the array of tasks 3 to 5); job ")) << refused.err;
    EXPECT_TRUE(contains(refused.err, " was submitted and runs on, rendering tasks 0 to 2")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "--resume")) << refused.err;
    // The first array, frames 0-59, renders.
    EXPECT_TRUE(wait_until([&] { return cluster_->queued_jobs().empty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(frames_on_disk(frames).size(), 60u);

    std::vector<std::string> resume = farm;
    resume.push_back("--resume");
    const RunResult resumed = hudtest::run_hud(resume);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(contains(resumed.err, ": 3 tasks for the 60 missing frames")) << resumed.err;
    EXPECT_EQ(frames_differing(frames, reference), std::vector<int>{});
}

// The shell line that runs `command` with its memory bounded: a plan that
// grew with the frames would fail cleanly here, not meet the OOM killer.
std::string memory_bounded(const std::string &command) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves far more address space than it uses.
    return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1500\" && " + command;
#else
    return "ulimit -v 1500000 && " + command;
#endif
}

TEST_F(FarmSmallArrays, TwoBillionFramesArePlannedInLittleMemoryOrRefusedBeforeSubmitting) {
    TempDir dir;
    std::string scene = TempDir::read(demo_scene());
    const std::size_t frames_at = scene.find("\"frames\"");
    ASSERT_NE(frames_at, std::string::npos);
    scene.replace(frames_at, scene.find(']', frames_at) + 1 - frames_at, "\"frames\": [0, 1999999999]");
    const std::string big = dir.write("big.json", scene);
    const std::string hud = standin::shell_quote(hudtest::hud_binary()), out = standin::shell_quote(dir.file("out/f.%04d.png"));
    const std::string farm = hud + " farm " + standin::shell_quote(big) + " -o " + out;
    const std::set<std::string> jobs_before = job_ids(cluster_->client({"scontrol", "show", "job", "-o"}));

    // Chunks of one frame: 2e9 tasks, more than the controller holds.
    std::string err;
    EXPECT_EQ(hudtest::run_shell(memory_bounded(farm + " --chunk 1 --wait"), &err), 2) << err;
    EXPECT_TRUE(contains(err, "hud farm: --chunk 1: 2000000000 tasks")) << err;
    EXPECT_TRUE(contains(err, "MaxJobCount 10000")) << err;
    EXPECT_TRUE(contains(err, "give --chunk 200000 or more")) << err;

    // 10,000 tasks: a script for them all, said to go as 3334 arrays.
    const std::string script = dir.file("script.sh");
    EXPECT_EQ(hudtest::run_shell(memory_bounded(farm + " --chunk 200000 --dry-run >" + standin::shell_quote(script)), &err), 0)
        << err;
    EXPECT_TRUE(contains(err, "the 10000 tasks would go as 3334 arrays: sbatch SCRIPT, then sbatch --array=0-2 SCRIPT 3,"))
        << err;
    const std::string text = TempDir::read(script);
    EXPECT_TRUE(contains(text, "#SBATCH --array=0-2\n")) << text.substr(0, 2000);
    EXPECT_TRUE(contains(text, "    9999) frames=1999800000-1999999999 ;;\n"));

    // The print engine streams its 2e9 lines; the first few are enough.
    const std::string lines = dir.file("lines.txt");
    EXPECT_EQ(hudtest::run_shell(memory_bounded("{ " + farm + " --chunk 1 --engine print || true; } | head -n 3 >" +
                                                standin::shell_quote(lines)),
                                 &err),
              0)
        << err;
    EXPECT_EQ(TempDir::read(lines), "0-0\n1-1\n2-2\n");

    for (const std::string &id : job_ids(cluster_->client({"scontrol", "show", "job", "-o"})))
        EXPECT_TRUE(jobs_before.count(id)) << "job " << id << " was submitted";
}

// Every option error is one line that names the command, the option and
// the value, and says what to give; status 2.
TEST(FarmOptions, EveryOptionErrorNamesTheCommandTheOptionAndTheValue) {
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"--chunk", "1000000000000"}, "hud farm: --chunk 1000000000000: give the frames each task renders, a whole number from 1 to 2147483647"},
        {{"--chunk", "2147483648"}, "hud farm: --chunk 2147483648: give the frames"},
        {{"--chunk", "1.5"}, "hud farm: --chunk 1.5: give the frames"},
        {{"--chunk", "-3"}, "hud farm: --chunk -3: give the frames"},
        {{"--chunk"}, "hud farm: --chunk needs a value: the frames each task renders, such as --chunk 24"},
        {{"--chunk", "--wait"}, "hud farm: --chunk needs a value"},
        {{"-o"}, "hud farm: -o needs a value: an output file pattern"},
        {{"--frames"}, "hud farm: --frames needs a value"},
        {{"--engine", "pbs"}, "hud farm: --engine pbs: give slurm (a Slurm job array) or print"},
        {{"--engine"}, "hud farm: --engine needs a value: slurm or print"},
        {{"--frames", "9-x"}, "hud farm: --frames 9-x: "},
        {{"--size", "10"}, "hud farm: --size 10: "},
        {{"--bogus"}, "hud farm: --bogus: hud farm has no such option"},
        {{"--partition=gpu"}, "hud farm: --partition=gpu: hud farm has no such option (hud farm --help lists them; options for sbatch go in --sbatch"},
        {{demo_scene(), "second.json"}, "hud farm: second.json: hud farm renders one scene"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"farm", "--engine", "print"};
        if (c.args.front() == "--engine") args.resize(1);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = hudtest::run_hud(args);
        EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << c.message << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
}

TEST(FarmPrint, ChunksForAnyQueueAndOnlyTheMissingOnesWhenResuming) {
    TempDir dir;
    const std::string reference = reference_render(dir);
    const std::string frames = dir.file("out/f.%04d.png");
    const RunResult all = hudtest::run_hud({"farm", demo_scene(), "-o", frames, "--chunk", "30", "--engine", "print"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "0-29\n30-59\n60-89\n90-119\n");

    // The one-liner of docs/farm.md, with xargs.
    const std::string hud = standin::shell_quote(hudtest::hud_binary()), scene = standin::shell_quote(demo_scene()),
                      out = standin::shell_quote(frames);
    std::string err;
    ASSERT_EQ(hudtest::run_shell(hud + " farm " + scene + " -o " + out + " --chunk 7 --frames 0-69 --engine print | "
                                 "xargs -P 4 -I{} " + hud + " render " + scene + " -o " + out + " --frames {} --jobs 1 --quiet",
                                 &err),
              0)
        << err;
    EXPECT_EQ(frames_on_disk(frames).size(), 70u);

    for (int n = 45; n < 50; ++n) fs::remove(frame_name(frames, n));
    const RunResult resume =
        hudtest::run_hud({"farm", demo_scene(), "-o", frames, "--chunk", "30", "--engine", "print", "--resume"});
    EXPECT_EQ(resume.status, 0) << resume.err;
    EXPECT_EQ(resume.out, "45-49\n70-89\n90-119\n");
    ASSERT_EQ(hudtest::run_shell("printf %s " + standin::shell_quote(resume.out) + " | xargs -P 4 -I{} " + hud +
                                 " render " + scene + " -o " + out + " --frames {} --quiet",
                                 &err),
              0)
        << err;
    EXPECT_EQ(frames_differing(frames, reference), std::vector<int>{});
}

}  // namespace
