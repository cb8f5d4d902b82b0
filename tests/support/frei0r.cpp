/*
 * Drives the built plug-in through its C entry points and prepares the footage it is checked
 * against. The plug-in object loads the library and resolves its functions; instances call through
 * it, so it has to outlive them. make_footage writes a scene and its input frames, then keeps the
 * output of `hud render` as the reference. Clips made from the same input can be fed to ffmpeg or
 * melt, and differing_frames names the frames where a result departs from the reference.
 */
#include "support/frei0r.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/paths.h"
#include "support/run.h"

namespace hudtest {

Frei0rPlugin::Frei0rPlugin(const std::string &path) {
    // RTLD_NOW resolves every function the library needs at once, so an unresolved one fails here
    // and not in the middle of a test.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        ADD_FAILURE() << "cannot open the plug-in " << path << ": " << ::dlerror();
        return;
    }
    // The pointer type is taken from the member passed in, so each entry point keeps the signature
    // frei0r.h declares. A missing name is recorded as a failure and leaves that pointer null.
    const auto find = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle_, name));
        if (!fn) ADD_FAILURE() << path << " has no " << name;
    };
    find(init, "f0r_init");
    find(deinit, "f0r_deinit");
    find(get_plugin_info, "f0r_get_plugin_info");
    find(get_param_info, "f0r_get_param_info");
    find(construct, "f0r_construct");
    find(destruct, "f0r_destruct");
    find(set_param_value, "f0r_set_param_value");
    find(get_param_value, "f0r_get_param_value");
    find(update, "f0r_update");
    // frei0r requires f0r_init before any instance is constructed.
    if (init) init();
}

Frei0rPlugin::~Frei0rPlugin() {
    if (!handle_) return;
    // This has to come before dlclose, which may unmap the code it calls.
    if (deinit) deinit();
    ::dlclose(handle_);
}

// Frames are four bytes a pixel: 320 by 240 makes 307200 bytes.
Frei0rInstance::Frei0rInstance(const Frei0rPlugin &plugin, int width, int height)
    : plugin_(plugin),
      instance_(plugin.construct(static_cast<unsigned>(width), static_cast<unsigned>(height))),
      frame_bytes_(static_cast<std::size_t>(width) * height * 4) {}

Frei0rInstance::~Frei0rInstance() {
    if (instance_) plugin_.destruct(instance_);
}

void Frei0rInstance::set(int index, const std::string &text) {
    std::string copy = text;     // the plug-in must take its own copy
    f0r_param_string value = copy.data();
    plugin_.set_param_value(instance_, &value, index);
    // Overwrites the characters after the call, so that a plug-in which kept the pointer would not
    // go on seeing the right text.
    copy.assign(copy.size(), '#');
}

// frei0r passes bool parameters as doubles too, so one overload serves both.
void Frei0rInstance::set(int index, double value) { plugin_.set_param_value(instance_, &value, index); }

double Frei0rInstance::get_double(int index) {
    // A start value outside frei0r's 0 to 1 range shows up when the plug-in writes nothing.
    double value = -12345;
    plugin_.get_param_value(instance_, &value, index);
    return value;
}

std::string Frei0rInstance::get_text(int index) {
    f0r_param_string value = nullptr;
    plugin_.get_param_value(instance_, &value, index);
    return value ? std::string(value) : std::string("(null)");
}

// The output starts filled with 0xdeadbeef, so pixels the plug-in leaves unwritten do not pass for
// a blank picture. Input shorter than a frame is padded with zeros, and longer input is cut.
std::string Frei0rInstance::update(double time, const std::string &rgba) {
    // 16-byte aligned frames, as the editors hand them.
    std::vector<uint32_t> in(frame_bytes_ / 4 + 1), out(frame_bytes_ / 4 + 1, 0xdeadbeef);
    std::memcpy(in.data(), rgba.data(), std::min(rgba.size(), frame_bytes_));
    plugin_.update(instance_, time, in.data(), out.data());
    return std::string(reinterpret_cast<const char *>(out.data()), frame_bytes_);
}

std::string Frei0rInstance::update_in_place(double time, const std::string &rgba) {
    std::vector<uint32_t> frame(frame_bytes_ / 4 + 1);
    std::memcpy(frame.data(), rgba.data(), std::min(rgba.size(), frame_bytes_));
    plugin_.update(instance_, time, frame.data(), frame.data());
    return std::string(reinterpret_cast<const char *>(frame.data()), frame_bytes_);
}

