// The pieces of the hud command that do not need a render: the progress bar,
// raw RGBA pipes, output temporaries, splitting frames among workers, command
// line values, the item list and the built-in demo scene.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "atomic_file.h"
#include "builtin_demo.h"
#include "cli_values.h"
#include "items_command.h"
#include "output_temps.h"
#include "parallel_render.h"
#include "progress.h"
#include "raw_pipe.h"
#include "shell/hudinst.h"
#include "support/paths.h"
#include "support/tempdir.h"

namespace {

using standin::Frame;

TEST(ProgressLine, ShowsFramesRateAndTimeLeft) {
    // With no frame done there is no rate to derive, so both the rate and the time left show
    // dashes. The count is padded to the width of the total, which keeps the text after it from
    // shifting as frames finish.
    EXPECT_EQ(standin::progress_line(0, 100, 0, 10), "[----------]   0/100 frames  -- fps  --:-- left");
    // 40 frames in 3.2 s is 12.5 fps, and the 60 left take 4.8 s, shown as 0:05.
    EXPECT_EQ(standin::progress_line(40, 100, 3.2, 10), "[####------]  40/100 frames  12.5 fps  0:05 left");
    EXPECT_EQ(standin::progress_line(100, 100, 8, 10), "[##########] 100/100 frames  12.5 fps  0:00 left");
    // One frame of 5000 fills no cell of a 4-cell bar. The 4999 left at 1 fps take 4999 s, which
    // is 1 h 23 min 19 s, so an hours field appears.
    EXPECT_EQ(standin::progress_line(1, 5000, 1, 4), "[----]    1/5000 frames  1.0 fps  1:23:19 left");
}

TEST(Progress, RedrawsAtMostTenTimesASecondAndAlwaysAtTheEnd) {
    using Clock = standin::Progress::Clock;
    // The lambda below reads this variable by reference, so adding to it moves the clock and the
    // test needs no sleeps.
    Clock::time_point t{};
    std::vector<std::string> drawn;
    {
        // The inner scope matters: the closing newline is only drawn when p is destroyed, and the
        // checks come after that.
        standin::Progress p(
            4, [&](const std::string &s) { drawn.push_back(s); }, [&] { return t; });
        t += std::chrono::milliseconds(10);
        p.frame_done();     // the first frame draws
        t += std::chrono::milliseconds(10);
        p.frame_done();     // too soon
        // The last draw was at 10 ms and this call comes at 170 ms, past the 100 ms between
        // redraws.
        t += std::chrono::milliseconds(150);
        p.frame_done();     // drawn
        t += std::chrono::milliseconds(1);
        // Clearing draws too: a carriage return and the terminal's erase to end of line, checked
        // below as drawn[2].
        p.clear();
        // Only 1 ms after the previous draw, so the time rule alone would drop it; reaching 4 of 4
        // overrides that rule.
        p.frame_done();     // the last frame always draws
    }                       // and the line is ended
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_NE(drawn[0].find("1/4 frames"), std::string::npos);
    // The second frame was not drawn but was still counted, so the next line jumps from 1/4 to
    // 3/4.
    EXPECT_NE(drawn[1].find("3/4 frames"), std::string::npos);
    EXPECT_EQ(drawn[2], "\r\033[K");
    EXPECT_NE(drawn[3].find("4/4 frames"), std::string::npos);
    EXPECT_EQ(drawn[4], "\n");
}

TEST(Progress, DisabledWritesNothing) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // The scope ends before the pipe is closed, so anything the destructor wrote would be
        // caught as well.
        standin::Progress p(2, false, fds[1]);
        p.frame_done();
        p.frame_done();
    }
    ::close(fds[1]);
    char c;
    // A read of 0 means end of file: the writing end is closed and no byte was ever written. With
    // that end still open the read would block instead.
    EXPECT_EQ(::read(fds[0], &c, 1), 0);
    ::close(fds[0]);
}

// A pipe holding `bytes`, its writing end closed: what a finished ffmpeg leaves.
int pipe_with(const std::string &bytes) {
    // The caller owns the returned descriptor and closes it. All bytes are written before anyone
    // reads, so they must fit in the pipe's buffer or the write would block for good.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    return fds[0];
}

