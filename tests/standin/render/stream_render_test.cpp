// Renders through pipes with --jobs above 1, through the built binary: the
// frames are the bytes one process gives, in order, whichever end is a pipe;
// a failure stops the render after the frames before it; a killed worker or
// an interrupt ends the render cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "support/hud.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/scenes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 48, kH = 36;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kW) * kH * 4;

struct StreamFixture : testing::Test {
    hudtest::TempDir dir;
    std::string scene, input;
    std::string frames_in(int n) const { return input.substr(0, static_cast<std::size_t>(n) * kFrameBytes); }

    void SetUp() override {
        scene = dir.write("s.json", hudtest::HudScene().frames(0, 23).size(48, 36)
                .settings(hudtest::blinker_settings()).text());
        std::mt19937 random(2412);
        input.resize(24 * kFrameBytes);
        for (char &c : input) c = static_cast<char>(random() & 0xff);
        dir.write("in.rgba", input);
    }
    hudtest::RunResult run(std::vector<std::string> args, const std::string &stdin_file = "") {
        args.insert(args.begin(), {"render", scene, "--quiet"});
        return hudtest::run_hud(args, dir.path().string(), stdin_file);
    }
};

TEST_F(StreamFixture, WorkersGiveTheBytesOfOneProcessWhicheverEndIsAPipe) {
    const std::string in = dir.file("in.rgba");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        bool reads_input;
        bool writes_files;
    };
    const std::vector<Case> cases = {
        {"raw in, raw out", {"--background", "-", "-o", "-"}, true, false},
        {"raw in, raw out, frames 5-19", {"--background", "-", "-o", "-", "--frames", "5-19"}, true, false},
        {"the scene's background, raw out", {"-o", "-"}, false, false},
        {"raw in, PNG files out", {"--background", "-", "-o", "png/f.%02d.png"}, true, true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> one = c.args;
        if (c.writes_files) one.back() = "one/f.%02d.png";
        one.insert(one.end(), {"--jobs", "1"});
        const hudtest::RunResult reference = run(one, c.reads_input ? in : "");
        ASSERT_EQ(reference.status, 0) << c.what << ": " << reference.err;
        for (const char *jobs : {"2", "3", "7"}) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--jobs", jobs});
            const hudtest::RunResult r = run(args, c.reads_input ? in : "");
            ASSERT_EQ(r.status, 0) << c.what << ", jobs " << jobs << ": " << r.err;
            EXPECT_EQ(r.err, "") << c.what << ", jobs " << jobs;
            if (!c.writes_files) {
                EXPECT_TRUE(r.out == reference.out) << c.what << ", jobs " << jobs << ": " << r.out.size()
                                                    << " bytes against " << reference.out.size();
                continue;
            }
            for (int n = 0; n <= 23; ++n) {
                char name[32];
                std::snprintf(name, sizeof name, "f.%02d.png", n);
                EXPECT_EQ(hudtest::TempDir::read(dir.file(std::string("png/") + name)),
                          hudtest::TempDir::read(dir.file(std::string("one/") + name)))
                    << c.what << ", jobs " << jobs << ", " << name;
            }
        }
        // The blinker changes the frames, or the test shows nothing.
        if (!c.writes_files) {
            std::set<std::string> distinct;
            for (std::size_t at = 0; at + kFrameBytes <= reference.out.size(); at += kFrameBytes)
                distinct.insert(reference.out.substr(at, kFrameBytes));
            EXPECT_GE(distinct.size(), 2u) << c.what;
        }
    }
}

