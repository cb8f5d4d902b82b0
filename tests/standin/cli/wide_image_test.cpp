// hud render over background images of more than 8 bits, made by oiiotool:
// 16-bit PNG and TIFF, half and float OpenEXR, a multi-part EXR with a depth
// channel. Every pixel the HUD leaves alone (the --hud-only layer of the
// same frame says which) comes back with the input's samples bit for bit,
// the HUD's pixels are the 8-bit render's (-o -) in the file's depth and
// colour space, the 8-bit frames are the file's values in sRGB, and the
// other parts, channels and attributes are kept. Written into another
// format of more than 8 bits, the background's values as that format holds
// them; into one of 8 bits, a warning. Bad colour spaces end with status 2
// and nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <OpenImageIO/color.h>
#include <OpenImageIO/imageio.h>

#include "support/paths.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

namespace OIIO = OIIO_NAMESPACE;
using hudtest::RunResult;
using hudtest::TempDir;

constexpr int W = 320, H = 240;

RunResult hud(const std::vector<std::string> &args, const std::string &folder,
              const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv{"timeout", "-k", "5", "120", hudtest::hud_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return hudtest::run_program(argv, folder, "", env);
}

bool have_oiiotool() { return hudtest::run_shell("command -v oiiotool >/dev/null") == 0; }

// oiiotool in `folder` under a time limit.
void oiiotool(const std::string &folder, const std::string &args) {
    std::string err;
    ASSERT_EQ(hudtest::run_shell("cd '" + folder + "' && timeout -k 5 60 oiiotool " + args, &err), 0)
        << args << "\n" << err;
}

// Every part of an image file, each channel in its own type.
struct Part {
    OIIO::ImageSpec spec;
    std::vector<unsigned char> samples;
    std::vector<std::size_t> offsets;
    std::size_t pixel_bytes = 0;

    const unsigned char *at(int x, int y, int c) const {
        return samples.data() + (static_cast<std::size_t>(y) * spec.width + x) * pixel_bytes + offsets[c];
    }
    float value(int x, int y, int c) const {
        float f = 0;
        OIIO::convert_pixel_values(spec.channelformat(c), at(x, y, c), OIIO::TypeFloat, &f, 1);
        return f;
    }
    int channel(const std::string &name) const {
        for (int c = 0; c < spec.nchannels; ++c)
            if (spec.channel_name(c) == name) return c;
        return -1;
    }
};

// Colours as stored, never multiplied by alpha on the way in (as hud reads).
OIIO::ImageSpec straight_alpha() {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    return config;
}

std::vector<Part> read_parts(const std::string &path) {
    std::vector<Part> parts;
    const OIIO::ImageSpec config = straight_alpha();
    auto in = OIIO::ImageInput::open(path, &config);
    EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
    if (!in) return parts;
    for (int s = 0; in->seek_subimage(s, 0); ++s) {
        Part p;
        p.spec = in->spec();
        for (int c = 0; c < p.spec.nchannels; ++c) {
            p.offsets.push_back(p.pixel_bytes);
            p.pixel_bytes += p.spec.channelformat(c).size();
        }
        p.samples.resize(p.pixel_bytes * p.spec.width * p.spec.height);
        EXPECT_TRUE(in->read_image(s, 0, 0, p.spec.nchannels, OIIO::TypeUnknown, p.samples.data())) << in->geterror();
        // Every level the file says it has is there.
        for (int level = 1; in->seek_subimage(s, level); ++level) {
            std::vector<float> pixels(static_cast<std::size_t>(in->spec().width) * in->spec().height * p.spec.nchannels);
            EXPECT_TRUE(in->read_image(s, level, 0, p.spec.nchannels, OIIO::TypeFloat, pixels.data()))
                << path << " part " << s << " level " << level << ": " << in->geterror();
        }
        parts.push_back(std::move(p));
    }
    return parts;
}

// The parts of the --hud-only layer of frame `frame` at `size` (such as
// "64x48"), rendered in `dir` as hud.NNNN.png.
void read_hud_layer(const TempDir &dir, const std::string &size, int frame, std::vector<Part> &parts) {
    const RunResult layer = hud({"render", "--hud-only", "--size", size, "--frames", std::to_string(frame), "-o",
                                 "hud.%04d.png", "-q"},
                                dir.path().string());
    ASSERT_EQ(layer.status, 0) << layer.err;
    char name[32];
    std::snprintf(name, sizeof name, "hud.%04d.png", frame);
    parts = read_parts(dir.file(name));
}

// A part's attributes by name, as text.
std::map<std::string, std::string> attributes(const OIIO::ImageSpec &spec) {
    std::map<std::string, std::string> a;
    for (const OIIO::ParamValue &p : spec.extra_attribs) a[p.name().string()] = p.get_string();
    return a;
}

// One kind of background: how oiiotool makes it, and how hud renders it.
struct WideCase {
    std::string name;
    std::string extension;
    std::vector<std::string> make;          // oiiotool's runs, the last one's output (-o) the input
    std::vector<std::string> render;        // hud render's further options
    std::string space = "linear";           // the colour space of a floating-point file's values
    bool user_configuration = false;        // OCIO set to the tests' configuration
    std::string compression;                // the output's compression; empty: the input's
};

// Colours that the module must see in sRGB and that must come back as they
// were: a dark linear value, highlights above 1, a tiny one.
const std::string kFill = "--pattern fill:topleft=0.01696,0.2,0.3,1:topright=1.82,0.5,0.1,1:"
                          "bottomleft=0,0.0004,1,1:bottomright=0.001,3,0.7,1 320x240 4";
const std::string kFillRgb = "--pattern fill:topleft=0.01696,0.2,0.3:topright=1.82,0.5,0.1:"
                             "bottomleft=0,0.0004,1:bottomright=0.001,3,0.7 320x240 3";

std::string configuration_file() { return hudtest::data_dir() + "/colour/scene_and_srgb.ocio"; }

WideCase wide_case(std::string name, std::string extension, std::vector<std::string> make,
                   std::vector<std::string> render = {}, std::string space = "linear", bool user_configuration = false,
                   std::string compression = "") {
    return {std::move(name), std::move(extension), std::move(make), std::move(render),
            std::move(space), user_configuration, std::move(compression)};
}

std::ostream &operator<<(std::ostream &o, const WideCase &c) { return o << c.name; }

class WideImages : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideImages, KeepEveryPixelTheHudLeavesAloneAndStampTheHudInTheFilesOwnTerms) {
    if (!have_oiiotool()) GTEST_SKIP() << "oiiotool is not installed (scripts/setup.sh installs it)";
    const WideCase &c = GetParam();
    TempDir dir;
    const std::string D = dir.path().string();
    // The last run writes the input: with -o, or with the -otex it ends with.
    for (std::size_t k = 0; k < c.make.size(); ++k) {
        const bool last = k + 1 == c.make.size();
        const bool texture = c.make[k].size() >= 5 && c.make[k].compare(c.make[k].size() - 5, 5, "-otex") == 0;
        oiiotool(D, c.make[k] + (last ? (texture ? " " : " -o ") + std::string("in.0002.") + c.extension : ""));
    }
    std::filesystem::copy_file(dir.file("in.0002." + c.extension), dir.file("in.0003." + c.extension));
    const std::vector<std::string> env =
        c.user_configuration ? std::vector<std::string>{"OCIO=" + configuration_file()} : std::vector<std::string>{};