TEST(RawPipe, ReadsWholeFramesAndStopsAtAFrameBoundary) {
    std::string bytes;
    // Two frames of 3 x 2 pixels at 4 bytes make 48 bytes valued 0 to 47: the first frame holds 0
    // to 23, the second 24 to 47. A pixel's value therefore tells which frame and offset it came
    // from.
    for (int i = 0; i < 2 * 3 * 2 * 4; ++i) bytes += static_cast<char>(i);
    const int fd = pipe_with(bytes);
    standin::RawFrameReader in(fd, 3, 2);
    Frame a, b, c;
    ASSERT_TRUE(in.read(a, 10));
    ASSERT_TRUE(in.read(b, 11));
    // The input ends exactly between frames, which is a normal end: false, not an exception.
    EXPECT_FALSE(in.read(c, 12));
    EXPECT_EQ(a.width(), 3);
    EXPECT_EQ(a.pixel(0, 0)[0], 0);
    // Pixel (2, 1) is the sixth of its frame, so its alpha is byte 5 * 4 + 3 = 23, and 24 + 23 =
    // 47 in the second frame.
    EXPECT_EQ(b.pixel(2, 1)[3], 47);
    // The read that met the end is not counted.
    EXPECT_EQ(in.frames_read(), 2);
    ::close(fd);

    // One frame read into again and again keeps its memory and takes each
    // frame's bytes; a frame of another size is made anew.
    const int fd2 = pipe_with(bytes);
    standin::RawFrameReader again(fd2, 3, 2);
    // A deliberately wrong size, so that the first read has to replace the frame.
    Frame reused(5, 5);
    ASSERT_TRUE(again.read(reused, 0));
    // Taken after the first read, since that read gives the 5 x 5 frame new memory; only later
    // reads can keep the address.
    const uint8_t *memory = reused.data();
    EXPECT_EQ(reused.width(), 3);
    EXPECT_EQ(reused.pixel(2, 1)[3], 23);
    ASSERT_TRUE(again.read(reused, 1));
    EXPECT_EQ(reused.data(), memory);
    EXPECT_EQ(reused.pixel(0, 0)[0], 24);
    EXPECT_EQ(reused.pixel(2, 1)[3], 47);
    ::close(fd2);
}

TEST(RawPipe, APartialLastFrameIsAnErrorNamingTheFrameAndBytes) {
    // One whole 2 x 2 frame of 16 bytes, then 5 bytes of a second.
    const int fd = pipe_with(std::string(2 * 2 * 4 + 5, 'x'));
    standin::RawFrameReader in(fd, 2, 2);
    Frame f;
    ASSERT_TRUE(in.read(f, 7));
    try {
        // The number passed in only labels the frame in the message; the reader's position comes
        // from the pipe. Hence "frame 8" for what is the second frame read.
        in.read(f, 8);
        FAIL() << "no error";
    } catch (const standin::RawPipeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("standard input"), std::string::npos) << what;
        EXPECT_NE(what.find("frame 8"), std::string::npos) << what;
        EXPECT_NE(what.find("5 of its 16 bytes"), std::string::npos) << what;
        EXPECT_NE(what.find("--size"), std::string::npos) << what;
    }
    ::close(fd);
}

TEST(RawPipe, AnEarlyEndIsAnErrorWhenTheFrameIsRequired) {
    const int fd = pipe_with(std::string(4, 'x'));
    standin::RawFrameReader in(fd, 1, 1);
    EXPECT_EQ(in.read_required(0).pixel(0, 0)[0], 'x');
    try {
        // Where read() would return false at this clean frame boundary, read_required() throws.
        in.read_required(1);
        FAIL() << "no error";
    } catch (const standin::RawPipeError &e) {
        const std::string what = e.what();
        // The first 1 is how many frames were read, the second is the number the caller asked for.
        EXPECT_NE(what.find("ended after 1 frames, before frame 1"), std::string::npos) << what;
    }
    ::close(fd);
}

TEST(RawPipe, AClosedReaderIsAnErrorNotADeath) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // Writing to a pipe with no reader raises SIGPIPE, which by default ends the process. The test
    // sets no signal handling itself, so reaching the catch shows that the failure arrives as an
    // error.
    standin::RawFrameWriter out(fds[1]);
    Frame f(4, 4);
    try {
        out.write(f, 3);
        FAIL() << "no error";
    } catch (const standin::RawPipeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("standard output"), std::string::npos) << what;
        EXPECT_NE(what.find("closed the pipe"), std::string::npos) << what;
        EXPECT_NE(what.find("frame 3"), std::string::npos) << what;
    }
    ::close(fds[1]);
}

