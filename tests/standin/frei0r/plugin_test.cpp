// The frei0r plug-in through its entry points, called as editors call them:
// frames in any order, repeated, after seeks, on several instances and
// threads at once, a scene changed in between, a HUD-only layer, and the
// faults that mark the frames as ones without their HUD, with one message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <set>
#include <sstream>
#include <optional>
#include <thread>

#include "standin/frei0r/failure_marker.h"
#include "standin/frei0r/hud_effect.h"
#include "support/frei0r.h"
#include "support/paths.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using hudtest::Footage;
using hudtest::Frei0rInstance;
using hudtest::Frei0rPlugin;

enum Param { kScene = 0, kTimeUnit = 1, kFirstFrame = 2, kHudOnly = 3, kInPoint = 4, kResource = 5 };

// Standard error of this process, kept while it lives.
class StderrCapture {
public:
    StderrCapture() : file_(dir_.file("stderr")) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    // Everything written since, standard error given back.
    std::string text() {
        restore();
        return hudtest::TempDir::read(file_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    hudtest::TempDir dir_;
    std::string file_;
    int saved_ = -1;
};

// A frame as the plug-in hands it back when its HUD cannot be drawn.
std::string marked(std::string frame, int width, int height) {
    standin::frei0r::draw_failure_marker(reinterpret_cast<uint8_t *>(frame.data()), width, height);
    return frame;
}

int lines_in(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// An instance on the footage's scene, times in seconds as MLT gives them.
struct Stamper {
    Stamper(const Frei0rPlugin &plugin, const Footage &f) : footage(f), instance(plugin, f.width, f.height) {
        instance.set(kScene, f.scene);
    }
    // Frame `frame` of the scene: the time it is at, its input frame.
    std::string frame(int frame) {
        return instance.update((frame - footage.first) / footage.fps, footage.input_frame(frame));
    }
    const Footage &footage;
    Frei0rInstance instance;
};

// Footage over frames 3 to 34: the demo's two blinkers (rates 10 and 25)
// turn at frames 10, 20, 25 and 30, so a frame rendered with the state of
// another frame before it shows.
hudtest::FootageOptions blinking_footage() {
    hudtest::FootageOptions o;
    o.first = 3;
    o.count = 32;
    return o;
}

// The first four in their old places, for ffmpeg's parameters by position.
TEST(Frei0rPlugin, IsAnRgbaFilterWithItsParametersInOrder) {
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    f0r_plugin_info_t info{};
    plugin.get_plugin_info(&info);
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    ASSERT_EQ(info.num_params, 6);
    const std::pair<std::string, int> expected[] = {
        {"scene", F0R_PARAM_STRING}, {"time unit", F0R_PARAM_DOUBLE},   {"first frame", F0R_PARAM_STRING},
        {"hud only", F0R_PARAM_BOOL}, {"in", F0R_PARAM_DOUBLE},         {"resource", F0R_PARAM_STRING}};
    for (int i = 0; i < 6; ++i) {
        f0r_param_info_t p{};
        plugin.get_param_info(&p, i);
        EXPECT_EQ(p.name, expected[i].first) << i;
        EXPECT_EQ(p.type, expected[i].second) << i;
    }
}

// Kdenlive and Shotcut set the parameters by name from their own effect
// descriptions.
TEST(Frei0rPlugin, TheEditorsEffectDescriptionsNameItsParameters) {
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    const std::string folder = hudtest::source_dir() + "/standin/frei0r/editors/";
    const std::string kdenlive = hudtest::TempDir::read(folder + "kdenlive/frei0r_ovrahud.xml");
    const std::string shotcut = hudtest::TempDir::read(folder + "shotcut/ovra_hud/ui.qml");
    EXPECT_NE(kdenlive.find("tag=\"frei0r.ovrahud\""), std::string::npos);
    EXPECT_NE(hudtest::TempDir::read(folder + "shotcut/ovra_hud/meta.qml").find("\"frei0r.ovrahud\""),
              std::string::npos);
    // "time unit" keeps the plug-in's default of the host's own, and MLT sets
    // "in". Kdenlive saves the scene relative to the project's folder, so
    // its description names it "resource", which MLT resolves against that
    // folder; Shotcut's panel gives a file URL, which stays as it is.
    const auto name = [&](int i) {
        f0r_param_info_t p{};
        plugin.get_param_info(&p, i);
        return std::string(p.name);
    };
    for (const int i : {kResource, kFirstFrame, kHudOnly})
        EXPECT_NE(kdenlive.find("name=\"" + name(i) + "\""), std::string::npos) << name(i);
    for (const int i : {kScene, kFirstFrame, kHudOnly})
        EXPECT_NE(shotcut.find("'" + name(i) + "'"), std::string::npos) << name(i);
    for (const char *left : {"name=\"scene\"", "name=\"time unit\"", "name=\"in\"", "default=\"0\" min"})
        EXPECT_EQ(kdenlive.find(left), std::string::npos) << left;
}

TEST(Frei0rPlugin, FramesInAnyOrderAreWhatARenderFromTheFirstFrameGives) {
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    struct Order {
        const char *name;
        std::vector<int> frames;
    };
    const Order orders[] = {
        {"in order", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"ahead with gaps", {5, 17, 33}},
        {"a seek backwards over a blink", {3, 4, 9, 10, 11, 12, 7, 8, 21}},
        {"the same frame again, on a blink", {9, 10, 10, 10, 11, 25, 25, 30, 30, 31}},
        {"out of order", {21, 4, 33, 10, 9, 30, 3}},
    };
    for (const Order &order : orders) {
        Stamper stamper(plugin, *footage);
        for (const int n : order.frames)
            ASSERT_EQ(stamper.frame(n), footage->reference_frame(n)) << order.name << ": frame " << n;
    }
}

// melt runs one instance per thread, each with every fourth frame, and
// repeats the last frame on all of them.
TEST(Frei0rPlugin, InstancesOnFourThreadsAtOnceGiveARenderFromTheFirstFrame) {
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    const int last = footage->first + footage->count - 1;
    std::vector<std::string> out(footage->count);
    std::vector<std::string> last_again(4);
    {
        std::vector<std::thread> threads;
        for (int k = 0; k < 4; ++k) {
            threads.emplace_back([&, k] {
                Stamper stamper(plugin, *footage);
                for (int n = footage->first + k; n <= last; n += 4) out[n - footage->first] = stamper.frame(n);
                last_again[k] = stamper.frame(last);
            });
        }
        for (auto &t : threads) t.join();
    }
    for (int n = footage->first; n <= last; ++n)
        EXPECT_EQ(out[n - footage->first], footage->reference_frame(n)) << "frame " << n;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(last_again[k], footage->reference_frame(last)) << "thread " << k;
}

// The copies of the engine and of the module loaded in this process, from
// their mappings: the first of each is its file, the others memory files.
std::pair<int, int> copies_in_memory() {
    std::set<std::string> engines, modules;
    std::istringstream maps(hudtest::TempDir::read("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        const auto inode_end = line.find(" /memfd:");
        if (inode_end == std::string::npos) continue;
        // The inode tells the copies apart; the name is the same for each.
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        fields >> range >> perms >> offset >> device >> inode;
        if (line.find("memfd:ovrahud_engine.so") != std::string::npos) engines.insert(inode);
        if (line.find("memfd:ovra_hud.p") != std::string::npos) modules.insert(inode);
    }
    return {static_cast<int>(engines.size()), static_cast<int>(modules.size())};
}

// Each instance, up to the cores, gets a copy of the engine and of the module
// of its own (their passes then run at once); instances made after others
// are gone use the copies there are.
TEST(Frei0rPlugin, InstancesGetCopiesOfTheirOwnAndLaterOnesReuseThem) {
    const int n = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<Stamper>> stampers;
        for (int k = 0; k < n; ++k) stampers.push_back(std::make_unique<Stamper>(plugin, *footage));
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(stampers[k]->frame(4 + k), footage->reference_frame(4 + k)) << "round " << round << ", instance " << k;
        EXPECT_EQ(copies_in_memory(), std::make_pair(n - 1, n - 1)) << "round " << round;
    }
}

// No more copies than the cores the process may run on (taskset, a farm's
// allocation): instances made on a thread allowed one core share the copies
// there are, and their frames are still right.
TEST(Frei0rPlugin, InstancesOnOneAllowedCoreMakeNoFurtherCopies) {
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<int>(::sched_getcpu()), &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        const auto before = copies_in_memory();
        std::vector<std::unique_ptr<Stamper>> stampers;
        for (int k = 0; k < 4; ++k) stampers.push_back(std::make_unique<Stamper>(plugin, *footage));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(stampers[k]->frame(4 + k), footage->reference_frame(4 + k)) << "instance " << k;
        EXPECT_EQ(copies_in_memory(), before);
    }).join();
}

TEST(Frei0rPlugin, AChangedSceneStartsAfreshAndComesBackAsAFreshRender) {
    const auto a = hudtest::make_footage(blinking_footage());
    const auto b = hudtest::make_footage();     // frames from 0
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Stamper stamper(plugin, *a);
    for (int n = 3; n <= 20; ++n) ASSERT_EQ(stamper.frame(n), a->reference_frame(n)) << "scene a, frame " << n;
    EXPECT_EQ(stamper.instance.get_text(kFirstFrame), "") << "unset, the first frame is the scene's";

    stamper.instance.set(kScene, b->scene);
    for (int n = 0; n <= 17; ++n) {
        const std::string out = stamper.instance.update(n / b->fps, b->input_frame(n));
        ASSERT_EQ(out, b->reference_frame(n)) << "scene b, frame " << n;
    }

    stamper.instance.set(kScene, a->scene);
    EXPECT_EQ(stamper.frame(21), a->reference_frame(21));
}

TEST(Frei0rPlugin, TimeUnitAndFirstFramePlaceTheEditorsTimeInTheScene) {
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Frei0rInstance instance(plugin, footage->width, footage->height);
    instance.set(kScene, footage->scene);
    instance.set(kTimeUnit, 0.001);
    instance.set(kFirstFrame, "18");
    for (int n = 18; n <= 22; ++n) {
        const double ms = std::round((n - 18) * 1000 / footage->fps);
        EXPECT_EQ(instance.update(ms, footage->input_frame(n)), footage->reference_frame(n)) << "frame " << n;
    }
}

// "first frame" is text, so that every host can give any frame (frei0r's
// doubles are meant for 0 to 1, and GStreamer holds them there).
TEST(Frei0rPlugin, FirstFrameTextsAreFramesOrTheScenesFirst) {
    const std::pair<const char *, std::optional<double>> texts[] = {
        {"", std::nullopt}, {"   ", std::nullopt}, {"60", 60}, {" 12 ", 12}, {"+3", 3}, {"-45", -45},
        {"1001.0", 1001}, {"1e3", 1000}, {"12 frames", std::nullopt}, {"abc", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto &[text, frame] : texts) EXPECT_EQ(standin::frei0r::parse_first_frame(text), frame) << '"' << text << '"';

    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Stamper stamper(plugin, *footage);
    StderrCapture err;
    stamper.instance.set(kFirstFrame, "twelve");
    EXPECT_EQ(stamper.frame(5), footage->reference_frame(5)) << "no number: the scene's first frame";
    EXPECT_EQ(stamper.frame(6), footage->reference_frame(6));
    const std::string text = err.text();
    EXPECT_EQ(lines_in(text), 1) << text;
    EXPECT_NE(text.find("\"twelve\", not a number"), std::string::npos) << text;
    EXPECT_EQ(stamper.instance.get_text(kFirstFrame), "twelve");
}

// "resource" names the scene while "scene" is empty (Kdenlive's projects
// give only "resource"); a "scene" given is used, whatever "resource" says,
// and emptying it goes back to "resource".
TEST(Frei0rPlugin, ResourceNamesTheSceneWhileSceneIsEmpty) {
    const auto footage = hudtest::make_footage(blinking_footage());
    const std::string missing = footage->dir.file("missing.json");
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Frei0rInstance instance(plugin, footage->width, footage->height);
    StderrCapture err;
    const auto at = [&](int n) { return (n - footage->first) / footage->fps; };
    const auto marked_frame = [&](int n) { return marked(footage->input_frame(n), footage->width, footage->height); };
    instance.set(kResource, footage->scene);
    EXPECT_EQ(instance.update(at(4), footage->input_frame(4)), footage->reference_frame(4)) << "resource alone";
    EXPECT_EQ(instance.get_text(kResource), footage->scene);
    instance.set(kScene, missing);
    EXPECT_EQ(instance.update(at(5), footage->input_frame(5)), marked_frame(5)) << "scene before resource";
    instance.set(kScene, "");
    EXPECT_EQ(instance.update(at(6), footage->input_frame(6)), footage->reference_frame(6)) << "scene emptied";
    EXPECT_NE(err.text().find(missing), std::string::npos) << err.text();
}

// MLT counts a filter's times from its in-point and sets "in" to it: the
// frame is that of the clip, wherever the filter starts.
TEST(Frei0rPlugin, TheInPointIsAddedBackToTheTime) {
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Frei0rInstance instance(plugin, footage->width, footage->height);
    instance.set(kScene, footage->scene);
    instance.set(kInPoint, 7.0);    // time 0 is the clip's frame 7: scene frame 3 + 7
    for (int n = 10; n <= 14; ++n)
        EXPECT_EQ(instance.update((n - 10) / footage->fps, footage->input_frame(n)), footage->reference_frame(n))
            << "frame " << n;
    EXPECT_EQ(instance.get_double(kInPoint), 7.0);
}

TEST(Frei0rPlugin, HudOnlyIsTheLayerOfHudRenderHudOnly) {
    hudtest::FootageOptions o;
    o.count = 20;
    o.hud_only = true;
    const auto footage = hudtest::make_footage(o);
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Stamper stamper(plugin, *footage);
    stamper.instance.set(kHudOnly, 1.0);
    for (int n = 0; n < 20; ++n) ASSERT_EQ(stamper.frame(n), footage->reference_frame(n)) << "frame " << n;
}

// The plug-in reads the editor's frame and writes the editor's output
// directly; a host that hands one buffer as both gets the same frames, the
// HUD-only layer included, and a frame whose HUD cannot be drawn is marked
// over its own picture.
TEST(Frei0rPlugin, FramesStampedInPlaceAreTheFramesStampedApart) {
    struct Case {
        const char *name;
        bool hud_only;
    };
    for (const Case c : {Case{"the picture", false}, Case{"the HUD-only layer", true}}) {
        hudtest::FootageOptions o = blinking_footage();
        o.hud_only = c.hud_only;
        const auto footage = hudtest::make_footage(o);
        Frei0rPlugin plugin(hudtest::frei0r_plugin());
        ASSERT_TRUE(plugin.ok());
        Stamper stamper(plugin, *footage);
        stamper.instance.set(kHudOnly, c.hud_only ? 1.0 : 0.0);
        for (const int n : {3, 4, 10, 10, 11, 25, 7}) {
            const double time = (n - footage->first) / footage->fps;
            ASSERT_EQ(stamper.instance.update_in_place(time, footage->input_frame(n)), footage->reference_frame(n))
                << c.name << ": frame " << n;
            ASSERT_EQ(stamper.instance.update(time, footage->input_frame(n)), footage->reference_frame(n))
                << c.name << ": frame " << n << " apart after in place";
        }
    }
    const auto footage = hudtest::make_footage();
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    Frei0rInstance instance(plugin, footage->width, footage->height);
    hudtest::TempDir dir;
    instance.set(kScene, dir.file("none.json"));
    StderrCapture err;
    const std::string in = footage->input_frame(0);
    EXPECT_EQ(instance.update_in_place(0, in), marked(in, footage->width, footage->height));
}

// MLT with the filter's "threads" property hands one instance each band of
// rows of a frame as a frame of its own, at the frame's time; that is said
// once. Frames in buffers of their own, the same time again included, are not
// bands.
TEST(Frei0rPlugin, FramesHandedInBandsOfRowsAreSaidOnce) {
    const auto footage = hudtest::make_footage();
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    const int w = footage->width;
    // Calls at a time, into the buffers at a number of bands from their start.
    struct Call {
        double time;
        int in_band, out_band;
    };
    struct Case {
        const char *name;
        int band_rows;      // each warning is said once for each size of band
        std::vector<Call> calls;
        bool warned;
    };
    const Case cases[] = {
        {"two bands of one frame", 120, {{0, 0, 0}, {0, 1, 1}, {1 / 30.0, 0, 0}, {1 / 30.0, 1, 1}}, true},
        {"the bands the other way round", 80, {{0, 2, 2}, {0, 1, 1}}, true},
        {"frames one after another in one buffer", 60, {{0, 0, 0}, {1 / 30.0, 0, 0}, {2 / 30.0, 0, 0}}, false},
        {"the same frame again in other buffers", 60, {{0, 0, 0}, {0, 3, 3}}, false},
        {"the input a band on, the output not", 60, {{0, 0, 0}, {0, 1, 0}}, false},
        {"a band on at another time", 60, {{0, 0, 0}, {1 / 30.0, 1, 1}}, false},
    };
    for (const Case &c : cases) {
        Frei0rInstance instance(plugin, w, c.band_rows);
        instance.set(kScene, footage->scene);
        const std::size_t band = static_cast<std::size_t>(w) * c.band_rows;     // pixels
        std::vector<uint32_t> in(4 * band, 0xff402010u), out(4 * band);
        StderrCapture err;
        for (const Call &call : c.calls)
            plugin.update(instance.handle(), call.time, in.data() + call.in_band * band, out.data() + call.out_band * band);
        const std::string text = err.text();
        EXPECT_EQ(lines_in(text), c.warned ? 1 : 0) << c.name << ":\n" << text;
        if (!c.warned) continue;
        for (const std::string &word : {std::string("bands of ") + std::to_string(c.band_rows) + " rows",
                                       std::string("\"threads\""), std::string("real_time")})
            EXPECT_NE(text.find(word), std::string::npos) << c.name << ": no " << word << " in\n" << text;
    }
}

TEST(Frei0rPlugin, TimesBetweenFramesAreStampedAsTheNearestWithOneWarning) {
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Stamper stamper(plugin, *footage);
    StderrCapture err;
    for (int n = 3; n <= 17; ++n) {
        const double between = n - 3 + (n % 2 ? 0.4 : -0.4);
        ASSERT_EQ(stamper.instance.update(between / footage->fps, footage->input_frame(n)),
                  footage->reference_frame(n))
            << "frame " << n;
    }
    const std::string text = err.text();
    EXPECT_EQ(lines_in(text), 1) << text;
    EXPECT_NE(text.find("falls between frames of the scene " + footage->scene), std::string::npos) << text;
}

TEST(Frei0rPlugin, FramesWithoutATimeFollowTheFrameBeforeWithOneWarning) {
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Stamper stamper(plugin, *footage);
    StderrCapture err;
    const double no_time = std::numeric_limits<int64_t>::min() / 30.0 * 1000;   // ffmpeg's "no time" at 1/30 s
    EXPECT_EQ(stamper.instance.update(no_time, footage->input_frame(3)), footage->reference_frame(3));
    for (int n = 4; n <= 8; ++n) ASSERT_EQ(stamper.frame(n), footage->reference_frame(n)) << "frame " << n;
    for (int n = 9; n <= 12; ++n) {
        ASSERT_EQ(stamper.instance.update(no_time, footage->input_frame(n)), footage->reference_frame(n))
            << "frame " << n;
    }
    const std::string text = err.text();
    EXPECT_EQ(lines_in(text), 1) << text;
    EXPECT_NE(text.find("the frame after the one before"), std::string::npos) << text;
}

// Wild times and first frames (a time unit a thousand times off, a negative
// "first frame") neither stall the editor on a run over millions of frames
// nor leave blinks behind that a render from the first frame never makes.
TEST(Frei0rPlugin, WildTimesNeitherStallNorChangeTheFramesAfter) {
    const auto footage = hudtest::make_footage(blinking_footage());
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    const std::string any_input = footage->input_frame(3);
    const auto at = [&](int frame) { return (frame - footage->first) / footage->fps; };
    {
        SCOPED_TRACE("frames long before the first, then one of the scene");
        Stamper stamper(plugin, *footage);
        StderrCapture err;      // frames far from the scene's are reported
        stamper.instance.update(at(-50000000), any_input);
        stamper.instance.update(at(-10), any_input);    // the blinkers' turns at frame 0 lie between
        EXPECT_EQ(stamper.frame(12), footage->reference_frame(12));
    }
    {
        SCOPED_TRACE("a seek far past the scene's last frame is the frame after the one before");
        Stamper stamper(plugin, *footage);
        StderrCapture err;
        for (int n = 3; n <= 8; ++n) ASSERT_EQ(stamper.frame(n), footage->reference_frame(n)) << "frame " << n;
        EXPECT_EQ(stamper.instance.update(1e7, footage->input_frame(9)), footage->reference_frame(9));
        EXPECT_EQ(stamper.frame(10), footage->reference_frame(10));
        EXPECT_NE(err.text().find("past its last"), std::string::npos);
    }
    {
        SCOPED_TRACE("a first frame far past the scene's last, and a time unit far off");
        Frei0rInstance instance(plugin, footage->width, footage->height);
        instance.set(kScene, footage->scene);
        instance.set(kFirstFrame, "2e9");
        StderrCapture err;
        EXPECT_EQ(instance.update(0, footage->input_frame(3)), footage->reference_frame(3));
        instance.set(kFirstFrame, "3");
        instance.set(kTimeUnit, 1000.0);
        EXPECT_EQ(instance.update(5, footage->input_frame(4)), footage->reference_frame(4));
    }
}

// The border is there in every frame size, and leaves the picture inside it
// as it was.
TEST(Frei0rPlugin, TheMarkOfAMissingHudIsARedAndWhiteBorder) {
    struct Size {
        int width, height, band;
    } sizes[] = {{320, 240, 15}, {1920, 1080, 67}, {40, 3, 2}, {1, 1, 2}};
    for (const Size &size : sizes) {
        EXPECT_EQ(standin::frei0r::failure_marker_width(size.width, size.height), static_cast<unsigned>(size.band));
        const std::string grey(static_cast<std::size_t>(size.width) * size.height * 4, '\x40');
        const std::string frame = marked(grey, size.width, size.height);
        const auto pixel = [&](int x, int y) { return frame.substr((static_cast<std::size_t>(y) * size.width + x) * 4, 4); };
        const std::string red("\xff\x00\x00\xff", 4), white("\xff\xff\xff\xff", 4);
        EXPECT_EQ(pixel(0, 0), red) << size.width << "x" << size.height;
        EXPECT_EQ(pixel(size.width - 1, size.height - 1), (size.width + size.height - 2) / size.band % 2 ? white : red)
            << size.width << "x" << size.height;
        if (size.width > 2 * size.band && size.height > 2 * size.band) {
            EXPECT_EQ(pixel(size.band, 0), white);
            EXPECT_EQ(pixel(size.band, size.band), std::string(4, '\x40'));
            EXPECT_EQ(pixel(size.width - size.band - 1, size.height / 2), std::string(4, '\x40'));
            EXPECT_NE(pixel(size.width - size.band, size.height / 2), std::string(4, '\x40'));
        }
    }
}

// Whatever keeps the HUD from being drawn marks the frames, says so once
// with the reason, and an instance whose scene is then put right stamps
// again. Frames without pixels have nothing to mark.
TEST(Frei0rPlugin, FaultsMarkTheFramesWithOneMessage) {
    const auto footage = hudtest::make_footage();
    hudtest::TempDir dir;
    const std::string bad_json = dir.write("bad.json", "{\"fps\": 30,\n \"frames\": [0, 4],,\n}");
    const std::string no_server = dir.write("noserver.json", R"({"frames": [0, 4], "filters": [{"server": "NoSuchHud"}]})");
    fs::create_directories(dir.path() / "alone");
    const std::string lone_plugin = dir.file("alone/ovrahud.so");
    fs::copy_file(hudtest::frei0r_plugin(), lone_plugin);
    struct Fault {
        const char *name;
        std::string plugin;
        std::string scene;
        int width, height;
        std::vector<std::string> words;     // in the one message
        bool recovers;                      // a good scene then stamps
    };
    const Fault faults[] = {
        {"no engine nor module beside the plug-in", lone_plugin, footage->scene, 320, 240,
         {"ovrahud_engine.so", "missing", dir.file("alone"), "install"}, false},
        {"a scene file that is not there", hudtest::frei0r_plugin(), dir.file("none.json"), 320, 240,
         {dir.file("none.json")}, true},
        {"a scene file that is not JSON", hudtest::frei0r_plugin(), bad_json, 320, 240, {bad_json + ":2:", "invalid JSON"}, true},
        {"a filter the module does not have", hudtest::frei0r_plugin(), no_server, 320, 240,
         {no_server, "NoSuchHud"}, true},
        {"no scene given", hudtest::frei0r_plugin(), "", 320, 240, {"\"scene\" is empty"}, true},
        {"frames without pixels", hudtest::frei0r_plugin(), footage->scene, 0, 0, {"0x0", "unchanged"}, false},
    };
    for (const Fault &fault : faults) {
        Frei0rPlugin plugin(fault.plugin);
        ASSERT_TRUE(plugin.ok()) << fault.name;
        Frei0rInstance instance(plugin, fault.width, fault.height);
        instance.set(kScene, fault.scene);
        StderrCapture err;
        const std::size_t bytes = static_cast<std::size_t>(fault.width) * fault.height * 4;
        for (int n = 0; n < 3; ++n) {
            const std::string in = footage->input_frame(n).substr(0, bytes);
            EXPECT_EQ(instance.update(n / 30.0, in), marked(in, fault.width, fault.height)) << fault.name << ", frame " << n;
        }
        const std::string text = err.text();
        EXPECT_EQ(lines_in(text), 1) << fault.name << ":\n" << text;
        EXPECT_EQ(text.rfind("ovrahud: ", 0), 0u) << fault.name << ":\n" << text;
        for (const std::string &word : fault.words)
            EXPECT_NE(text.find(word), std::string::npos) << fault.name << ": no \"" << word << "\" in\n" << text;
        if (fault.recovers) {
            instance.set(kScene, footage->scene);
            EXPECT_EQ(instance.update(4 / 30.0, footage->input_frame(4)), footage->reference_frame(4)) << fault.name;
        }
    }
}

// Kdenlive sets parameters from its interface thread while its preview
// renders on another; MLT's threads read them back. Every frame is stamped
// whole with one scene or the other, never a mix, a garbled path or a frame
// left unstamped, and the thread checker sees no race.
TEST(Frei0rPlugin, ParametersSetWhileAnotherThreadRendersApplyBetweenFrames) {
    hudtest::FootageOptions o = blinking_footage();
    const auto a = hudtest::make_footage(o);
    o.edit_scene = hudtest::hold_throttle_low;
    const auto b = hudtest::make_footage(o);
    ASSERT_NE(a->reference_frame(10), b->reference_frame(10));
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    f0r_instance_t instance = plugin.construct(a->width, a->height);
    ASSERT_NE(instance, nullptr);
    const auto set_text = [&](int index, const std::string &text) {
        std::string copy = text;
        f0r_param_string value = copy.data();
        plugin.set_param_value(instance, &value, index);
    };
    const auto set_number = [&](int index, double v) { plugin.set_param_value(instance, &v, index); };
    set_text(kScene, a->scene);
    const int last = a->first + a->count - 1;
    std::atomic<bool> rendering{true};
    std::atomic<int> switches{0};
    std::thread setter([&] {
        std::string read_back;
        while (rendering) {
            set_text(kScene, switches % 2 ? a->scene : b->scene);
            set_number(kTimeUnit, 1.0);
            set_text(kFirstFrame, "3");
            f0r_param_string text = nullptr;
            plugin.get_param_value(instance, &text, kScene);
            if (text) read_back = text;
            f0r_param_string first = nullptr;
            plugin.get_param_value(instance, &first, kFirstFrame);
            if (first) read_back = first;
            ++switches;
            std::this_thread::yield();
        }
    });
    std::vector<int> wrong;
    std::vector<uint32_t> out(a->frame_bytes() / 4);
    for (int pass = 0; pass < 3; ++pass)
        for (int n = a->first; n <= last; ++n) {
            const std::string in = a->input_frame(n);
            plugin.update(instance, (n - a->first) / a->fps, reinterpret_cast<const uint32_t *>(in.data()), out.data());
            const std::string got(reinterpret_cast<const char *>(out.data()), a->frame_bytes());
            if (got != a->reference_frame(n) && got != b->reference_frame(n)) wrong.push_back(n);
        }
    rendering = false;
    setter.join();
    EXPECT_EQ(wrong, std::vector<int>{}) << "frames neither scene's, after " << switches << " switches";
    EXPECT_GT(switches.load(), 0);
    // The value set last is the one the next frame uses.
    set_text(kScene, b->scene);
    std::vector<uint32_t> in(a->frame_bytes() / 4);
    std::memcpy(in.data(), b->input_frame(12).data(), a->frame_bytes());
    plugin.update(instance, 9 / a->fps, in.data(), out.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data()), a->frame_bytes()), b->reference_frame(12));
    plugin.destruct(instance);
}

