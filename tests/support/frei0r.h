// The frei0r plug-in's tests: the built ovrahud.so loaded as an editor loads
// it, and footage to stamp: a scene whose HUD changes on every frame, its
// input frames as raw RGBA, and what `hud render` makes of them.
#ifndef HUD_TESTS_SUPPORT_FREI0R_H
#define HUD_TESTS_SUPPORT_FREI0R_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run.h"
#include "support/tempdir.h"

extern "C" {
#include <frei0r.h>
}

namespace hudtest {

// ovrahud.so opened with dlopen, its entry points found by name.
class Frei0rPlugin {
public:
    explicit Frei0rPlugin(const std::string &path);     // fails the test when it cannot be opened
    ~Frei0rPlugin();
    Frei0rPlugin(const Frei0rPlugin &) = delete;
    Frei0rPlugin &operator=(const Frei0rPlugin &) = delete;

    bool ok() const { return handle_ != nullptr; }

    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) get_plugin_info = nullptr;
    decltype(&f0r_get_param_info) get_param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set_param_value = nullptr;
    decltype(&f0r_get_param_value) get_param_value = nullptr;
    decltype(&f0r_update) update = nullptr;

private:
    void *handle_ = nullptr;
};

// One instance of the filter, destroyed at the end.
class Frei0rInstance {
public:
    Frei0rInstance(const Frei0rPlugin &plugin, int width, int height);
    ~Frei0rInstance();
    Frei0rInstance(const Frei0rInstance &) = delete;
    Frei0rInstance &operator=(const Frei0rInstance &) = delete;

    void set(int index, const std::string &text);       // a string parameter
    void set(int index, double value);                  // a double or bool parameter
    double get_double(int index);
    std::string get_text(int index);                    // a string parameter
    // One frame through f0r_update: the output RGBA bytes.
    std::string update(double time, const std::string &rgba);
    // The same with the output the input itself, as a host that stamps its
    // frames in place hands them.
    std::string update_in_place(double time, const std::string &rgba);
    f0r_instance_t handle() const { return instance_; }

private:
    const Frei0rPlugin &plugin_;
    f0r_instance_t instance_;
    std::size_t frame_bytes_;
};

// The environment for ffmpeg and melt to find the built plug-in: FREI0R_PATH
// at its folder, and in the sanitizer build the sanitizers' run-time
// preloaded (a program built without them cannot load an instrumented
// plug-in otherwise) with the leak check left to our own programs.
std::vector<std::string> frei0r_peer_env();

// argv run under a time limit: ended (TERM, then KILL 5 s later) after
// `seconds`, with exit status 124, so that a hung editor fails the test.
std::vector<std::string> time_limited(std::vector<std::string> argv, int seconds = 120);

// Runs melt (or kdenlive_render, which runs melt) whose consumer writes the
// file `output`, as run_program does. melt 7.12 now and then exits 0 having
// written nothing at all, with or without any filter (some 3 runs in 60 on
// a machine with every core busy): such a run is made again, three runs in
// all. Any other outcome, a failure or an output of any size, is returned
// as it came.
RunResult run_melt(const std::vector<std::string> &argv, const std::string &output, const std::string &folder,
                   const std::vector<std::string> &env);

// A scene, its input frames and their reference render.
struct Footage {
    TempDir dir;
    int width = 0, height = 0;
    int first = 0;          // the scene's first frame
    int count = 0;          // frames, from `first` on
    double fps = 30;
    std::string rate;       // the rate as ffmpeg and melt take it: "30", "24000/1001"
    std::string scene;      // the scene file's path
    std::string input;      // the path of the input frames, raw RGBA
    std::string reference;  // `hud render --background -` of them, raw RGBA bytes

    std::size_t frame_bytes() const { return static_cast<std::size_t>(width) * height * 4; }
    std::string input_frame(int frame) const;       // by scene frame number
    std::string reference_frame(int frame) const;
};

struct FootageOptions {
    std::string rate = "30";    // "N" or "N/D"
    int first = 0;
    int count = 48;
    int width = 320, height = 240;
    bool hud_only = false;      // the reference is `hud render --hud-only`
    bool opaque = false;        // input frames with alpha 255: the editors composite tracks over black
    // Changes made to the scene before it is written and rendered.
    std::function<void(nlohmann::json &)> edit_scene;
};

// A scene whose HUD differs from the demo's on every frame (the throttle
// meter held low): for switching scenes over the same footage.
void hold_throttle_low(nlohmann::json &scene);

// The demo scene's HUD and items (instruments moving on every frame,
// blinkers) over frames first .. first + count - 1 at the rate, with input
// frames of a pattern that changes from frame to frame in every channel,
// alpha included. Fails the test when hud render fails.
std::unique_ptr<Footage> make_footage(const FootageOptions &options = {});

// The footage's input frames as a lossless clip (FFV1) that ffmpeg and MLT
// read back exactly. Fails the test when ffmpeg fails.
bool make_lossless_clip(const Footage &footage, const std::string &clip);

// The frames of `bytes` (frame_bytes() each) that differ from `expected`,
// by index, for a readable failure.
std::vector<int> differing_frames(const std::string &bytes, const std::string &expected, std::size_t frame_bytes);

}  // namespace hudtest

#endif