TEST(RawPipe, WritesEveryByteOfEveryFrame) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    standin::RawFrameWriter out(fds[1]);
    Frame f(2, 1);
    f.fill(1, 2, 3, 4);
    out.write(f, 0);
    out.write(f, 1);
    ::close(fds[1]);
    char buf[64];
    // The buffer is larger than the 16 bytes expected (2 frames of 2 pixels at 4 bytes), so
    // surplus output would show in the count.
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    ASSERT_EQ(n, 16);
    EXPECT_EQ(std::string(buf, 4), std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(out.frames_written(), 2);
}

TEST(OutputTemporaries, RecogniseTheTemporariesOfOnePattern) {
    const standin::OutputTemporaries temps(standin::FramePattern("out/frame.%04d.png"), 0, 10);
    long pid = 0;
    // The shape is a dot, the finished file's name, ".tmp-", the writer's process id and an
    // optional "-" with a number. Names are matched without their folder.
    EXPECT_TRUE(temps.matches(".frame.0001.png.tmp-123-0", &pid));
    EXPECT_EQ(pid, 123);
    // %04d is a minimum width, so five digits fit. 12345 also lies outside frames 0 to 10, which
    // shows that matching does not check the range.
    EXPECT_TRUE(temps.matches(".frame.12345.png.tmp-9"));
    // Frame -1 printed with %04d is "-001", the sign taking one of the four places.
    EXPECT_TRUE(temps.matches(".frame.-001.png.tmp-9-3"));
    EXPECT_FALSE(temps.matches("frame.0001.png"));                 // a finished frame
    EXPECT_FALSE(temps.matches(".frame.0001.exr.tmp-1-0"));        // another pattern
    EXPECT_FALSE(temps.matches(".frame.0001.png.tmp-x-0"));
    EXPECT_FALSE(temps.matches(".frame.png.tmp-1-0"));
    EXPECT_FALSE(temps.matches(".frame.00a1.png.tmp-1-0"));
    EXPECT_FALSE(temps.matches(".other.0001.png.tmp-1-0"));

    const standin::OutputTemporaries spaced(standin::FramePattern("f%4d.tif"), 0, 10);
    // %4d pads with spaces, so the field must accept them before the digit.
    EXPECT_TRUE(spaced.matches(".f   7.tif.tmp-5-0"));
    const standin::OutputTemporaries single(standin::FramePattern("still.jpg"), 0, 0);
    EXPECT_TRUE(single.matches(".still.jpg.tmp-5-1"));
    EXPECT_FALSE(single.matches(".still2.jpg.tmp-5-1"));
    const standin::OutputTemporaries percent(standin::FramePattern("a%%b.%d.png"), 0, 0);
    // A doubled percent sign in the pattern stands for a single one in the file name.
    EXPECT_TRUE(percent.matches(".a%b.3.png.tmp-5-1"));
}

TEST(OutputTemporaries, RecogniseTheNamesFramesAreWrittenUnder) {
    const standin::FramePattern pattern("out/frame.%04d.png");
    const standin::OutputTemporaries temps(pattern, 0, 10);
    // The name comes from the function that makes temporaries rather than from a literal, so a
    // change to the naming that the matcher does not follow fails here.
    const std::filesystem::path temp(standin::temporary_name_for(pattern.name(7)));
    EXPECT_EQ(temp.parent_path(), "out");
    long pid = 0;
    EXPECT_TRUE(temps.matches(temp.filename().string(), &pid)) << temp;
    EXPECT_EQ(pid, ::getpid());
}

TEST(OutputTemporaries, RemovesOnlyThoseOfWritersThatAreGone) {
    hudtest::TempDir dir;
    // A process that has ended and been reaped: its id is free.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    if (child == 0) ::_exit(0);
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child), alive = std::to_string(::getpid());

    // One file to remove and three to keep: a running writer's temporary, a finished frame, and a
    // dead writer's temporary of another pattern.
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
    // The frame number picks the folder here, so the range matters: 5 to 8 includes folder 7, and
    // the other folders do not exist.
    EXPECT_EQ(standin::OutputTemporaries(standin::FramePattern(dir.file("%d/f.png")), 5, 8).remove_stale(), 1);
    // A folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(standin::OutputTemporaries(standin::FramePattern(dir.file("none/f%d.png")), 0, 3).remove_stale(), 0);
}

