// The frei0r plug-in through its entry points, called as editors call them:
// frames in any order, repeated, after seeks, on several instances and
// threads at once, a scene changed in between, a HUD-only layer, and the
// faults that leave frames unchanged with one message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <thread>

#include "support/frei0r.h"
#include "support/paths.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using hudtest::Footage;
using hudtest::Frei0rInstance;
using hudtest::Frei0rPlugin;

enum Param { kScene = 0, kTimeUnit = 1, kFirstFrame = 2, kHudOnly = 3 };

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

TEST(Frei0rPlugin, IsAnRgbaFilterWithItsFourParametersInOrder) {
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    f0r_plugin_info_t info{};
    plugin.get_plugin_info(&info);
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    ASSERT_EQ(info.num_params, 4);
    const std::pair<std::string, int> expected[] = {
        {"scene", F0R_PARAM_STRING}, {"time unit", F0R_PARAM_DOUBLE},
        {"first frame", F0R_PARAM_DOUBLE}, {"hud only", F0R_PARAM_BOOL}};
    for (int i = 0; i < 4; ++i) {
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
    for (int i = 0; i < 4; ++i) {
        f0r_param_info_t p{};
        plugin.get_param_info(&p, i);
        EXPECT_NE(kdenlive.find("name=\"" + std::string(p.name) + "\""), std::string::npos) << p.name;
        if (i != kTimeUnit) {
            EXPECT_NE(shotcut.find("'" + std::string(p.name) + "'"), std::string::npos) << p.name;
        }
    }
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

TEST(Frei0rPlugin, AChangedSceneStartsAfreshAndComesBackAsAFreshRender) {
    const auto a = hudtest::make_footage(blinking_footage());
    const auto b = hudtest::make_footage();     // frames from 0
    Frei0rPlugin plugin(hudtest::frei0r_plugin());
    ASSERT_TRUE(plugin.ok());
    Stamper stamper(plugin, *a);
    for (int n = 3; n <= 20; ++n) ASSERT_EQ(stamper.frame(n), a->reference_frame(n)) << "scene a, frame " << n;
    EXPECT_EQ(stamper.instance.get_double(kFirstFrame), 3) << "unset, the first frame is the scene's";

    stamper.instance.set(kScene, b->scene);
    for (int n = 0; n <= 17; ++n) {
        const std::string out = stamper.instance.update(n / b->fps, b->input_frame(n));
        ASSERT_EQ(out, b->reference_frame(n)) << "scene b, frame " << n;
    }
    EXPECT_EQ(stamper.instance.get_double(kFirstFrame), 0);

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
    instance.set(kFirstFrame, 18.0);
    for (int n = 18; n <= 22; ++n) {
        const double ms = std::round((n - 18) * 1000 / footage->fps);
        EXPECT_EQ(instance.update(ms, footage->input_frame(n)), footage->reference_frame(n)) << "frame " << n;
    }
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
        instance.set(kFirstFrame, 2e9);
        StderrCapture err;
        EXPECT_EQ(instance.update(0, footage->input_frame(3)), footage->reference_frame(3));
        instance.set(kFirstFrame, 3.0);
        instance.set(kTimeUnit, 1000.0);
        EXPECT_EQ(instance.update(5, footage->input_frame(4)), footage->reference_frame(4));
    }
}

// Whatever keeps the HUD from being drawn leaves the frames as they are,
// says so once with the reason, and an instance whose scene is then put
// right stamps again.
TEST(Frei0rPlugin, FaultsPassFramesUnchangedWithOneMessage) {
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
        {"no module beside the plug-in", lone_plugin, footage->scene, 320, 240,
         {"ovra_hud.p", "missing", dir.file("alone"), "install"}, false},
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
            EXPECT_EQ(instance.update(n / 30.0, in), in) << fault.name << ", frame " << n;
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
        return instance.update(0.0, frame) == frame;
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