    std::vector<std::string> args{"render", "--background", "in.%04d." + c.extension, "--size", "320x240", "-q"};
    args.insert(args.end(), c.render.begin(), c.render.end());
    std::vector<std::string> wide = args;
    wide.insert(wide.end(), {"--frames", "2-3", "-o", "out.%04d." + c.extension});
    const RunResult rendered = hud(wide, D, env);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    std::vector<std::string> eight = args;
    eight.insert(eight.end(), {"--frames", "3", "-o", "-"});
    const RunResult raw = hud(eight, D, env);
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(raw.out.size(), static_cast<std::size_t>(W) * H * 4);
    std::vector<Part> hud_layer;
    ASSERT_NO_FATAL_FAILURE(read_hud_layer(dir, "320x240", 3, hud_layer));
    const std::vector<Part> in = read_parts(dir.file("in.0003." + c.extension));
    const std::vector<Part> out = read_parts(dir.file("out.0003." + c.extension));
    ASSERT_EQ(hud_layer.size(), 1u);
    ASSERT_FALSE(in.empty());
    ASSERT_EQ(out.size(), in.size());

    const Part &first = in[0], &stamped = out[0];
    ASSERT_EQ(stamped.spec.format, first.spec.format);
    ASSERT_EQ(stamped.spec.channelnames, first.spec.channelnames);
    ASSERT_EQ(stamped.spec.channelformats, first.spec.channelformats);
    const bool floating = first.spec.format.is_floating_point();
    const int rgb[3] = {first.channel("R"), first.channel("G"), first.channel("B")};
    const int alpha = first.spec.alpha_channel;

