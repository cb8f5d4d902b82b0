// `hud render` against what makes a render hang, succeed silently or eat the
// machine: worker processes writing every image format, signals mid-render,
// inputs that are no files, raw pipes of the wrong size, closed standard
// streams. Every run has a time limit, so that a hang fails the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/frames/image_io.h"

#include "support/run.h"
#include "support/scenes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// The address sanitizer's shadow memory does not fit an address-space
// limit, and its leak check at exit fails renders whose image libraries
// (libheif, OpenJPEG) keep memory to the end.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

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
    return (kAddressSanitizer ? std::string("ended,") : "exit " + std::to_string(r.status) + ",") + files;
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

bool any_file_in(const std::string &folder) {
    std::error_code ec;
    return fs::exists(folder, ec) && !fs::is_empty(folder, ec);
}

// Waits (at most 30 s) until the render has written a file into `folder`
// or ended.
void wait_for_a_file(const std::string &folder, int pid) {
    for (int i = 0; i < 3000 && !any_file_in(folder); ++i) {
        if (::kill(pid, 0) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One SIGTERM or SIGINT ends any render, with status 1: mid-render with
// workers, in one process, and while the render waits in a read that never
// ends (standard input a pipe that brings nothing). No worker is left, no
// temporary, nothing under a frame's name but whole frames.
TEST(RenderSignals, OneSignalEndsAnyRender) {
    hudtest::TempDir dir;
    const std::string fifo = dir.file("never.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing and never written: a read of it waits forever.
    const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);

    const struct {
        const char *name;
        std::vector<std::string> args;
        int signal;
        bool input_never_comes;
    } cases[] = {
        {"EXR, workers chosen by hud", {"--frames", "0-119", "-o", "out/f.%04d.exr"}, SIGTERM, false},
        {"PNG, --jobs 3", {"--frames", "0-119", "-o", "out/f.%04d.png", "--jobs", "3"}, SIGINT, false},
        {"TIFF, one process", {"--frames", "0-119", "-o", "out/f.%04d.tif", "--jobs", "1"}, SIGTERM, false},
        {"raw frames that never come, one process",
         {"--size", "64x48", "--background", "-", "-o", "out/f.%04d.png", "--jobs", "1"}, SIGTERM, true},
        {"raw frames that never come, stream workers",
         {"--size", "64x48", "--background", "-", "-o", "out/f.%04d.exr", "--jobs", "3"}, SIGINT, true},
        {"raw frames that never come, raw out", {"--size", "64x48", "--background", "-", "-o", "-", "--jobs", "1"},
         SIGTERM, true},
    };
    int k = 0;
    for (const auto &c : cases) {
        const std::string folder = dir.file("run" + std::to_string(k++));
        fs::create_directories(folder);
        hudtest::LimitedRun run;
        run.folder = folder;
        run.args = {"render", "-q"};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.input = c.input_never_comes ? fifo : "";
        run.seconds = 60;
        run.while_running = [&](int pid) {
            if (c.input_never_comes) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            else wait_for_a_file(folder + "/out", pid);
            ::kill(pid, c.signal);
        };
        const hudtest::LimitedResult r = hudtest::run_hud_limited(run);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("interrupted by signal " + std::to_string(c.signal)), std::string::npos)
            << c.name << ": " << r.err;
        EXPECT_TRUE(r.left_behind.empty()) << c.name;
        const std::vector<std::string> written = hudtest::TempDir::names_in(folder + "/out");
        for (const std::string &name : written) EXPECT_EQ(name.substr(0, 2), "f.") << c.name << ": left " << name;
        if (!c.input_never_comes) {
            EXPECT_LT(written.size(), 120u) << c.name << ": it did not stop";
            for (const std::string &name : written) {
                try {
                    EXPECT_EQ(standin::read_image(folder + "/out/" + name).width(), 640) << c.name << ": " << name;
                } catch (const standin::ImageError &e) {
                    ADD_FAILURE() << c.name << ": " << e.what();
                }
            }
        } else {
            EXPECT_TRUE(written.empty()) << c.name;
        }
    }
    ::close(held);
}

}  // namespace

namespace {

// A background image that is no regular file blocks the read (a named pipe
// without a writer) or never ends it (a device): each is refused before any
// work, with status 2, naming it, whether the command line or the scene
// gives it, with workers or without.
TEST(RenderInputs, BackgroundsThatAreNoFilesAreRefusedAtOnce) {
    hudtest::TempDir dir;
    const std::string fifo = dir.file("plate.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir.file("plates"));
    fs::create_symlink("/dev/zero", dir.file("plates/p.0002.png"));
    fs::create_directories(dir.file("folder"));
    const std::string fifo_scene =
        dir.write("fifo.json", hudtest::HudScene().frames(0, 3).size(64, 48).background(R"({"images": "plate.fifo"})").text());

    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string named;      // the file the message names
    } cases[] = {
        {"a named pipe", {"--background", fifo}, fifo},
        {"/dev/zero", {"--background", "/dev/zero"}, "/dev/zero"},
        {"/dev/urandom, with workers", {"--background", "/dev/urandom", "--jobs", "3"}, "/dev/urandom"},
        {"a folder", {"--background", dir.file("folder")}, dir.file("folder")},
        {"frame 2 of a pattern a link to a device", {"--background", dir.file("plates/p.%04d.png"), "--jobs", "2"},
         dir.file("plates/p.0002.png")},
        {"the scene's images a named pipe", {fifo_scene}, "plate.fifo"},
        {"the same through raw frames out", {fifo_scene, "-o", "-"}, "plate.fifo"},
    };
    for (const auto &c : cases) {
        hudtest::LimitedRun run;
        run.folder = dir.path().string();
        run.args = {"render", "--frames", "0-3", "--size", "64x48"};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        if (std::find(c.args.begin(), c.args.end(), "-o") == c.args.end())
            run.args.insert(run.args.end(), {"-o", dir.file("out/f.%04d.png")});
        run.seconds = 30;
        const hudtest::LimitedResult r = hudtest::run_hud_limited(run);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.named + ": is a"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir.file("out"))) << c.name;
    }
}

}  // namespace