// A writer that has ended but was not reaped (a zombie: the workers of a
// killed render stay so where nothing reaps orphans) writes no more.
TEST(OutputTemporaries, AWriterThatEndedButWasNotReapedIsGone) {
    hudtest::TempDir dir;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    siginfo_t info {};
    // WNOWAIT leaves the child waitable, so its id stays taken. A signal-0 probe still succeeds on
    // such a process, so that alone could not tell it from a running one.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);   // ended, not reaped
    EXPECT_FALSE(standin::process_alive(child));
    EXPECT_TRUE(standin::process_alive(::getpid()));
    std::ofstream(dir.file(".frame.0001.png.tmp-" + std::to_string(child) + "-0")) << "x";
    EXPECT_EQ(standin::OutputTemporaries(standin::FramePattern(dir.file("frame.%04d.png")), 0, 10).remove_stale(), 1);
    // The child is still a zombie because of WNOWAIT; this finally reaps it.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
}

// One file written through write_file_atomically: its name is taken as it
// is (a percent sign is no frame field), and only its own temporaries match.
TEST(OutputTemporaries, OfOneFileMatchOnlyThatFilesTemporaries) {
    const std::string path = "scenes/shot%04d.json";
    const auto temps = standin::OutputTemporaries::of_file(path);
    const std::filesystem::path temp(standin::temporary_name_for(path));
    EXPECT_EQ(temp.parent_path(), "scenes");
    long pid = 0;
    EXPECT_TRUE(temps.matches(temp.filename().string(), &pid)) << temp;
    EXPECT_EQ(pid, ::getpid());
    EXPECT_TRUE(temps.matches(".shot%04d.json.tmp-77-3"));
    // Read as a pattern, %04d would accept 0001; as a plain file name it must match letter for
    // letter.
    EXPECT_FALSE(temps.matches(".shot0001.json.tmp-77-3"));
    EXPECT_FALSE(temps.matches("shot%04d.json.tmp-77-3"));         // not a name of ours: no dot in front
    EXPECT_FALSE(temps.matches(".shot%04d.json.tmp-notes"));
    // Nothing may follow the number, so a user's backup of a temporary is left alone.
    EXPECT_FALSE(temps.matches(".shot%04d.json.tmp-77-3.bak"));
    EXPECT_FALSE(temps.matches(".shot%04d.json"));
    EXPECT_FALSE(standin::OutputTemporaries::of_file("scene.json").matches(".other.json.tmp-77-0"));
    EXPECT_TRUE(standin::OutputTemporaries::of_file("scene.json").matches(".scene.json.tmp-77-0"));
}

TEST(SplitFrames, ContiguousChunksOfNearlyEqualSize) {
    struct Case {
        // Both ends are inclusive, so 0 to 9 is ten frames.
        int first, last, jobs;
        std::vector<std::pair<int, int>> chunks;
    };
    // Frames left over go to the earliest chunks: ten frames in 3 jobs give 4, 3 and 3. Zero jobs
    // count as one, and a last frame before the first gives no chunks.
    const Case cases[] = {
        {0, 9, 3, {{0, 3}, {4, 6}, {7, 9}}},
        {5, 6, 8, {{5, 5}, {6, 6}}},            // no more chunks than frames
        {0, 0, 4, {{0, 0}}},
        {-3, 2, 2, {{-3, -1}, {0, 2}}},
        {0, 9, 0, {{0, 9}}},
        {3, 2, 2, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const auto &k : standin::split_frames(c.first, c.last, c.jobs)) got.push_back({k.first, k.last});
        EXPECT_EQ(got, c.chunks) << c.first << "-" << c.last << " in " << c.jobs;
    }
}

TEST(CliValues, Sizes) {
    EXPECT_EQ(standin::parse_size("1920x1080"), std::make_pair(1920, 1080));
    EXPECT_EQ(standin::parse_size("8X2"), std::make_pair(8, 2));
    // "0x10" is a width of zero, not a hexadecimal number, and 70000 is over the largest side
    // accepted. Spaces and signs are refused too.
    for (const char *bad : {"", "1920", "0x10", "10x0", "70000x10", "10x-5", "10 x 5", "axb"})
        EXPECT_THROW(standin::parse_size(bad), standin::ValueError) << bad;
}