// Without --jobs hud picks the count itself (here, on a machine of several
// cores, more than one: 24 frames of 640x480 are long enough) and says why
// with --verbose; the bytes are those of one process.
TEST_F(StreamFixture, TheCountHudChoosesGivesTheBytesOfOneProcessAndIsSaid) {
    const std::vector<std::string> args{"-o", "-", "--size", "640x480"};
    std::vector<std::string> one = args;
    one.insert(one.end(), {"--jobs", "1"});
    const hudtest::RunResult reference = run(one);
    ASSERT_EQ(reference.status, 0) << reference.err;
    std::vector<std::string> chosen = args;
    chosen.push_back("--verbose");
    const hudtest::RunResult r = run(chosen);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == reference.out) << r.out.size() << " bytes against " << reference.out.size();
    // "hud: N workers: C cores to run on, memory for M (...), 24 frames of 640x480..."
    int workers = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "hud: %d ", &workers), 1) << r.err;
    EXPECT_NE(r.err.find("24 frames of 640x480"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (std::thread::hardware_concurrency() >= 4) {
        EXPECT_GT(workers, 1) << r.err;
    }
}

// An input file that is not read from its start (a shell that read part of
// it first): one process and workers read the same frames, and both leave
// the file's offset after the frames of the render, for whatever reads next.
TEST_F(StreamFixture, AnInputFileIsReadFromItsOffsetAndLeftAfterTheFrames) {
    std::string first_output;
    for (const char *jobs : {"1", "3"}) {
        const int in = ::open(dir.file("in.rgba").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_EQ(::lseek(in, static_cast<off_t>(kFrameBytes), SEEK_SET), static_cast<off_t>(kFrameBytes));
        const std::string out = dir.file(std::string("out") + jobs);
        hudtest::StartOptions how;
        how.in = in;
        how.out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t pid = hudtest::start_hud(
            {"render", scene, "--quiet", "--background", "-", "-o", "-", "--frames", "0-9", "--jobs", jobs}, how);
        ::close(how.out);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "jobs " << jobs;
        EXPECT_EQ(::lseek(in, 0, SEEK_CUR), static_cast<off_t>(11 * kFrameBytes)) << "jobs " << jobs;
        ::close(in);
        const std::string got = hudtest::TempDir::read(out);
        EXPECT_EQ(got.size(), 10 * kFrameBytes) << "jobs " << jobs;
        if (first_output.empty()) first_output = got;
        else EXPECT_TRUE(got == first_output) << "jobs " << jobs;
    }
    // The frames are those of a file that starts where the offset was.
    dir.write("from1.rgba", input.substr(kFrameBytes));
    const hudtest::RunResult from1 =
        run({"--background", "-", "-o", "-", "--frames", "0-9", "--jobs", "1"}, dir.file("from1.rgba"));
    EXPECT_TRUE(from1.out == first_output) << "the render did not start at the file's offset";
}

// A failure at frame N: the frames before N come out whole and in order,
// nothing after them, and the message says what failed once.
TEST_F(StreamFixture, AFailureStopsAfterTheFramesBeforeIt) {
    const hudtest::RunResult all = run({"--background", "-", "-o", "-", "--jobs", "1"}, dir.file("in.rgba"));
    ASSERT_EQ(all.status, 0) << all.err;
    ASSERT_EQ(all.out.size(), 24 * kFrameBytes);

    dir.write("cut.rgba", frames_in(7) + std::string(100, 'x'));
    dir.write("short.rgba", frames_in(5));
    const std::string probe_scene = dir.write("probe.json", R"({"frames": [0, 23], "size": [48, 36],
        "background": {"color": [10, 20, 30, 255]}, "filters": [{"server": "ProbeFilter"}]})");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string input;
        int frames_out;
        std::string says;
        bool compare;   // the frames out are those of the whole render
    };
    const std::vector<Case> cases = {
        {"input cut inside frame 7", {scene, "--background", "-"}, "cut.rgba", 7, "frame 7 is cut short", true},
        {"input of 5 frames for 24", {scene, "--background", "-"}, "short.rgba", 5,
         "the input ended after 5 frames, before frame 5", true},
        {"a module error at frame 13", {probe_scene, "--module", hudtest::probe_module("probe_ok")}, "", 13,
         "frame 13: the module reported an error", false},
    };
    for (const Case &c : cases) {
        for (const char *jobs : {"1", "3"}) {
            std::vector<std::string> args{"render"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.insert(args.end(), {"-o", "-", "--quiet", "--jobs", jobs});
            const hudtest::RunResult r =
                hudtest::run_hud(args, dir.path().string(), c.input.empty() ? "" : dir.file(c.input));
            EXPECT_EQ(r.status, 1) << c.what << ", jobs " << jobs << ": " << r.err;
            EXPECT_EQ(r.out.size(), c.frames_out * kFrameBytes) << c.what << ", jobs " << jobs;
            if (c.compare) {
                EXPECT_TRUE(r.out == all.out.substr(0, r.out.size())) << c.what << ", jobs " << jobs;
            }
            const auto at = r.err.find(c.says);
            EXPECT_NE(at, std::string::npos) << c.what << ", jobs " << jobs << ": " << r.err;
            if (at != std::string::npos) {
                EXPECT_EQ(r.err.find(c.says, at + 1), std::string::npos)
                    << c.what << ", jobs " << jobs << ": said more than once: " << r.err;
            }
        }
    }
}

// Starts `hud render` with standard input from a pipe this test feeds and
// standard output to a file; returns its pid, the pipe's writing end in
// `feed`.
pid_t start_streaming(const std::vector<std::string> &args, const std::string &out, const std::string &err,
                      int &feed) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> render{"render"};
    render.insert(render.end(), args.begin(), args.end());
    hudtest::StartOptions how;
    how.in = fds[0];
    how.out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    how.err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = how.out >= 0 && how.err >= 0 ? hudtest::start_hud(render, how) : -1;
    for (int fd : {fds[0], how.out, how.err})
        if (fd >= 0) ::close(fd);
    feed = fds[1];
    return pid;
}