    // The conversions the module's values go through, both ways.
    OIIO::ColorConfig config(c.user_configuration ? configuration_file() : "");
    const auto to_display = floating ? config.createColorProcessor(c.space, "sRGB") : nullptr;
    const auto from_display = floating ? config.createColorProcessor("sRGB", c.space) : nullptr;
    ASSERT_TRUE(!floating || (to_display && from_display));
    const auto display_byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };

    long hud_pixels = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const auto *seen = reinterpret_cast<const uint8_t *>(raw.out.data()) + (static_cast<std::size_t>(y) * W + x) * 4;
            const bool drawn = *hud_layer[0].at(x, y, 3) != 0;
            if (!drawn) {
                // Left alone: the input's samples, bit for bit.
                ASSERT_EQ(std::memcmp(stamped.at(x, y, 0), first.at(x, y, 0), first.pixel_bytes), 0)
                    << "pixel " << x << "," << y;
                // And the module saw the file's values in sRGB bytes.
                float colour[3];
                for (int k = 0; k < 3; ++k) colour[k] = first.value(x, y, rgb[k]);
                if (to_display) to_display->apply(colour);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(seen[k], display_byte(colour[k])) << "pixel " << x << "," << y << " channel " << k;
                continue;
            }
            ++hud_pixels;
            // The HUD's pixels: the 8-bit render's colour in the file's terms.
            float colour[3] = {seen[0] / 255.0f, seen[1] / 255.0f, seen[2] / 255.0f};
            if (from_display) from_display->apply(colour);
            for (int k = 0; k < 3; ++k) {
                const float got = stamped.value(x, y, rgb[k]);
                if (floating) {
                    ASSERT_NEAR(got, colour[k], 1e-3 * std::max(1.0f, std::fabs(colour[k])))
                        << "pixel " << x << "," << y << " channel " << k;
                } else {
                    ASSERT_EQ(std::lround(got * 65535.0f), seen[k] * 257) << "pixel " << x << "," << y;
                }
            }
            if (alpha >= 0) {
                ASSERT_NEAR(stamped.value(x, y, alpha), seen[3] / 255.0f, 1e-3) << "pixel " << x << "," << y;
            }
            // Channels the HUD does not draw (depth) are the input's.
            for (int ch = 0; ch < first.spec.nchannels; ++ch) {
                if (ch == rgb[0] || ch == rgb[1] || ch == rgb[2] || ch == alpha) continue;
                ASSERT_EQ(std::memcmp(stamped.at(x, y, ch), first.at(x, y, ch), first.spec.channelformat(ch).size()), 0);
            }
        }
    }
    EXPECT_GT(hud_pixels, 1000) << "the HUD drew next to nothing: the test shows nothing";

    // The other parts as they were; every part's attributes kept, the
    // compression the input's unless another was asked for.
    for (std::size_t s = 0; s < in.size(); ++s) {
        if (s > 0) {
            EXPECT_EQ(out[s].samples, in[s].samples) << "part " << s;
        }
        std::map<std::string, std::string> expected = attributes(in[s].spec);
        if (!c.compression.empty()) expected["compression"] = c.compression;
        // How MIP levels are rounded: the output has one level.
        expected.erase("openexr:roundingmode");
        std::map<std::string, std::string> got = attributes(out[s].spec);
        for (const auto &[name, value] : expected) EXPECT_EQ(got[name], value) << "part " << s << " attribute " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WideImages,
    ::testing::Values(
        wide_case("png16", "png", {kFill + " -d uint16 -attrib ImageDescription shot12"}),
        wide_case("tiff16", "tif", {kFill + " -d uint16 -attrib ImageDescription shot12 --compression lzw"}),
        // Tagged sRGB (an EXIF directory), which OpenImageIO's TIFF writer
        // cannot encode into a buffer in memory.
        wide_case("tiff16_srgb", "tif", {kFillRgb + " -d uint16 --iscolorspace sRGB --compression none"}),
        wide_case("exr_half", "exr", {kFillRgb + " -d half -attrib renderer testrender --compression piz"}),
        wide_case("exr_float_workers", "exr", {kFill + " -d float --compression zips"}, {"--jobs", "2"}),
        // A render's parts: beauty with depth beside it (float), normals in a
        // second part (half).
        wide_case("exr_parts", "exr",
                 {kFillRgb + " --pattern fill:top=5:bottom=0.001 320x240 1 --chnames Z --chappend -d float -o beauty.exr",
                  "--pattern checker 320x240 3 --chnames N.x,N.y,N.z -d half -o normals.exr",
                  "beauty.exr normals.exr --siappend"}),
        // Tiled and MIP-mapped: written as its first level, tiled as it was.
        wide_case("exr_tiled_mipmap", "exr", {kFillRgb + " -d half --tile 64 64 -otex"}),
        wide_case("exr_compression_asked", "exr", {kFillRgb + " -d half"}, {"--compression", "piz"}, "linear", false,
                  "piz"),
        wide_case("exr_user_configuration", "exr", {kFillRgb + " -d half"}, {"--colorspace", "scene"}, "scene", true)),
    [](const ::testing::TestParamInfo<WideCase> &info) { return info.param.name; });

