// Video renders that cannot start or cannot finish: files that are no
// video, cut short or of an unknown codec, bad codec options and an output
// that is the input (exit 2, nothing written); frames that cannot be decoded
// in the middle (the rest stamped, exit 1, one line naming the first); a full
// disk, Ctrl-C and a killed render (never a file under the output's name,
// unless --keep-partial asks for a playable one).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/paths.h"
#include "support/run.h"
#include "support/small_disk.h"
#include "support/tempdir.h"
#include "support/video_tools.h"

namespace {

namespace fs = std::filesystem;
using hudtest::RunResult;
using hudtest::TempDir;

// Runs hud renders in a temporary folder over footage made by ffmpeg, and judges them by exit
// status, standard error and the files left behind. Renders expected to end by themselves go
// through hud(), which returns the finished result. Those to be interrupted are started in the
// background: wait_for_temporary() polls until there is output to lose, the test sends its signal,
// and wait_status() collects the end. Both pollers call waitpid on the same child, so
// wait_status() is only useful after wait_for_temporary() has returned true, when the child has
// not yet been reaped.
const std::string &kLimit = hudtest::kVideoTimeLimit;
using hudtest::frames_in;
using hudtest::have_ffmpeg;

RunResult hud(const std::vector<std::string> &args, const std::string &folder) { return hudtest::hud_in(folder, args); }

// Returns void because ASSERT_EQ needs it. A failed command returns from this helper only: the
// calling test is marked failed but carries on with its next statement. The time limit is a prefix
// of the command itself, after the cd.
void shell(const std::string &folder, const std::string &command) {
    std::string err;
    ASSERT_EQ(hudtest::run_shell("cd '" + folder + "' && " + kLimit + command, &err), 0) << command << "\n" << err;
}

// Files whose name says they are a temporary of the output.
std::vector<std::string> temporaries(const std::string &folder) {
    std::vector<std::string> found;
    // The marker may stand anywhere in the name, so this does not depend on how the rest of a
    // temporary's name is built.
    for (const std::string &n : TempDir::names_in(folder))
        if (n.find(".tmp-") != std::string::npos) found.push_back(n);
    return found;
}

// One row of the refusal table. The name only labels failures; args follow "render"; the words are
// looked for one by one, so their order in the message does not matter.
struct Bad {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> words;     // parts of standard error
};

TEST(VideoFaults, InputsAndOptionsThatCannotBeUsedEndWithStatusTwoAndWriteNothing) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    shell(D, "ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=30 -t 2 -c:v libx264 in.mp4");
    dir.write("text.mp4", "not a video at all\n");
    // An mp4 whose index (written at its end) is missing.
    const std::string whole = TempDir::read(dir.file("in.mp4"));
    dir.write("cut.mp4", whole.substr(0, whole.size() / 2));
    // An AVI whose codec tag nothing knows.
    shell(D, "ffmpeg -v error -f lavfi -i testsrc=size=64x48 -t 1 -c:v mpeg4 odd.avi");
    std::string avi = TempDir::read(dir.file("odd.avi"));
    // The new tag is as long as the old one, so the sizes and offsets stored in the AVI stay right
    // and only the codec is unknown. The loop is there because the tag can occur more than once;
    // it ends because a replaced spot no longer matches.
    for (std::size_t at = avi.find("FMP4"); at != std::string::npos; at = avi.find("FMP4", at)) avi.replace(at, 4, "ZZZZ");
    dir.write("odd.avi", avi);