namespace {

std::uint32_t crc32_of(const std::string &bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

std::string big_endian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string png_chunk(const std::string &type, const std::string &data) {
    return big_endian(static_cast<std::uint32_t>(data.size())) + type + data + big_endian(crc32_of(type + data));
}

// A valid PNG header claiming width x height RGBA pixels, with a few bytes
// of pixel data: some 70 bytes that a decoder given memory first would
// need gigabytes for.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    const std::string ihdr = big_endian(width) + big_endian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string idat("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);   // zlib of one zero byte
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", "");
}

// A background image whose header claims 30000 x 30000 pixels is checked
// against the render's size before it is decoded; with no size to check it
// against, the memory it asks for is refused in one clean message, under a
// memory limit, never the end of the machine's memory.
TEST(RenderBounds, HugeImageClaimsCostNothing) {
    hudtest::TempDir dir;
    const std::string bomb = png_claiming(30000, 30000);
    ASSERT_LT(bomb.size(), 80u);
    fs::create_directories(dir.file("plates"));
    dir.write("plates/bomb.png", bomb);
    hudtest::LimitedRun plate;
    plate.args = {"render", "--frames", "0", "--size", "64x48", "-q", "--jobs", "1", "-o", dir.file("plates/p.%04d.png")};
    ASSERT_EQ(hudtest::run_hud_limited(plate).status, 0);
    dir.write("plates/p.0001.png", bomb);
    const std::string no_size =
        dir.write("nosize.json", hudtest::HudScene().frames(0, 1).background(R"({"images": "plates/bomb.png"})").text());
    const std::string first_sets_size =
        dir.write("first.json", hudtest::HudScene().frames(0, 1).background(R"({"images": "plates/p.%04d.png"})").text());

    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *said;
        bool needs_the_limit;
    } cases[] = {
        {"--size given", {"--size", "64x48", "--background", dir.file("plates/bomb.png"), "--jobs", "1"},
         "is 30000x30000 but the background is 64x48", false},
        {"--size given, workers", {"--size", "64x48", "--background", dir.file("plates/bomb.png"), "--jobs", "2"},
         "is 30000x30000 but the background is 64x48", false},
        {"the first image's size, a later frame huge", {first_sets_size, "--jobs", "1"},
         "frame 1 is 30000x30000 but the background is 64x48", false},
        {"no size to check against", {no_size, "--jobs", "1"}, "bomb.png", true},
    };
    for (const auto &c : cases) {
        if (c.needs_the_limit && kAddressSanitizer) continue;
        hudtest::LimitedRun run;
        run.folder = dir.path().string();
        run.args = {"render", "-q", "-o", dir.file("out/f.%04d.png")};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.seconds = 60;
        if (!kAddressSanitizer) run.memory_limit = 1500ull << 20;
        const hudtest::LimitedResult r = hudtest::run_hud_limited(run);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
    }
}

}  // namespace