// Colour spaces that cannot be used, and a compression the output's format
// does not have, end the render before any frame, named with what to do;
// nothing is written.
TEST(WideImageFaults, UnusableColourSpacesAreRefusedNamingThem) {
    if (!have_oiiotool()) GTEST_SKIP() << "oiiotool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    oiiotool(D, kFillRgb + " -d half -o in.0000.exr");
    struct Fault {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::vector<std::string> said;
    };
    const std::vector<Fault> faults = {
        {{"--background", "in.%04d.exr", "--colorspace", "ACEScg"}, {}, {"--colorspace", "\"ACEScg\"", "sRGB"}},
        {{"--background", "in.%04d.exr", "--colorspace", "ACEScg"},
         {"OCIO=" + configuration_file()},
         {"\"ACEScg\"", configuration_file(), "scene"}},
        {{"--background", "in.%04d.exr"}, {"OCIO=" + D + "/missing.ocio"}, {"OCIO", D + "/missing.ocio"}},
        {{"--background", "sky", "--colorspace", "linear"}, {}, {"--colorspace", "background images"}},
        {{"--background", "in.%04d.exr", "--compression", "zipp"}, {}, {"--compression zipp", "piz"}},
    };
    for (const Fault &f : faults) {
        std::vector<std::string> args{"render", "--size", "320x240", "--frames", "0", "-o", "out.%04d.exr"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        const RunResult r = hud(args, D, f.env);
        EXPECT_EQ(r.status, 2) << r.err;
        for (const std::string &part : f.said) EXPECT_NE(r.err.find(part), std::string::npos) << part << " in: " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.0000.exr"))) << r.err;
    }
}

// Across formats: a background of more than 8 bits into an output of another
// format that holds more than 8 bits. The pixels the HUD leaves alone are the
// background's values in the output's depth and colour space (bit for bit
// between 16-bit PNG and TIFF and from floats into float TIFF; through the
// colour conversion between scene-linear EXR and sRGB PNG and TIFF, so that
// a 16-bit value comes back to itself); the HUD's pixels are those of the
// same render into the background's own format, shown in sRGB; the
// description is kept.
struct CrossCase {
    std::string in_extension;
    std::string in_type;                    // oiiotool's -d
    std::string out_extension;
    OIIO::TypeDesc out_type;                // the output's samples
    bool user_configuration = false;        // OCIO set to the tests' configuration, its "scene" the linear space
};

std::ostream &operator<<(std::ostream &o, const CrossCase &c) {
    return o << c.in_type << "_" << c.in_extension << "_to_" << c.out_extension
             << (c.user_configuration ? "_user_configuration" : "");
}

class CrossFormatImages : public ::testing::TestWithParam<CrossCase> {};

constexpr int SW = 64, SH = 48;
const std::string kSmallFill = "--pattern fill:topleft=0.01696,0.2,0.3,1:topright=1.82,0.5,0.1,0.5:"
                               "bottomleft=0,0.0004,1,1:bottomright=0.001,3,0.7,0.25 64x48 4";

// The RGBA of a file (its first part) as floats, and its spec.
struct Pixels {
    OIIO::ImageSpec spec;
    std::vector<float> rgba;
    const float *at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * spec.width + x) * 4]; }
};