// A scene path naming a named pipe or a device is refused before it is
// opened: an open of a pipe without a writer would block the editor's render
// for good, a device would be read without end.
TEST(Frei0rPlugin, ASceneThatIsNoRegularFileIsRefusedAtOnceWithOneMessage) {
    const auto footage = hudtest::make_footage();
    hudtest::TempDir dir;
    const std::string fifo = dir.file("scene.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir.path() / "folder.json");
    struct Case {
        const char *name;
        std::string path;
        std::string kind;
    } cases[] = {
        {"a named pipe", fifo, "named pipe"},
        {"a device", "/dev/zero", "character device"},
        {"a folder", dir.file("folder.json"), "folder"},
    };
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    for (const Case &c : cases) {
        Frei0rInstance instance(plugin, footage->width, footage->height);
        instance.set(kScene, c.path);
        StderrCapture err;
        const std::string in = footage->input_frame(0);
        auto stamped = std::async(std::launch::async, [&] { return instance.update(0, in); });
        if (stamped.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Give a blocked open its writer, so that the test ends.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << c.name << ": the frame did not come back within 20 s";
        }
        EXPECT_EQ(stamped.get(), marked(in, footage->width, footage->height)) << c.name;
        const std::string text = err.text();
        EXPECT_EQ(lines_in(text), 1) << c.name << ":\n" << text;
        EXPECT_NE(text.find(c.path), std::string::npos) << c.name << ":\n" << text;
        EXPECT_NE(text.find(c.kind), std::string::npos) << c.name << ":\n" << text;
    }
}

// In a child process: a frame of an instance too big for the memory left,
// the module already open, handed in place (one buffer as input and output),
// so that the plug-in copies the frame it reads. Exits 0 when the frame came
// back marked.
[[noreturn]] void stamp_a_frame_beyond_memory(const Footage &footage) {
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    // A small instance first, so that the module is open before the limit.
    Frei0rInstance small(plugin, footage.width, footage.height);
    small.set(kScene, footage.scene);
    if (small.update(0, footage.input_frame(0)) != footage.reference_frame(0)) std::_Exit(3);
    constexpr unsigned kSide = 4096;    // 64 MiB frames
    const std::size_t bytes = std::size_t{kSide} * kSide * 4;
    const auto map = [&] {
        return static_cast<uint32_t *>(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    };
    uint32_t *in = map(), *out = map();
    if (in == MAP_FAILED || out == MAP_FAILED) std::_Exit(4);
    std::memset(in, 0x5a, bytes);
    std::memcpy(out, in, bytes);
    f0r_instance_t big = plugin.construct(kSide, kSide);
    std::string scene = footage.scene;
    f0r_param_string value = scene.data();
    plugin.set_param_value(big, &value, kScene);
    // Room for the scene, not for the plug-in's own copy of a frame.
    const std::string status = hudtest::TempDir::read("/proc/self/status");
    const rlim_t used = std::stoull(status.substr(status.find("VmSize:") + 7)) * 1024;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(5);
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = used + bytes / 2;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(5);
    plugin.update(big, 0, out, out);
    limit.rlim_cur = before;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(5);
    standin::frei0r::draw_failure_marker(reinterpret_cast<uint8_t *>(in), kSide, kSide);
    std::_Exit(std::memcmp(in, out, bytes) == 0 ? 0 : 6);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitWorks = false;    // the sanitizers reserve terabytes of it
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif

// Memory that runs out during a frame is the plug-in's to handle: the frame
// leaves marked as one without its HUD, the editor is told once and goes on,
// and no exception reaches its C code (which would end it).
TEST(Frei0rPlugin, MemoryRunningOutDuringAFrameMarksIt) {
    if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "an address space limit cannot be set under the sanitizers";
    const auto footage = hudtest::make_footage();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stamp_a_frame_beyond_memory(*footage), ::testing::ExitedWithCode(0),
                "ovrahud: stamping a frame failed: out of memory");
}

// Each different message is shown once; the plug-in remembers the last
// thousand of them, so a session of any length holds no more than that.
TEST(Frei0rPlugin, DifferentMessagesAreEachShownOnceAndOnlyTheRecentOnesAreRemembered) {
    hudtest::TempDir dir;
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Frei0rInstance instance(plugin, 8, 8);
    const std::string frame(8 * 8 * 4, '\x40');
    auto show = [&](int n) {
        instance.set(kScene, dir.file("missing-" + std::to_string(n) + ".json"));
        return instance.update(0.0, frame) == marked(frame, 8, 8);
    };
    StderrCapture err;
    bool passed = true;
    for (int n = 0; n < 1100; ++n) passed = show(n) && passed;
    passed = show(1099) && passed;        // recent: not again
    passed = show(0) && passed;           // a thousand others since: shown again
    const std::string text = err.text();
    EXPECT_TRUE(passed);
    EXPECT_EQ(lines_in(text), 1101) << text.substr(0, 500);
    const auto first = text.find("missing-0.json"), again = text.rfind("missing-0.json");
    EXPECT_NE(first, again);
    EXPECT_EQ(text.find("missing-1099.json"), text.rfind("missing-1099.json"));
}

}  // namespace