namespace {

// Raw frames that are not of the render's size (1279x719 read as the
// demo's 640x480) must not pass as garbage with status 0: a pipe that holds
// more after the range's frames, or a file that is no whole number of
// frames, fails naming both sizes. Closed standard streams are refused at
// start, saying which.
TEST(RenderPipes, InputsOfAnotherSizeAndClosedStreamsFail) {
    hudtest::TempDir dir;
    constexpr std::size_t kFrame = 640u * 480 * 4;
    const std::string odd = dir.write("odd.rgba", std::string(1279u * 719 * 4 * 30, '\x40'));
    const std::string exact = dir.write("exact.rgba", std::string(kFrame * 30, '\x40'));
    const std::string more = dir.write("more.rgba", std::string(kFrame * 30 + 100, '\x40'));
    const std::string short_one = dir.write("short.rgba", std::string(kFrame * 29 + kFrame / 2, '\x40'));

    const struct {
        const char *name;
        std::string input;
        bool through_pipe;
        std::vector<std::string> args;
        std::vector<int> closed;
        int status;
        const char *said;
    } cases[] = {
        {"1279x719 through a pipe", odd, true, {"--jobs", "1"}, {}, 1, "holds more than the 30 frames of the range (640x480"},
        {"1279x719 through a pipe, workers", odd, true, {"--jobs", "3"}, {}, 1,
         "holds more than the 30 frames of the range (640x480"},
        {"1279x719 from a file", odd, false, {"--jobs", "1"}, {}, 1,
         "its 110352120 bytes are no whole number of 640x480 RGBA frames"},
        {"1279x719 from a file, workers", odd, false, {"--jobs", "3"}, {}, 1,
         "its 110352120 bytes are no whole number of 640x480 RGBA frames"},
        {"100 bytes more through a pipe", more, true, {"--jobs", "1"}, {}, 1, "holds more than the 30 frames"},
        {"cut inside the last frame", short_one, true, {"--jobs", "1"}, {}, 1,
         "frame 29 is cut short: the input ended after 614400 of its 1228800 bytes (640x480 RGBA, after 29 whole "
         "frames: 36249600 bytes in all"},
        {"exactly the frames", exact, true, {"--jobs", "3"}, {}, 0, ""},
        {"standard output closed", exact, true, {"--jobs", "1"}, {1}, 2, "-o -: standard output is closed"},
        {"standard input closed", "", false, {"--jobs", "1"}, {0}, 2, "--background -: standard input is closed"},
    };
    for (const auto &c : cases) {
        hudtest::LimitedRun run;
        run.args = {"render", "-q", "--frames", "0-29", "--background", "-", "-o", "-"};
        run.args.insert(run.args.end(), c.args.begin(), c.args.end());
        run.input = c.input;
        run.input_through_pipe = c.through_pipe;
        run.closed = c.closed;
        run.seconds = 60;
        const hudtest::LimitedResult r = hudtest::run_hud_limited(run);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out.size(), 30 * kFrame) << c.name;
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        }
    }
}

}  // namespace

namespace {

// Renders that need more memory than they may have end with status 1 and
// a message, never an abort, whichever part runs out: the frames of one
// process, the outline's layers, raw frames out, workers, the shared memory
// of stream workers.
TEST(RenderBounds, RendersBeyondTheirMemoryFailCleanly) {
    if (kAddressSanitizer) GTEST_SKIP() << "an address-space limit does not fit the sanitizer's shadow memory";
    hudtest::TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"-o", "out/f.%04d.png", "--jobs", "1"},
        {"-o", "out/f.%04d.png", "--outline", "3", "--jobs", "1"},
        {"-o", "-", "--jobs", "1"},
        {"-o", "out/f.%04d.png", "--jobs", "2"},
        {"-o", "-", "--jobs", "2"},
    };
    for (const auto &c : cases) {
        std::string name;
        for (const std::string &a : c) name += a + " ";
        hudtest::LimitedRun run;
        run.folder = dir.path().string();
        run.args = {"render", "-q", "--frames", "0-1", "--size", "4000x4000"};
        run.args.insert(run.args.end(), c.begin(), c.end());
        run.memory_limit = 200ull << 20;
        run.seconds = 60;
        const hudtest::LimitedResult r = hudtest::run_hud_limited(run);
        EXPECT_FALSE(r.timed_out) << name;
        EXPECT_EQ(r.status, 1) << name << ": " << r.err;
        EXPECT_NE(r.err.find("hud: "), std::string::npos) << name << ": " << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << name << ": " << r.err;
        EXPECT_TRUE(r.left_behind.empty()) << name;
    }
}

}  // namespace

namespace {

// Missing plates: each worker meets them at its own first frame, and the
// render says so once.
TEST(RenderInputs, MissingPlatesAreSaidOnceWhateverTheWorkers) {
    hudtest::TempDir dir;
    for (const char *out : {"out/f.%04d.png", "-"}) {
        hudtest::LimitedRun run;
        run.folder = dir.path().string();
        run.args = {"render", "-q", "--frames", "0-15", "--size", "64x48", "--background", "none/p.%04d.png",
                    "--jobs", "4", "-o", out};
        run.seconds = 60;
        const hudtest::LimitedResult r = hudtest::run_hud_limited(run);
        EXPECT_FALSE(r.timed_out) << out;
        EXPECT_EQ(r.status, 1) << out << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << out << ": " << r.err;
        EXPECT_NE(r.err.find("no such file"), std::string::npos) << out << ": " << r.err;
    }
}

}  // namespace
