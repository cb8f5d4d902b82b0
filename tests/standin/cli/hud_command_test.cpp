// The hud command as a user meets it, through the built binary: the built-in
// demo, image formats with straight alpha, parallel renders identical to
// sequential ones, raw RGBA pipes with ffmpeg, HUD-only layers, the errors of
// bad invocations, and renders that are killed or interrupted part-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "standin/frames/image_io.h"
#include "support/hud.h"
#include "support/paths.h"
#include "support/run.h"
#include "support/scenes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using standin::Frame;

using Result = hudtest::RunResult;

// Runs hud with the arguments in `folder`, standard input from the file
// `input` (empty: /dev/null).
Result hud(const std::vector<std::string> &args, const std::string &folder, const std::string &input = "") {
    return hudtest::run_hud(args, folder, input);
}

int shell(const std::string &command, std::string *err = nullptr) { return hudtest::run_shell(command, err); }

std::string hud_path() { return hudtest::hud_binary(); }

std::string bytes_of(const std::string &path) { return hudtest::TempDir::read(path); }

std::vector<std::string> files_in(const std::string &folder) { return hudtest::TempDir::names_in(folder); }

std::string frame_name(const char *pattern, int n) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, n);
    return buf;
}

using hudtest::blinker_settings;

TEST(HudCommand, TheBuiltInDemoRendersWithNoInputOfTheUsers) {
    hudtest::TempDir dir;
    const Result r = hud({"render", "--frames", "40-42", "--size", "160x120"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");       // no progress bar when standard error is not a terminal
    EXPECT_EQ(files_in(dir.file("hud-out")),
              (std::vector<std::string>{"frame.0040.png", "frame.0041.png", "frame.0042.png"}));
    const Frame f = standin::read_image(dir.file("hud-out/frame.0041.png"));
    ASSERT_EQ(f.width(), 160);
    ASSERT_EQ(f.height(), 120);
    // The sky's blue and the ground's brown are both there, and so is the
    // HUD's green, which neither has.
    int sky = 0, ground = 0, green = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const uint8_t *p = f.pixel(x, y);
            sky += p[2] > p[0] + 40;
            ground += p[0] > p[2] + 30;
            green += p[1] > p[0] + 60 && p[1] > p[2] + 60;
        }
    EXPECT_GT(sky, 1000);
    EXPECT_GT(ground, 1000);
    EXPECT_GT(green, 10);

    const Result items = hud({"items"}, dir.path().string());
    ASSERT_EQ(items.status, 0) << items.err;
    EXPECT_NE(items.out.find("805306369  camera  Cockpit   Jet"), std::string::npos) << items.out;
}

TEST(HudCommand, FormatsRoundTripWithStraightAlpha) {
    hudtest::TempDir dir;
    const std::string D = dir.path().string();
    // A half-transparent background under the demo's HUD: premultiplying on
    // the way out would halve the background's colour.
    const std::vector<std::string> common = {"render", "--frames", "5-5", "--size", "96x72", "--background",
                                             "200,100,50,128", "--jobs", "1"};
    auto args = [&](const std::string &out) {
        std::vector<std::string> a = common;
        a.insert(a.end(), {"-o", out});
        return a;
    };
    const Result raw = hud(args("-"), D);
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(raw.out.size(), 96u * 72 * 4);
    const Frame reference(96, 72, std::vector<uint8_t>(raw.out.begin(), raw.out.end()));
    EXPECT_EQ(reference.pixel(95, 0)[0], 200);
    EXPECT_EQ(reference.pixel(95, 0)[3], 128);

    for (const char *ext : {"png", "tif", "exr"}) {
        const Result r = hud(args(D + "/f.%04d." + ext), D);
        ASSERT_EQ(r.status, 0) << ext << ": " << r.err;
        EXPECT_EQ(standin::read_image(D + "/f.0005." + ext), reference) << ext;
    }
    // JPEG has no alpha: it reads back opaque, the colour close to the HUD's.
    const Result r = hud(args(D + "/f.%04d.jpg"), D);
    ASSERT_EQ(r.status, 0) << r.err;
    const Frame jpg = standin::read_image(D + "/f.0005.jpg");
    ASSERT_EQ(jpg.width(), 96);
    EXPECT_EQ(jpg.pixel(95, 0)[3], 255);
    EXPECT_NEAR(jpg.pixel(95, 0)[0], 200, 8);
    EXPECT_NEAR(jpg.pixel(95, 0)[1], 100, 8);
}

TEST(HudCommand, ParallelRendersAreByteIdenticalToSequentialOnes) {
    hudtest::TempDir dir;
    const std::string D = dir.path().string();
    const std::string scene = dir.write("blink.json", hudtest::HudScene().frames(0, 11).size(64, 48)
            .background(R"({"color": [0, 0, 40]})")
            .settings(blinker_settings()).text());
    ASSERT_EQ(hud({"render", scene, "-o", D + "/one/%02d.png", "--jobs", "1"}, D).status, 0);
    const Result four = hud({"render", scene, "-o", D + "/four/%02d.png", "--jobs", "4"}, D);
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_EQ(four.err, "");
    const Result chunk = hud({"render", scene, "-o", D + "/chunk/%02d.png", "--jobs", "3", "--frames", "5-10"}, D);
    ASSERT_EQ(chunk.status, 0) << chunk.err;
    std::set<std::string> distinct;
    for (int n = 0; n <= 11; ++n) {
        const std::string name = frame_name("/%02d.png", n);
        const std::string one = bytes_of(D + "/one" + name);
        distinct.insert(one);
        EXPECT_EQ(bytes_of(D + "/four" + name), one) << "frame " << n;
        if (n >= 5 && n <= 10) {
            EXPECT_EQ(bytes_of(D + "/chunk" + name), one) << "frame " << n;
        }
    }
    EXPECT_GE(distinct.size(), 2u) << "the blinker never changed: the test shows nothing";
    EXPECT_EQ(files_in(D + "/four").size(), 12u);
    EXPECT_EQ(files_in(D + "/chunk").size(), 6u);
}

// Counts the transparent black and the opaque coloured pixels of raw RGBA
// frames; any other pixel fails.
void count_layer(const std::string &raw, long &clear, long &drawn) {
    clear = drawn = 0;
    for (std::size_t i = 0; i + 3 < raw.size(); i += 4) {
        const auto *p = reinterpret_cast<const uint8_t *>(raw.data() + i);
        if (p[0] + p[1] + p[2] == 0) {
            EXPECT_EQ(p[3], 0) << "black pixel " << i / 4 << " is not transparent";
            ++clear;
        } else {
            EXPECT_EQ(p[3], 255) << "HUD pixel " << i / 4 << " is not opaque";
            ++drawn;
        }
    }
}

TEST(HudCommand, HudOnlyIsALayerOnTransparentBlack) {
    hudtest::TempDir dir;
    const std::string D = dir.path().string();
    long clear, drawn;
    const Result demo = hud({"render", "--frames", "3-3", "--size", "96x72", "--hud-only", "-o", "-"}, D);
    ASSERT_EQ(demo.status, 0) << demo.err;
    ASSERT_EQ(demo.out.size(), 96u * 72 * 4);
    count_layer(demo.out, clear, drawn);
    EXPECT_GT(clear, 1000);
    EXPECT_GT(drawn, 10);

    // Settings with "HUD to Alpha" off: --hud-only switches it on after
    // loading them. Without it the HUD's pixels keep the background's alpha.
    ASSERT_EQ(hudtest::Hud().inst().toalpha, 0);
    const std::string scene = dir.write("s.json", hudtest::HudScene().size(64, 48)
            .background(R"({"color": [9, 9, 9, 0]})")
            .settings(blinker_settings()).text());
    const Result layer = hud({"render", scene, "--hud-only", "-o", "-"}, D);
    ASSERT_EQ(layer.status, 0) << layer.err;
    count_layer(layer.out, clear, drawn);
    EXPECT_GT(drawn, 100);
    const Result plain = hud({"render", scene, "-o", "-"}, D);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.out.size(), layer.out.size());
    for (std::size_t i = 3; i < plain.out.size(); i += 4) ASSERT_EQ(plain.out[i], 0) << "pixel " << i / 4;
}