std::vector<std::string> frei0r_peer_env() {
    std::vector<std::string> env{"FREI0R_PATH=" + frei0r_folder()};
    const std::string preload = HUD_SANITIZER_PRELOAD;
    if (!preload.empty()) env.insert(env.end(), {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=detect_leaks=0"});
    return env;
}

std::vector<std::string> time_limited(std::vector<std::string> argv, int seconds) {
    argv.insert(argv.begin(), {"timeout", "-k", "5", std::to_string(seconds)});
    return argv;
}

RunResult run_melt(const std::vector<std::string> &argv, const std::string &output, const std::string &folder,
                   const std::vector<std::string> &env) {
    RunResult result;
    for (int run = 0; run < 3; ++run) {
        std::error_code ignored;
        // Without this, a file from an earlier run could pass for this run's output. The error
        // code keeps a failed removal from throwing.
        std::filesystem::remove(output, ignored);
        result = run_program(argv, folder, "", env);
        std::error_code missing;
        const auto bytes = std::filesystem::file_size(output, missing);
        // Only exit status 0 with a missing or empty output leads to another run. `missing` is
        // tested first because file_size returns a huge value on error.
        if (result.status != 0 || (!missing && bytes > 0)) return result;
    }
    return result;
}

void hold_throttle_low(nlohmann::json &scene) {
    for (auto &item : scene["items"])
        if (item["name"] == "Throttle") item["scale"] = {0.1, 1, 1};
}

// Frames are counted from the scene's first: when `first` is 100, frame 102 starts two frames into
// the file.
std::string Footage::input_frame(int frame) const {
    return TempDir::read(input).substr((frame - first) * frame_bytes(), frame_bytes());
}

std::string Footage::reference_frame(int frame) const {
    return reference.substr((frame - first) * frame_bytes(), frame_bytes());
}

namespace {

// "24000/1001" gives about 23.976, and "30" is taken as it is.
double rate_value(const std::string &rate) {
    const auto slash = rate.find('/');
    if (slash == std::string::npos) return std::stod(rate);
    return std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
}

// Frames whose every channel moves from frame to frame and across the
// picture; alpha from 64 up, so that "alpha kept" shows, or 255.
std::string pattern_frames(int width, int height, int count, bool opaque) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(width) * height * 4 * count);
    for (int n = 0; n < count; ++n)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bytes.push_back(static_cast<char>((x * 3 + n * 7) & 0xff));
                bytes.push_back(static_cast<char>((y * 5 + n * 11) & 0xff));
                bytes.push_back(static_cast<char>((x + y + n * 13) & 0xff));
                // Alpha runs from 64 to 255: x 5, y 3, n 2 gives 64 + (6 + 2) % 192 = 72.
                bytes.push_back(static_cast<char>(opaque ? 255 : 64 + ((x ^ y) + n) % 192));
            }
    return bytes;
}

}  // namespace

std::unique_ptr<Footage> make_footage(const FootageOptions &o) {
    auto f = std::make_unique<Footage>();
    f->width = o.width;
    f->height = o.height;
    f->first = o.first;
    f->count = o.count;
    f->rate = o.rate;
    f->fps = rate_value(o.rate);
    nlohmann::json scene = nlohmann::json::parse(TempDir::read(source_dir() + "/examples/demo.json"));
    scene["fps"] = f->fps;
    // The last frame is inclusive: 48 frames from 0 are written as [0, 47].
    scene["frames"] = {o.first, o.first + o.count - 1};
    scene["size"] = {o.width, o.height};
    scene.erase("background");
    // The edit runs last and can override the values set above, but the Footage keeps the size,
    // count and rate from the options. An edit that changes those would no longer match it.
    if (o.edit_scene) o.edit_scene(scene);
    f->scene = f->dir.write("scene.json", scene.dump(2));
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    RunResult ref;
    if (o.hud_only) {
        ref = run_hud({"render", f->scene, "--hud-only", "--jobs", "1", "-o", "-"});
        // A constant fill is enough here, as the HUD-only reference does not depend on the input.
        f->input = f->dir.write("input.rgba", std::string(f->frame_bytes() * o.count, '\x55'));
    } else {
        f->input = f->dir.write("input.rgba", pattern_frames(o.width, o.height, o.count, o.opaque));
        ref = run_hud({"render", f->scene, "--background", "-", "--size", size, "--jobs", "1", "-o", "-"}, "",
                      f->input);
    }
    EXPECT_EQ(ref.status, 0) << ref.err;
    // The per-frame slices rely on this size: 48 frames of 320 by 240 are 14745600 bytes.
    EXPECT_EQ(ref.out.size(), f->frame_bytes() * o.count);
    f->reference = ref.out;
    return f;
}

bool make_lossless_clip(const Footage &footage, const std::string &clip) {
    const std::string size = std::to_string(footage.width) + "x" + std::to_string(footage.height);
    // The rate goes in as its original text, so 24000/1001 reaches ffmpeg unrounded.
    const auto made = run_program(time_limited({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                                size, "-r", footage.rate, "-i", footage.input, "-c:v", "ffv1",
                                                "-pix_fmt", "bgra", clip}));
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0;
}

std::vector<int> differing_frames(const std::string &bytes, const std::string &expected, std::size_t frame_bytes) {
    std::vector<int> differ;
    // Taking the longer of the two makes missing and extra frames count as different: 46 matching
    // frames against 48 expected give 46 and 47.
    const std::size_t frames = std::max(bytes.size(), expected.size()) / frame_bytes;
    for (std::size_t n = 0; n < frames; ++n) {
        const std::size_t at = n * frame_bytes;
        // The bounds are checked first because compare throws when the offset lies past the end of
        // a string.
        if (at >= bytes.size() || at >= expected.size() ||
            bytes.compare(at, frame_bytes, expected, at, frame_bytes) != 0)
            differ.push_back(static_cast<int>(n));
    }
    return differ;
}

}  // namespace hudtest