    const std::vector<Bad> cases = {
        {"not a video", {"--background", "text.mp4"}, {"text.mp4", "cannot be read as a video"}},
        {"an mp4 cut short", {"--background", "cut.mp4"}, {"cut.mp4", "cut short"}},
        {"a missing file", {"--background", "gone.mp4"}, {"gone.mp4", "No such file"}},
        {"no decoder", {"--background", "odd.avi"}, {"odd.avi", "no decoder", "ZZZZ"}},
        {"an unknown codec option", {"--background", "in.mp4", "--codec-options", "crf=20:nosuch=1"},
         {"nosuch", "libx264", "no option"}},
        {"a bad codec option value", {"--background", "in.mp4", "--codec-options", "crf=abc"}, {"crf=abc", "libx264"}},
        // Refused only when the encoder opens, beside the first frames'
        // decoding and stamping: by the workers, in one process, and with
        // --keep-partial (nothing was encoded, so nothing is kept).
        {"a value the encoder refuses as it opens", {"--background", "in.mp4", "--codec-options", "preset=bogus"},
         {"libx264", "with the options given (--codec-options preset=bogus)", "ffmpeg -h encoder=libx264"}},
        {"the same in one process", {"--background", "in.mp4", "--codec-options", "preset=bogus", "--jobs", "1"},
         {"libx264", "with the options given", "bogus"}},
        {"the same with --keep-partial", {"--background", "in.mp4", "--codec-options", "preset=bogus", "--keep-partial"},
         {"libx264", "with the options given", "bogus"}},
        {"options that are no pairs", {"--background", "in.mp4", "--codec-options", "crf"}, {"--codec-options crf", "KEY=VALUE"}},
        {"an unknown codec", {"--background", "in.mp4", "--codec", "nosuch"}, {"--codec nosuch", "no video encoder"}},
        {"a time that is none", {"--background", "in.mp4", "--from", "1:75"}, {"--from 1:75"}},
        {"--to before --from", {"--background", "in.mp4", "--from", "1", "--to", "0.5"}, {"--to 0.5", "--from 1"}},
        {"a cut without a video", {"--from", "1"}, {"--from"}},
        {"codec options for images", {"--background", "in.mp4", "--codec", "ffv1", "-o", "f.%04d.png"}, {"--codec", "f.%04d.png"}},
    };
    // Taken after the fixtures are written and before the first render. The cases share this
    // folder, so a file left by one case also fails those after it.
    const auto before = TempDir::names_in(D);
    for (const Bad &c : cases) {
        std::vector<std::string> args{"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A case that brings its own -o keeps it, as the image sequence one does; the others get
        // out.mp4, a name that is not in the folder beforehand.
        if (std::find(c.args.begin(), c.args.end(), "-o") == c.args.end()) args.insert(args.end(), {"-o", "out.mp4"});
        const RunResult r = hud(args, D);
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        for (const std::string &w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(TempDir::names_in(D), before) << c.name << ": something was written";
    }
    // The output may not be the input, under any of its names.
    const RunResult same = hud({"render", "--background", "in.mp4", "-o", "./in.mp4"}, D);
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("is the background video itself"), std::string::npos) << same.err;
    // Status and message alone would not show an input that was truncated before the refusal.
    EXPECT_EQ(TempDir::read(dir.file("in.mp4")), whole);
}

TEST(VideoFaults, FramesThatCannotBeDecodedAreNamedAndTheOthersStamped) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    // FFV1 with checksummed slices, a few kilobytes in the middle spoilt.
    shell(D, "ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=30 -t 3 -c:v ffv1 -slicecrc 1 -slices 4 in.mkv");
    std::string bytes = TempDir::read(dir.file("in.mkv"));
    // XOR with a non-zero mask changes every byte it touches and keeps the file's length. A file
    // of 100000 bytes is spoilt from 50000 to 51999. The slice checksums let the decoder notice
    // the damage instead of passing on wrong pixels.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 2000; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    dir.write("in.mkv", bytes);
    const RunResult r = hud({"render", "--background", "in.mkv", "-o", "out.mkv", "-q"}, D);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("in.mkv: frame "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not be decoded"), std::string::npos) << r.err;
    // One newline means one line of error, even when the damage spoils several frames.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const int frames = frames_in(dir.file("out.mkv"));
    // 3 s at 30 fps are 90 frames. Fewer than 90 shows that spoilt frames are left out of the
    // output; at least 80 allows ten to be lost and no more.
    EXPECT_GE(frames, 80);
    EXPECT_LT(frames, 90);
}

TEST(VideoFaults, AFullDiskLeavesNoFileUnderTheOutputsName) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    shell(D, "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30 -t 2 -c:v ffv1 in.mkv");
    fs::create_directory(dir.file("disk"));
    // Declared after dir, so it is destroyed first, before the temporary folder that holds it.
    hudtest::SmallDisk disk(dir.file("disk"), 256);
    if (!disk.ok()) GTEST_SKIP() << "no small disk for a full-disk test: " << disk.why();
    // Both rounds expect the same: --keep-partial keeps nothing when the disk is full. They share
    // the disk, so the check for temporaries also shows that the first round left none in the way
    // of the second.
    for (const bool keep : {false, true}) {
        std::vector<std::string> args{"render", "--background", "in.mkv", "-o", disk.path("out.mkv"), "-q"};
        if (keep) args.push_back("--keep-partial");
        const RunResult r = hud(args, D);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("out.mkv"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(disk.path("out.mkv")));
        EXPECT_EQ(temporaries(disk.path()), std::vector<std::string>{});
    }
}