TEST(CliValues, Backgrounds) {
    using B = standin::BackgroundChoice;
    struct Case {
        const char *text;
        B::Kind kind;
        std::array<uint8_t, 4> color;
    };
    // Hex digits pair up into bytes, so 80 at the end of the second case is alpha 128. Without an
    // alpha the color is opaque, 255.
    const Case cases[] = {
        {"#102030", B::Color, {16, 32, 48, 255}},
        {"#A0b0C080", B::Color, {160, 176, 192, 128}},
        {"16,24,48", B::Color, {16, 24, 48, 255}},
        {"16, 24, 48, 0", B::Color, {16, 24, 48, 0}},
        {"-", B::Stdin, {0, 0, 0, 255}},
        {"sky", B::Sky, {0, 0, 0, 255}},
        {"plates/shot.%04d.exr", B::Images, {0, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        const B b = standin::parse_background(c.text);
        EXPECT_EQ(b.kind, c.kind) << c.text;
        // The color column is a filler for the other kinds and is not compared there.
        if (c.kind == B::Color) {
            EXPECT_EQ(b.color, c.color) << c.text;
        }
    }
    EXPECT_EQ(standin::parse_background("a.png").images, "a.png");
    // Five hex digits, a non-hex digit, too few or too many numbers, a value over 255 and a
    // fraction are each refused rather than rounded or taken as a file name.
    for (const char *bad : {"", "#12345", "#12345g", "1,2", "1,2,3,4,5", "300,0,0", "1.5,2,3"})
        EXPECT_THROW(standin::parse_background(bad), standin::ValueError) << bad;
}

TEST(Items, ListsIdentifiersTypesAndParentsInSceneOrder) {
    const standin::Scene scene = standin::Scene::parse(R"({"items": [
        {"name": "Jet", "type": "object"},
        {"name": "Cockpit", "type": "camera", "parent": "Jet"},
        {"name": "Sun", "type": "light", "id": 7},
        {"name": "Tower", "type": "object"}]})",
                                                       "items.json");
    std::ostringstream out;
    standin::list_items(scene, out);
    // Items without an id are numbered within their type: objects get 2^28 + 1 and 2^28 + 2, the
    // camera 3 * 2^28 + 1. The light keeps the id it was given. Columns are as wide as their
    // longest entry, and "-" marks an item with no parent.
    EXPECT_EQ(out.str(),
              "id         type    name     parent\n"
              "268435457  object  Jet      -\n"
              "805306369  camera  Cockpit  Jet\n"
              "7          light   Sun      -\n"
              "268435458  object  Tower    -\n");
}

TEST(Items, ASceneThatCannotBeReadIsAUsageError) {
    std::ostringstream out, err;
    // The failure comes back as status 2 with the path named on the error stream, not as an
    // exception.
    EXPECT_EQ(standin::run_items("/nonexistent/scene.json", out, err), 2);
    EXPECT_NE(err.str().find("/nonexistent/scene.json"), std::string::npos) << err.str();
}

TEST(BuiltinDemo, IsTheExamplesSceneWithTheSky) {
    std::ifstream in(hudtest::source_dir() + "/examples/demo.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The built-in text must equal the example file byte for byte, so an edit to either has to be
    // made in both.
    EXPECT_EQ(standin::builtin_demo_text(), text.str());
    const standin::Scene demo = standin::builtin_demo_scene();
    EXPECT_EQ(demo.background.kind, standin::Background::Sky);
    EXPECT_FALSE(demo.filters.empty());
    // An id of 0 means that no item of that type exists.
    EXPECT_NE(demo.first(LWI_CAMERA), 0u);
}

// --hud-only sets "HUD to Alpha" through the instance record as the fourth int.
TEST(HudOnly, HudToAlphaIsTheFourthIntOfTheRecord) {
    // Three ints come before it, 12 bytes where an int has 4. A field added or moved ahead of it
    // would shift the position and fail here.
    EXPECT_EQ(offsetof(ovra::hudinst, toalpha), 3 * sizeof(int));
}

}  // namespace