Pixels read_rgba(const std::string &path) {
    Pixels p;
    const OIIO::ImageSpec config = straight_alpha();
    auto in = OIIO::ImageInput::open(path, &config);
    EXPECT_TRUE(in) << path << ": " << OIIO::geterror();
    if (!in) return p;
    p.spec = in->spec();
    p.rgba.resize(static_cast<std::size_t>(p.spec.width) * p.spec.height * 4);
    EXPECT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeFloat, p.rgba.data())) << in->geterror();
    return p;
}

TEST_P(CrossFormatImages, KeepTheBackgroundsValuesAsTheOutputHoldsThemAndStampTheSameHud) {
    if (!have_oiiotool()) GTEST_SKIP() << "oiiotool is not installed (scripts/setup.sh installs it)";
    const CrossCase &c = GetParam();
    TempDir dir;
    const std::string D = dir.path().string();
    // A 16-bit TIFF tagged sRGB (an EXIF colour space), as cameras and editors write them.
    const bool tagged = c.in_extension == "tif" && c.in_type == "uint16";
    oiiotool(D, kSmallFill + " -d " + c.in_type + (tagged ? " --iscolorspace sRGB" : "") +
                    " -attrib ImageDescription shot12 -o in.0002." + c.in_extension);
    std::vector<std::string> base{"render", "--background", "in.%04d." + c.in_extension, "--size", "64x48",
                                  "--frames", "2"};
    const std::string linear = c.user_configuration ? "scene" : "linear";
    std::vector<std::string> env;
    if (c.user_configuration) {
        env.push_back("OCIO=" + configuration_file());
        if (c.in_type == "half" || c.in_type == "float") base.insert(base.end(), {"--colorspace", linear});
    }
    const auto render = [&](const std::string &output) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"-o", output});
        const RunResult r = hud(args, D, env);
        EXPECT_EQ(r.status, 0) << r.err;
        // Nothing is narrowed, so nothing is said of it.
        EXPECT_EQ(r.err.find("8 bits"), std::string::npos) << r.err;
    };
    render("out.%04d." + c.out_extension);
    render("same.%04d." + c.in_extension);
    std::vector<Part> hud_layer;
    ASSERT_NO_FATAL_FAILURE(read_hud_layer(dir, "64x48", 2, hud_layer));
    const std::vector<Part> in_parts = read_parts(dir.file("in.0002." + c.in_extension));
    const std::vector<Part> out_parts = read_parts(dir.file("out.0002." + c.out_extension));
    ASSERT_EQ(hud_layer.size(), 1u);
    ASSERT_EQ(in_parts.size(), 1u);
    ASSERT_EQ(out_parts.size(), 1u);
    const Part &in = in_parts[0], &out = out_parts[0];
    const Pixels same = read_rgba(dir.file("same.0002." + c.in_extension));
    ASSERT_EQ(out.spec.format, c.out_type);
    ASSERT_EQ(out.spec.nchannels, 4);
    EXPECT_EQ(out.spec.get_string_attribute("ImageDescription"), "shot12");
    // A tag that says the values are sRGB does not follow them into linear.
    if (tagged && c.out_type.is_floating_point()) {
        EXPECT_EQ(out.spec.find_attribute("Exif:ColorSpace"), nullptr);
    }

    const bool in_floating = in.spec.format.is_floating_point(), out_floating = c.out_type.is_floating_point();
    OIIO::ColorConfig config(c.user_configuration ? configuration_file() : "");
    // Scene-linear floats are shown in sRGB; the output's values back in the
    // background's terms.
    const auto to_display = config.createColorProcessor(linear, "sRGB");
    const auto from_display = config.createColorProcessor("sRGB", linear);
    ASSERT_TRUE(to_display && from_display);
    const auto shown = [&](const float *rgba, bool floating, float display[4]) {
        std::copy(rgba, rgba + 4, display);
        if (floating) to_display->apply(display);
    };
    const auto display_byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };

    long hud_pixels = 0;
    for (int y = 0; y < SH; ++y) {
        for (int x = 0; x < SW; ++x) {
            const std::string where = "pixel " + std::to_string(x) + "," + std::to_string(y);
            float got[4];
            for (int k = 0; k < 4; ++k) got[k] = out.value(x, y, k);
            if (*hud_layer[0].at(x, y, 3) != 0) {
                // The HUD's pixel: the same 8-bit colour as over the
                // background in its own format, in the output's terms.
                ++hud_pixels;
                float a[4], b[4];
                shown(got, out_floating, a);
                shown(same.at(x, y), in_floating, b);
                for (int k = 0; k < 4; ++k) ASSERT_EQ(display_byte(a[k]), display_byte(b[k])) << where << " channel " << k;
                if (!out_floating) {
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(std::lround(got[k] * 65535.0f), display_byte(b[k]) * 257) << where << " channel " << k;
                }
                continue;
            }
            // Left alone: the background's values as the output holds them.
            if (in_floating == out_floating && in.spec.format == c.out_type) {
                ASSERT_EQ(std::memcmp(out.at(x, y, 0), in.at(x, y, 0), in.pixel_bytes), 0) << where;
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                const float was = in.value(x, y, k);
                if (in_floating == out_floating) {
                    ASSERT_EQ(got[k], was) << where << " channel " << k;     // half into float
                } else if (k == 3) {
                    ASSERT_NEAR(got[k], was, out_floating ? 1e-7 : 0.5 / 65535) << where << " alpha";
                }
            }
            if (in_floating == out_floating) continue;
            float colour[3] = {in.value(x, y, 0), in.value(x, y, 1), in.value(x, y, 2)};
            if (out_floating) {
                // 16 bits of sRGB into linear floats, which come back to
                // each 16-bit value within a step (the colour transforms'
                // own precision; half floats would be some ten steps off).
                float back[3] = {got[0], got[1], got[2]};
                to_display->apply(back);
                from_display->apply(colour);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_NEAR(got[k], colour[k], 1e-5 * std::max(1.0f, colour[k])) << where << " channel " << k;
                    ASSERT_LE(std::abs(std::lround(back[k] * 65535.0f) - std::lround(in.value(x, y, k) * 65535.0f)), 1)
                        << where << " channel " << k;
                }
            } else {
                // Linear floats into 16 bits of sRGB, clipped to what it holds.
                to_display->apply(colour);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(got[k] * 65535.0f, std::clamp(colour[k], 0.0f, 1.0f) * 65535.0f, 0.5f)
                        << where << " channel " << k;
            }
        }
    }
    EXPECT_GT(hud_pixels, 100) << "the HUD drew next to nothing: the test shows nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CrossFormatImages,
    ::testing::Values(CrossCase{"png", "uint16", "tif", OIIO::TypeUInt16},
                      CrossCase{"tif", "uint16", "png", OIIO::TypeUInt16},
                      CrossCase{"png", "uint16", "exr", OIIO::TypeFloat},
                      CrossCase{"tif", "uint16", "exr", OIIO::TypeFloat},
                      CrossCase{"exr", "half", "tif", OIIO::TypeFloat},
                      CrossCase{"exr", "float", "tif", OIIO::TypeFloat},
                      CrossCase{"exr", "half", "png", OIIO::TypeUInt16},
                      CrossCase{"exr", "float", "png", OIIO::TypeUInt16},
                      CrossCase{"tif", "float", "exr", OIIO::TypeFloat},
                      CrossCase{"png", "uint16", "exr", OIIO::TypeFloat, true},
                      CrossCase{"exr", "half", "png", OIIO::TypeUInt16, true}),
    [](const ::testing::TestParamInfo<CrossCase> &info) {
        std::ostringstream name;
        name << info.param;
        return name.str();
    });

