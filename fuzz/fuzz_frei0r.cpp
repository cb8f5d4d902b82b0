// The frei0r plug-in through its entry points, as an editor drives it: an
// instance made for a frame size from the input (0 and odd sizes included),
// then a sequence of parameter changes and frames. The "scene" parameter is
// a string from the input, or the path or a file URL (escaped in places the
// input picks) of one of the small scene files written at start-up; the
// doubles are any double, infinities and NaN included. Nothing may crash or
// touch memory outside the frames; a value set must read back the same.
//
// The plug-in's code is linked in; it finds the module relative to this
// program (build-fuzz/fuzz/ sees build-fuzz/bin/ovra_hud.p as ../bin). One
// instance made at start-up lives for the whole run, so the module stays open
// between inputs as it does in an editor with several instances.
extern "C" {
#include <frei0r.h>
}

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_host.h"

namespace {

// Scene files: two that stamp (different rates and ranges), one that the
// module refuses nothing of but has no filters, one that is not JSON.
const char *const kSceneTexts[] = {
    R"({"fps": 30, "frames": [0, 9], "items": [
         {"name": "Jet", "type": "object", "position": [[0, [0, 100, 0]], [9, [0, 105, 90]]],
          "rotation": [[0, [0, 0, -10]], [9, [0, 0, 25]]]},
         {"name": "Cockpit", "type": "camera", "parent": "Jet", "position": [0, 1.2, 0.5]}],
        "filters": [{"server": "Ovra_HUDBETA"}]})",
    R"({"fps": 23.976, "frames": [-5, 40], "background": {"color": [16, 24, 48, 255]}, "items": [],
        "filters": [{"server": "Ovra_HUDBETA", "settings": "100 0 0 0 0 30 30 1 1 1 1 1 1 4 10 20 20 84 4 10 50 80 80 150 12 3 7 8 4 20 0 4 1 8 92 14 30 0"},
                    {"server": "Ovra_HUDBETA"}]})",
    R"({"fps": 1000, "frames": [100, 100], "items": [], "filters": []})",
    R"({"fps": 30, "frames": [0, 4],, })",
};
constexpr int kScenes = sizeof(kSceneTexts) / sizeof(kSceneTexts[0]);

std::vector<std::string> &scene_paths() {
    static std::vector<std::string> paths;
    return paths;
}

// The plug-in reports each new text once on standard error; a run meets
// millions of new scene paths, so those reports go nowhere. The sanitizers
// and libFuzzer write to the file descriptor and still show.
void quiet_plugin_reports() {
    if (FILE *null = std::fopen("/dev/null", "w")) stderr = null;
}

void write_scenes() {
    char folder[] = "/tmp/fuzz_frei0r.XXXXXX";
    if (!mkdtemp(folder)) hudfuzz::fail("cannot make a folder for the scene files");
    for (int k = 0; k < kScenes; ++k) {
        // Spaces, a percent sign and a non-ASCII letter: what file URLs escape.
        const std::string path = std::string(folder) + "/scene " + std::to_string(k) + " 100%\xc3\xa9.json";
        std::ofstream(path) << kSceneTexts[k];
        scene_paths().push_back(path);
    }
}

// Reads bytes and numbers from the input; past its end every read gives zeros.
struct Reader {
    hudfuzz::Input in;
    std::uint8_t byte() { return in.take<std::uint8_t>(); }
    bool done() const { return in.size() == 0; }

    std::string text(std::size_t most) {
        const std::size_t n = std::min<std::size_t>(byte() % (most + 1), in.size());
        std::string s(reinterpret_cast<const char *>(in.data()), n);
        for (std::size_t i = 0; i < n; ++i) (void)byte();
        return s;
    }

    // A double from the input, or one of the values editors and mistakes give.
    double number() {
        static const double kSpecial[] = {0, 1, -1, 0.001, 1e-300, 1e300, -1e300, 2147483647.0, -2147483648.0,
                                          4294967296.0, std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::denorm_min(), 0.5, 1.0 / 23.976};
        const std::uint8_t pick = byte();
        if (pick < 128) return kSpecial[pick % (sizeof(kSpecial) / sizeof(kSpecial[0]))];
        if (pick < 192) return static_cast<double>(static_cast<std::int8_t>(byte())) / 8.0;
        return in.take<double>();
    }
};

// A file URL of `path` with the bytes the input picks written as %XX (upper
// or lower case), under one of the prefixes the plug-in takes.
std::string file_url(Reader &r, const std::string &path) {
    static const char *const kPrefixes[] = {"file://", "file://localhost", "file:", "FILE://", "file:/"};
    std::string url = kPrefixes[r.byte() % 5];
    const std::uint8_t mask = r.byte();
    const bool lower = mask & 1;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        const bool escape = c == '%' || c >= 0x80 || c == ' ' || ((mask >> (i % 7 + 1)) & 1);
        if (!escape) {
            url.push_back(path[i]);
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, lower ? "%%%02x" : "%%%02X", c);
        url += hex;
    }
    // A broken escape at the end: a lone %, or one hex digit.
    if (mask & 0x80) url += (mask & 0x40) ? "%" : "%4";
    return url;
}