// Waits until the render's temporary holds some frames.
bool wait_for_temporary(const std::string &folder, int pid) {
    // A steady clock, so that a change of the system's time neither shortens nor stretches the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> temps = temporaries(folder);
        std::error_code ec;
        // On failure file_size returns the largest possible value, which would pass the size test;
        // !ec, read after the call, rejects it. That can happen when the file is renamed or
        // removed after the listing.
        if (!temps.empty() && fs::file_size(fs::path(folder) / temps.front(), ec) > 256 * 1024 && !ec) return true;
        int status = 0;
        // The render has ended before its temporary grew large enough. This call has reaped it, so
        // its pid must not be waited for or signalled again.
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The exit status of a started hud, which is killed when it outlives the limit.
int wait_status(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG, waitpid returns 0 for as long as the child is running.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // Cannot be mistaken for a real result, as exit codes and 128 plus a signal are not
            // negative.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The shell's convention: a child ended by SIGKILL (9) gives 137. A hud that died of SIGINT
    // would give 130, so the status 1 expected after Ctrl-C shows that it handled the signal and
    // exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(VideoFaults, ARenderStoppedOrKilledLeavesNoFileUnlessAskedToKeepWhatWasDone) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    // 20 s at 30 fps are 600 frames, meant to keep the render busy until the signal arrives.
    shell(D, "ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=30 -f lavfi -i sine -t 20 -c:v libx264 "
             "-preset ultrafast -c:a aac in.mp4");
    struct Case {
        std::string name;
        int signal;
        bool keep;
    };
    for (const Case &c : {Case{"Ctrl-C", SIGINT, false}, Case{"Ctrl-C, --keep-partial", SIGINT, true},
                          Case{"killed", SIGKILL, false}}) {
        // The cases share one folder, and the file kept by the second would fail the third's check
        // that no output exists.
        fs::remove(dir.file("out.mp4"));
        std::vector<std::string> args{"render", "--background", "in.mp4", "-o", "out.mp4", "-q"};
        if (c.keep) args.push_back("--keep-partial");
        hudtest::StartOptions how;
        how.folder = D;
        const int pid = hudtest::start_hud(args, how);
        ASSERT_GT(pid, 0);
        // A signal sent before any output exists would prove nothing about what is cleaned up or
        // kept.
        ASSERT_TRUE(wait_for_temporary(D, pid)) << c.name << ": the render never started its output";
        ::kill(pid, c.signal);
        const int status = wait_status(pid);
        if (c.signal == SIGKILL) {
            // SIGKILL cannot be caught, so the render has no chance to remove its temporary.
            EXPECT_EQ(status, 128 + SIGKILL) << c.name;
            EXPECT_FALSE(fs::exists(dir.file("out.mp4"))) << c.name;
            // The next render over the same output removes what the killed one left.
            EXPECT_EQ(temporaries(D).size(), 1u) << c.name;
            const RunResult again = hud({"render", "--background", "in.mp4", "--to", "0.5", "-o", "out.mp4", "-q"}, D);
            EXPECT_EQ(again.status, 0) << again.err;
            // The frame at the end time is included: 0.5 s at 30 fps is frame 15, so frames 0 to
            // 15 make 16.
            EXPECT_EQ(frames_in(dir.file("out.mp4")), 16);
        } else if (c.keep) {
            EXPECT_EQ(status, 1) << c.name;
            const int frames = frames_in(dir.file("out.mp4"));
            EXPECT_GT(frames, 0) << c.name << ": the frames done should be playable";
            // All 600 frames would mean that the render had finished before the signal took
            // effect.
            EXPECT_LT(frames, 600) << c.name;
        } else {
            EXPECT_EQ(status, 1) << c.name;
            EXPECT_FALSE(fs::exists(dir.file("out.mp4"))) << c.name;
        }
        // For the killed case this comes after the second render, and so checks that it removed
        // the leftover.
        EXPECT_EQ(temporaries(D), std::vector<std::string>{}) << c.name;
    }
}

}  // namespace
