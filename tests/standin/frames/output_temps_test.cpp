// Output temporaries: which names are ours, and which writers are gone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "standin/frames/atomic_file.h"
#include "standin/frames/output_temps.h"
#include "support/tempdir.h"

namespace {

TEST(OutputTemporaries, RecogniseTheTemporariesOfOnePattern) {
    const standin::OutputTemporaries temps(standin::FramePattern("out/frame.%04d.png"), 0, 10);
    long pid = 0;
    EXPECT_TRUE(temps.matches(".frame.0001.png.tmp-123-0", &pid));
    EXPECT_EQ(pid, 123);
    EXPECT_TRUE(temps.matches(".frame.12345.png.tmp-9"));
    EXPECT_TRUE(temps.matches(".frame.-001.png.tmp-9-3"));
    EXPECT_FALSE(temps.matches("frame.0001.png"));                 // a finished frame
    EXPECT_FALSE(temps.matches(".frame.0001.exr.tmp-1-0"));        // another pattern
    EXPECT_FALSE(temps.matches(".frame.0001.png.tmp-x-0"));
    EXPECT_FALSE(temps.matches(".frame.png.tmp-1-0"));
    EXPECT_FALSE(temps.matches(".frame.00a1.png.tmp-1-0"));
    EXPECT_FALSE(temps.matches(".other.0001.png.tmp-1-0"));

    const standin::OutputTemporaries spaced(standin::FramePattern("f%4d.tif"), 0, 10);
    EXPECT_TRUE(spaced.matches(".f   7.tif.tmp-5-0"));
    const standin::OutputTemporaries single(standin::FramePattern("still.jpg"), 0, 0);
    EXPECT_TRUE(single.matches(".still.jpg.tmp-5-1"));
    EXPECT_FALSE(single.matches(".still2.jpg.tmp-5-1"));
    const standin::OutputTemporaries percent(standin::FramePattern("a%%b.%d.png"), 0, 0);
    EXPECT_TRUE(percent.matches(".a%b.3.png.tmp-5-1"));
}

TEST(OutputTemporaries, RecogniseTheNamesFramesAreWrittenUnder) {
    hudtest::TempDir dir;
    const standin::FramePattern pattern(dir.file("frame.%04d.png"));
    const standin::OutputTemporaries temps(pattern, 0, 10);
    const standin::TemporaryFile made = standin::create_temporary_for(pattern.name(7));
    ::close(made.fd);
    const std::filesystem::path temp(made.name);
    EXPECT_EQ(temp.parent_path(), dir.path());
    long pid = 0;
    EXPECT_TRUE(temps.matches(temp.filename().string(), &pid)) << temp;
    EXPECT_EQ(pid, ::getpid());
}

TEST(OutputTemporaries, RemovesOnlyThoseOfWritersThatAreGone) {
    hudtest::TempDir dir;
    // A process that has ended and been reaped: its id is free.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child), alive = std::to_string(::getpid());

    for (const std::string &name : std::vector<std::string>{".frame.0001.png.tmp-" + dead + "-0", ".frame.0002.png.tmp-" + alive + "-0",
                                   "frame.0003.png", ".frame.0004.exr.tmp-" + dead + "-0"})
        std::ofstream(dir.file(name)) << "x";
    const standin::OutputTemporaries temps(standin::FramePattern(dir.file("frame.%04d.png")), 0, 10);
    EXPECT_EQ(temps.remove_stale(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file(".frame.0001.png.tmp-" + dead + "-0")));
    EXPECT_TRUE(std::filesystem::exists(dir.file(".frame.0002.png.tmp-" + alive + "-0")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("frame.0003.png")));
    EXPECT_TRUE(std::filesystem::exists(dir.file(".frame.0004.exr.tmp-" + dead + "-0")));

    // A frame field in a folder's name: every frame's folder is looked into.
    std::filesystem::create_directories(dir.file("7"));
    std::ofstream(dir.file("7/.f.png.tmp-" + dead)) << "x";
    EXPECT_EQ(standin::OutputTemporaries(standin::FramePattern(dir.file("%d/f.png")), 5, 8).remove_stale(), 1);
    EXPECT_EQ(standin::OutputTemporaries(standin::FramePattern(dir.file("none/f%d.png")), 0, 3).remove_stale(), 0);
}

// A writer that has ended but was not reaped (a zombie: the workers of a
// killed render stay so where nothing reaps orphans) writes no more.
TEST(OutputTemporaries, AWriterThatEndedButWasNotReapedIsGone) {
    hudtest::TempDir dir;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    siginfo_t info {};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);   // ended, not reaped
    EXPECT_FALSE(standin::process_alive(child));
    EXPECT_TRUE(standin::process_alive(::getpid()));
    std::ofstream(dir.file(".frame.0001.png.tmp-" + std::to_string(child) + "-0")) << "x";
    EXPECT_EQ(standin::OutputTemporaries(standin::FramePattern(dir.file("frame.%04d.png")), 0, 10).remove_stale(), 1);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
}

// One file written through write_file_atomically: its name is taken as it
// is (a percent sign is no frame field), and only its own temporaries match.
TEST(OutputTemporaries, OfOneFileMatchOnlyThatFilesTemporaries) {
    hudtest::TempDir dir;
    const std::string path = dir.file("shot%04d.json");
    const auto temps = standin::OutputTemporaries::of_file(path);
    const standin::TemporaryFile made = standin::create_temporary_for(path);
    ::close(made.fd);
    const std::filesystem::path temp(made.name);
    EXPECT_EQ(temp.parent_path(), dir.path());
    long pid = 0;
    EXPECT_TRUE(temps.matches(temp.filename().string(), &pid)) << temp;
    EXPECT_EQ(pid, ::getpid());
    EXPECT_TRUE(temps.matches(".shot%04d.json.tmp-77-3"));
    EXPECT_FALSE(temps.matches(".shot0001.json.tmp-77-3"));
    EXPECT_FALSE(temps.matches("shot%04d.json.tmp-77-3"));         // not a name of ours: no dot in front
    EXPECT_FALSE(temps.matches(".shot%04d.json.tmp-notes"));
    EXPECT_FALSE(temps.matches(".shot%04d.json.tmp-77-3.bak"));
    EXPECT_FALSE(temps.matches(".shot%04d.json"));
    EXPECT_FALSE(standin::OutputTemporaries::of_file("scene.json").matches(".other.json.tmp-77-0"));
    EXPECT_TRUE(standin::OutputTemporaries::of_file("scene.json").matches(".scene.json.tmp-77-0"));
}

}  // namespace