TEST(HudCommand, StampsAVideoPipedFromFfmpegIntoFfmpeg) {
    if (shell("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    hudtest::TempDir dir;
    const std::string D = dir.path().string();
    const std::string scene = dir.write("s.json", hudtest::HudScene().frames(0, 4).size(64, 48)
            .settings(blinker_settings()).text());
    const std::string source = "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 5";
    // The same frames as files (numbered from 0, as the scene's frames),
    // rendered with them as the background: the reference.
    std::string err;
    ASSERT_EQ(shell(source + " -start_number 0 " + D + "/in.%d.png", &err), 0) << err;
    ASSERT_EQ(hud({"render", scene, "--background", D + "/in.%d.png", "-o", D + "/ref/%d.png"}, D).status, 0);
    const std::string pipeline = source + " -f rawvideo -pix_fmt rgba - | " + hud_path() + " render " + scene +
                                 " --background - --size 64x48 -o - | ffmpeg -v error -f rawvideo -pix_fmt rgba "
                                 "-s 64x48 -r 10 -i - -start_number 0 " + D + "/piped/%d.png";
    fs::create_directories(D + "/piped");
    ASSERT_EQ(shell(pipeline, &err), 0) << err;
    ASSERT_EQ(files_in(D + "/piped").size(), 5u);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(standin::read_image(D + "/piped/" + std::to_string(n) + ".png"),
                  standin::read_image(D + "/ref/" + std::to_string(n) + ".png"))
            << "frame " << n;
    }
}

struct Bad {
    std::string name;
    std::vector<std::string> args;      // $D/ is replaced by the test's folder
    std::string input;                  // bytes on standard input
    int status;
    std::vector<std::string> words;     // parts of standard error
};

TEST(HudCommand, BadInvocationsGiveTheirStatusAndSayWhatAndWhere) {
    hudtest::TempDir dir;
    const std::string D = dir.path().string();
    dir.write("nosize.json", hudtest::HudScene().frames(0, 1).text());
    dir.write("small.json", hudtest::HudScene().frames(0, 2).size(4, 2).text());
    standin::write_image(dir.file("wide.png"), Frame(6, 2));
    dir.write("blocker", "a file where a folder should be");
    const std::string frame(4 * 2 * 4, '\x10');
    const std::vector<std::string> small = {"render", "$D/small.json", "--jobs", "1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = small;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const Bad cases[] = {
        {"no command", {}, "", 2, {"Usage: hud", "no command given; the commands are render, farm, edit, items, import"}},
        {"unknown command", {"paint"}, "", 2, {"paint"}},
        {"no frame field", with({"-o", "$D/still.png"}), "", 2, {"3 frames would all go to one file", "%04d"}},
        {"two frame fields", with({"-o", "$D/f.%d.%04d.png"}), "", 2, {"f.%d.%04d.png", "more than one frame field"}},
        {"not a frame field", with({"-o", "$D/f.%s.png"}), "", 2, {"is not a frame field"}},
        {"unknown format", with({"-o", "$D/f.%04d.xyz"}), "", 2, {"f.0000.xyz", "unknown image format \".xyz\""}},
        {"bad size", with({"--size", "640"}), "", 2, {"--size 640", "WIDTHxHEIGHT"}},
        {"bad colour", with({"--background", "#12345"}), "", 2, {"--background #12345", "6 or 8 digits"}},
        {"colour out of range", with({"--background", "16,300,48"}), "", 2, {"colour value 300", "0 to 255"}},
        {"hud-only with a background", with({"--hud-only", "--background", "sky"}), "", 2, {"--hud-only", "leave out --background"}},
        {"raw input without a size", {"render", "$D/nosize.json", "--background", "-", "-o", "-"}, "", 2, {"--background -", "--size"}},
        {"jobs zero", with({"--jobs", "0"}), "", 2, {"--jobs"}},
        {"module that cannot be loaded", with({"--module", "$D/blocker"}), "", 2, {"$D/blocker"}},
        {"scene that cannot be read", {"items", "$D/none.json"}, "", 2, {"scene $D/none.json: cannot open it"}},
        {"missing input frame", with({"--background", "$D/plate.%d.png", "-o", "$D/o1/%d.png"}), "", 1,
         {"$D/plate.0.png", "cannot read it"}},
        {"input frame of the wrong size", with({"--background", "$D/wide.png", "-o", "$D/o2/%d.png"}), "", 1,
         {"$D/wide.png", "is 6x2 but the background is 4x2"}},
        {"cut-off pipe", with({"--background", "-", "-o", "-"}), frame + frame.substr(0, 10), 1,
         {"standard input: frame 1 is cut short", "10 of its 32 bytes"}},
        {"pipe that ends early", with({"--background", "-", "-o", "-"}), frame, 1,
         {"standard input: the input ended after 1 frames, before frame 1"}},
        {"unwritable output folder", with({"-o", "$D/blocker/f.%d.png"}), "", 1, {"$D/blocker", "cannot make its folder"}},
    };
    auto expand = [&](std::string s) {
        for (std::size_t at; (at = s.find("$D")) != std::string::npos;) s.replace(at, 2, D);
        return s;
    };
    for (const Bad &c : cases) {
        std::vector<std::string> args;
        for (const auto &a : c.args) args.push_back(expand(a));
        std::string input;
        if (!c.input.empty()) {
            input = dir.file("input");
            std::ofstream(input, std::ios::binary) << c.input;
        }
        const Result r = hud(args, D, input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        for (const auto &w : c.words) EXPECT_NE(r.err.find(expand(w)), std::string::npos) << c.name << ": " << r.err;
    }
    // A pipe that ends early still passed on every whole frame it had.
    std::ofstream(dir.file("input"), std::ios::binary) << frame;
    const Result early = hud({"render", D + "/small.json", "--background", "-", "-o", "-"}, D, dir.file("input"));
    EXPECT_EQ(early.out.size(), frame.size());
}

// A reader that closes the pipe (`hud ... -o - | head -c 100`): one
// process, a count of workers given, and the count hud chooses itself (at
// 640x480 several workers) all end with status 1 and one line that says so.
TEST(HudCommand, AReaderThatGoesAwayIsACleanError) {
    hudtest::TempDir dir;
    for (const char *jobs : {"--jobs 1", "--jobs 3", ""}) {
        std::string err;
        const int status = shell("(" + hud_path() + " render --size 640x480 -o - " + jobs + " 2>" + dir.file("err") +
                                     "; echo $? >" + dir.file("status") + ") | head -c 100 >/dev/null",
                                 &err);
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(bytes_of(dir.file("status")), "1\n") << "[" << jobs << "]";
        const std::string said = bytes_of(dir.file("err"));
        EXPECT_NE(said.find("standard output: the reader closed the pipe"), std::string::npos)
            << "[" << jobs << "]: " << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "[" << jobs << "]: " << said;
    }
}

std::vector<pid_t> children_of(pid_t parent) {
    const std::vector<int> kids = hudtest::children_of(parent);
    return {kids.begin(), kids.end()};
}

// Starts hud in `folder` with no output of its own; returns its pid.
pid_t start_hud(const std::vector<std::string> &args, const std::string &folder) {
    hudtest::StartOptions how;
    how.folder = folder;
    return hudtest::start_hud(args, how);
}

// Waits until the folder holds at least `count` finished frames.
bool wait_for_frames(const std::string &folder, std::size_t count) {
    for (int i = 0; i < 600; ++i) {
        std::size_t n = 0;
        for (const auto &name : files_in(folder)) n += name[0] != '.';
        if (n >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Every file under a frame's name reads as a whole frame of the size.
void expect_whole_frames(const std::string &folder, int width, int height) {
    for (const auto &name : files_in(folder)) {
        if (name[0] == '.') continue;
        Frame f;
        ASSERT_NO_THROW(f = standin::read_image(folder + "/" + name)) << name;
        EXPECT_EQ(f.width(), width) << name;
        EXPECT_EQ(f.height(), height) << name;
    }
}

TEST(HudCommand, AKilledRenderLeavesNoCutOffFrameAndTheNextRunClearsItsTemporaries) {
    hudtest::TempDir dir;
    const std::string D = dir.path().string(), out = D + "/out";
    const pid_t pid = start_hud({"render", "--size", "320x240", "--jobs", "1", "-o", "out/f.%04d.png"}, D);
    ASSERT_TRUE(wait_for_frames(out, 3));
    ::kill(pid, SIGKILL);
    int status;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    expect_whole_frames(out, 320, 240);
    // What a kill in the middle of a write leaves: a temporary of a writer
    // that is gone (the killed render's own id), and one of another render
    // over the same pattern that still runs (this test's), which stays.
    const std::string dead = out + "/.f.0119.png.tmp-" + std::to_string(pid) + "-7";
    const std::string alive = out + "/.f.0118.png.tmp-" + std::to_string(::getpid()) + "-0";
    std::ofstream(dead) << "half a frame";
    std::ofstream(alive) << "half a frame";
    const Result again = hud({"render", "--size", "320x240", "--frames", "0-0", "-o", "out/f.%04d.png"}, D);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
}

// A killed worker fails the render, naming the frame it held: the frames it
// had not written are missing, every other frame is there, whole, and no
// temporary is left.
TEST(HudCommand, AKilledWorkerFailsTheRenderNamingItsFrameAndLeavesNoTemporaries) {
    hudtest::TempDir dir;
    const std::string D = dir.path().string(), out = D + "/out";
    hudtest::StartOptions how;
    how.folder = D;
    how.err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Frames big enough that the workers are still busy when one is killed,
    // also on a machine that runs them slowly or quickly.
    const pid_t pid = hudtest::start_hud({"render", "--size", "1920x1080", "--jobs", "2", "-o", "out/f.%04d.png"}, how);
    ::close(how.err);
    ASSERT_TRUE(wait_for_frames(out, 2));
    const std::vector<pid_t> workers = children_of(pid);
    ASSERT_FALSE(workers.empty());
    ::kill(workers.front(), SIGKILL);
    int status;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    expect_whole_frames(out, 1920, 1080);
    for (const auto &name : files_in(out)) EXPECT_EQ(name[0], 'f') << name;
    // "... while it rendered frame F; frames F-L are missing, ..."
    const std::string said = bytes_of(dir.file("err"));
    int held = -1, first = -1, last = -1;
    const auto at = said.find("while it rendered frame ");
    ASSERT_NE(at, std::string::npos) << said;
    ASSERT_EQ(std::sscanf(said.c_str() + at, "while it rendered frame %d; frames %d-%d are missing", &held, &first,
                          &last),
              3)
        << said;
    EXPECT_EQ(held, first);
    for (int n = 0; n < 120; ++n) {
        const bool there = fs::exists(out + "/" + frame_name("f.%04d.png", n));
        EXPECT_EQ(there, n < first || n > last) << "frame " << n << ": " << said;
    }
}

TEST(HudCommand, CtrlCStopsAfterTheFrameInHand) {
    hudtest::TempDir dir;
    const std::string D = dir.path().string(), out = D + "/out";
    for (const char *jobs : {"1", "3"}) {
        fs::remove_all(out);
        const pid_t pid = start_hud({"render", "--size", "320x240", "--jobs", jobs, "-o", "out/f.%04d.png"}, D);
        ASSERT_TRUE(wait_for_frames(out, 2));
        ::kill(pid, SIGINT);
        int status;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "jobs " << jobs << ": " << status;
        expect_whole_frames(out, 320, 240);
        for (const auto &name : files_in(out)) EXPECT_EQ(name[0], 'f') << "jobs " << jobs << ": " << name;
        EXPECT_LT(files_in(out).size(), 120u) << "jobs " << jobs;
    }
}

}  // namespace