// A background of more than 8 bits into a format of 8 bits (JPEG, BMP):
// written through 8 bits, and the render says so in one line, whatever the
// number of frames and workers, naming the depth, the format and what to
// write instead; hud farm says it too. An 8-bit background, or a wide one
// kept, says nothing.
TEST(CrossFormatWarning, OneLineSaysWhenABackgroundGoesThrough8Bits) {
    if (!have_oiiotool()) GTEST_SKIP() << "oiiotool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const std::string D = dir.path().string();
    for (const std::string frame : {"0002", "0003", "0004"}) {
        oiiotool(D, kSmallFill + " -d half -o in." + frame + ".exr");
        oiiotool(D, kSmallFill + " -d uint16 -o in." + frame + ".png");
        oiiotool(D, kSmallFill + " -d uint8 -o eight." + frame + ".png");
    }
    struct Said {
        std::string background, output;
        std::vector<std::string> words;     // empty: no warning
    };
    const std::vector<Said> cases = {
        {"in.%04d.exr", "out.%04d.jpg", {"in.0002.exr", "half-float", "JPEG", ".exr or .tif"}},
        {"in.%04d.png", "out.%04d.bmp", {"in.0002.png", "16-bit", "BMP", ".png, .tif or .exr"}},
        {"in.%04d.exr", "out.%04d.png", {}},
        {"eight.%04d.png", "out.%04d.jpg", {}},
    };
    for (const Said &c : cases) {
        const RunResult r = hud(
            {"render", "--background", c.background, "--size", "64x48", "--frames", "2-4", "--jobs", "2", "-o", c.output},
            D);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t first = r.err.find("through 8 bits");
        if (c.words.empty()) {
            EXPECT_EQ(first, std::string::npos) << c.background << " -> " << c.output << ": " << r.err;
            continue;
        }
        ASSERT_NE(first, std::string::npos) << c.background << " -> " << c.output << ": " << r.err;
        EXPECT_EQ(r.err.find("through 8 bits", first + 1), std::string::npos) << "said more than once: " << r.err;
        for (const std::string &word : c.words) EXPECT_NE(r.err.find(word), std::string::npos) << word << " in: " << r.err;
        // --quiet leaves it out, as every warning.
        const RunResult quiet =
            hud({"render", "--background", c.background, "--size", "64x48", "--frames", "2", "-q", "-o", c.output}, D);
        ASSERT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "");
    }
    // hud farm says it when it plans, where the user sees it.
    const RunResult farm = hud({"farm", "--background", "in.%04d.exr", "--size", "64x48", "--frames", "2-4", "-o",
                                "out.%04d.jpg", "--engine", "print"},
                               D);
    ASSERT_EQ(farm.status, 0) << farm.err;
    EXPECT_NE(farm.err.find("hud farm: warning: background image " + D + "/in.0002.exr holds half-float samples"),
              std::string::npos)
        << farm.err;
}

}  // namespace