// Waits for a process to end within a minute; false when it did not.
bool wait_exit(pid_t pid, int &status) {
    for (int i = 0; i < 6000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

TEST_F(StreamFixture, AKilledWorkerOrAnInterruptEndsTheRenderCleanly) {
    ::signal(SIGPIPE, SIG_IGN);     // the feed's reader may go away
    for (const char *how : {"a worker killed", "interrupted"}) {
        const std::string out = dir.file("out.rgba"), err = dir.file("err.txt");
        int feed = -1;
        const pid_t pid = start_streaming({scene, "--background", "-", "-o", "-", "--jobs", "3"}, out, err, feed);
        ASSERT_GT(pid, 0);
        // Six frames go in; the render waits for the seventh.
        ASSERT_EQ(::write(feed, input.data(), 6 * kFrameBytes), static_cast<ssize_t>(6 * kFrameBytes));
        std::vector<int> workers;
        for (int i = 0; i < 600 && workers.size() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            workers = hudtest::children_of(pid);
        }
        ASSERT_EQ(workers.size(), 3u) << how;
        // Let the frames that came be done.
        for (int i = 0; i < 600; ++i) {
            struct stat st {};
            if (::stat(out.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= 6 * kFrameBytes) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (std::string(how) == "interrupted") ::kill(pid, SIGINT);
        else ::kill(workers[1], SIGKILL);
        // More frames, as a pipe would bring; the render takes no more of them.
        (void)!::write(feed, input.data() + 6 * kFrameBytes, 3 * kFrameBytes);
        ::close(feed);
        int status = 0;
        ASSERT_TRUE(wait_exit(pid, status)) << how << ": the render did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << how << ": status " << status;
        const std::string got = hudtest::TempDir::read(out);
        const std::string said = hudtest::TempDir::read(err);
        EXPECT_EQ(got.size() % kFrameBytes, 0u) << how << ": a frame was cut";
        EXPECT_GE(got.size(), 6 * kFrameBytes) << how << ": " << said;
        EXPECT_NE(said.find(std::string(how) == "interrupted" ? "interrupted by signal 2" : "ended by signal 9"),
                  std::string::npos)
            << how << ": " << said;
        // No worker outlives the render.
        for (int w : workers) {
            bool gone = false;
            for (int i = 0; i < 500 && !gone; ++i) {
                gone = !fs::exists("/proc/" + std::to_string(w)) ||
                       hudtest::TempDir::read("/proc/" + std::to_string(w) + "/stat").find(") Z") != std::string::npos;
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(gone) << how << ": worker " << w << " still runs";
        }
    }
}

}  // namespace