std::string scene_parameter(Reader &r) {
    const std::uint8_t how = r.byte();
    const std::string &path = scene_paths()[(how >> 3) % kScenes];
    switch (how % 6) {
        case 0: return r.text(64);
        case 1: return path;
        case 2: return file_url(r, path);
        case 3: return file_url(r, path) + r.text(8);
        case 4: return path + r.text(4);
        default: return "file://" + r.text(64);
    }
}

// One instance's frames: width x height RGBA pixels on the heap, exactly, so
// that any access beyond them is seen.
struct Frames {
    Frames(unsigned width, unsigned height) : count(static_cast<std::size_t>(width) * height) {
        in.reset(new std::uint32_t[count]);
        out.reset(new std::uint32_t[count]);
        for (std::size_t i = 0; i < count; ++i) in[i] = static_cast<std::uint32_t>(i * 2654435761u);
    }
    std::size_t count;
    std::unique_ptr<std::uint32_t[]> in, out;
};

void check_reads_back(f0r_instance_t inst, int index, double want) {
    double got = 0;
    f0r_get_param_value(inst, &got, index);
    if (!(got == want || (std::isnan(got) && std::isnan(want))))
        hudfuzz::fail("parameter " + std::to_string(index) + " reads back " + std::to_string(got) +
                      " after " + std::to_string(want));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quiet_plugin_reports();
    write_scenes();
    if (!f0r_init()) hudfuzz::fail("f0r_init failed");
    static f0r_instance_t keeper = f0r_construct(8, 8);
    if (!keeper) hudfuzz::fail("no instance for 8x8 frames");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Reader r{hudfuzz::Input(data, size)};
    // Sizes up to 64 x 64, or (construction and parameters only) sizes
    // beyond any frame.
    const std::uint8_t shape = r.byte();
    const bool huge = shape == 0xff;
    const unsigned width = huge ? 0xffffffffu - r.byte() : r.byte() % 65;
    const unsigned height = huge ? 1u + r.byte() : r.byte() % 65;
    f0r_instance_t inst = f0r_construct(width, height);
    if (!inst) hudfuzz::fail("no instance for a frame size");
    std::unique_ptr<Frames> frames = huge ? nullptr : std::make_unique<Frames>(width, height);

    int updates = 0;
    // A seek costs up to a run over the scene's frames and 10,000 past them;
    // a few an input keep each input within the time limit.
    while (!r.done() && updates < 6) {
        switch (r.byte() % 6) {
            case 0: {
                const std::string scene = scene_parameter(r);
                // The editor's string, or none at all.
                char *value = (r.byte() & 0xf) == 0 ? nullptr : const_cast<char *>(scene.c_str());
                f0r_set_param_value(inst, &value, 0);
                char *back = nullptr;
                f0r_get_param_value(inst, &back, 0);
                // A C string: it ends at the first zero byte.
                if (!back || std::string(back) != (value ? std::string(scene.c_str()) : std::string()))
                    hudfuzz::fail("the scene parameter reads back otherwise");
                break;
            }
            case 1: {
                double v = r.number();
                f0r_set_param_value(inst, &v, 1);
                check_reads_back(inst, 1, v);
                break;
            }
            case 2: {
                // "first frame" is text: a number written out, or any bytes.
                std::string text = (r.byte() & 1) ? std::to_string(r.number()) : scene_parameter(r);
                char *value = text.data();
                f0r_set_param_value(inst, &value, 2);
                char *back = nullptr;
                f0r_get_param_value(inst, &back, 2);
                if (!back || std::string(back) != std::string(text.c_str()))
                    hudfuzz::fail("first frame reads back otherwise");
                break;
            }
            case 3: {
                double v = r.number();
                f0r_set_param_value(inst, &v, 3);
                double got = -1;
                f0r_get_param_value(inst, &got, 3);
                if (got != (v >= 0.5 ? 1.0 : 0.0)) hudfuzz::fail("hud only reads back otherwise");
                break;
            }
            case 4: {
                if (!frames) break;
                ++updates;
                const double time = r.number();
                // In place (MLT may hand the same frame) or from one frame to another.
                const bool in_place = r.byte() & 1;
                std::uint32_t *out = in_place ? frames->in.get() : frames->out.get();
                f0r_update(inst, time, frames->in.get(), out);
                break;
            }
            default: {
                // Parameters out of range and absent ones are ignored.
                double v = r.number();
                f0r_set_param_value(inst, &v, 4 + r.byte() % 4);
                f0r_set_param_value(inst, nullptr, r.byte() % 4);
                f0r_get_param_value(inst, nullptr, r.byte() % 4);
                break;
            }
        }
    }
    f0r_destruct(inst);
    return 0;
}
