// The image library (hud_images.so): reading and writing image files
// through OpenImageIO behind the plain C table of hud_images.h (files of
// more than 8 bits kept whole in kept_file.h, their colour in
// display_colour.h). Everything
// but hud_images_entry is hidden, and no exception leaves a call.
#include "standin/frames/images/hud_images.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

#include "standin/frames/images/converted_file.h"
#include "standin/frames/images/display_colour.h"
#include "standin/frames/images/encoded_store.h"
#include "standin/frames/images/kept_file.h"
#include "standin/frames/images/library_failure.h"

namespace {

namespace OIIO = OIIO_NAMESPACE;
namespace Strutil = OIIO::Strutil;

// Copies the message into the caller's buffer, truncated to fit.
void report(char *error, size_t error_size, const std::string &text) {
    if (!error || error_size == 0) return;
    const size_t n = text.size() < error_size - 1 ? text.size() : error_size - 1;
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

using hudimages::Failure;

// Whether every channel of the file holds 8-bit samples.
bool eight_bit(const OIIO::ImageSpec &spec) {
    for (int c = 0; c < spec.nchannels; ++c)
        if (spec.channelformat(c) != OIIO::TypeUInt8) return false;
    return true;
}

// OpenImageIO's name of the format an output file of this name is written
// in; empty when none writes it.
std::string output_format(const char *output) {
    if (!output || !*output) return "";
    auto out = OIIO::ImageOutput::create(output);
    if (!out) {
        (void)OIIO::geterror();
        return "";
    }
    return out->format_name();
}

// Whether a file of `format` is kept whole for an output in `output_format`:
// it holds more than 8 bits a sample, in colour channels, and the output
// is of its own format or of one that holds more than 8 bits too.
bool kept_for(const OIIO::ImageSpec &spec, const std::string &format, const std::string &output_format) {
    return !eight_bit(spec) && spec.nchannels >= 3 && !spec.deep &&
           (output_format == format || hudimages::holds_more_than_8_bits(output_format));
}

// The samples of a file's colour channels, as a user names them.
std::string depth_name(const OIIO::ImageSpec &spec) {
    OIIO::TypeDesc widest = OIIO::TypeUInt8;
    for (int c = 0; c < std::min(spec.nchannels, 4); ++c)
        if (spec.channelformat(c).size() > widest.size() || spec.channelformat(c).is_floating_point())
            widest = spec.channelformat(c);
    if (widest == OIIO::TypeHalf) return "half-float";
    if (widest == OIIO::TypeFloat) return "32-bit float";
    if (widest == OIIO::TypeUInt16 || widest == OIIO::TypeInt16) return "16-bit";
    if (widest == OIIO::TypeUInt32 || widest == OIIO::TypeInt32) return "32-bit";
    return widest.c_str();
}

// What writing a background of more than 8 bits into the output's format
// loses; empty when nothing (the file is of 8 bits, or kept).
std::string narrowing(const std::string &path, const std::string &output) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        (void)OIIO::geterror();
        return "";
    }
    const OIIO::ImageSpec spec = in->spec();
    const std::string format = in->format_name();
    in->close();
    const std::string into = output_format(output.c_str());
    if (eight_bit(spec) || into.empty() || kept_for(spec, format, into)) return "";
    const std::string depth = depth_name(spec);
    const std::string head = "background image " + path + " holds " + depth + " samples; ";
    if (spec.deep || spec.nchannels < 3)
        return head + "its " + (spec.deep ? "deep samples" : "grey channels") + " are written into " + output +
               " through 8 bits (only colour images are written in their own depth)";
    const bool floating = spec.format.is_floating_point();
    return head + Strutil::upper(into) + " files such as " + output +
           " hold 8 bits, so the frames are written through 8 bits; write " +
           (floating ? ".exr or .tif" : ".png, .tif or .exr") + " to keep the background's " + depth + " samples";
}

// 8-bit samples straight into the frame: the first four channels as RGBA,
// fewer as grey, grey and alpha, or RGB.
void read_bytes(OIIO::ImageInput &in, const std::string &path, uint8_t *dst) {
    const OIIO::ImageSpec &spec = in.spec();
    const int w = spec.width, h = spec.height, n = spec.nchannels;
    if (n >= 4) {
        if (!in.read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, dst))
            throw Failure{"image " + path + ": cannot read its pixels: " + in.geterror()};
        return;
    }
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * n);
    if (!in.read_image(0, 0, 0, n, OIIO::TypeDesc::UINT8, pixels.data()))
        throw Failure{"image " + path + ": cannot read its pixels: " + in.geterror()};
    const uint8_t *src = pixels.data();
    const std::size_t count = static_cast<std::size_t>(w) * h;
    for (std::size_t i = 0; i < count; ++i, dst += 4, src += n) {
        if (n == 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        } else {
            dst[0] = dst[1] = dst[2] = src[0];
            dst[3] = n == 2 ? src[1] : 255;
        }
    }
}

void read_into(const char *path_c, const hud_images_read_options *options, hud_images_frame_fn frame, void *context,
               hud_images_kept **kept) {
    const std::string path(path_c);
    const std::string chosen = options && options->colorspace ? options->colorspace : "";
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        std::string why = OIIO::geterror();
        if (!std::filesystem::exists(path)) why = "no such file";
        throw Failure{"image " + path + ": cannot read it: " + why};
    }
    const OIIO::ImageSpec spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.width > 65535 || spec.height > 65535 || spec.nchannels <= 0) {
        throw Failure{"image " + path + ": unsupported size " + std::to_string(spec.width) + "x" +
                      std::to_string(spec.height) + " with " + std::to_string(spec.nchannels) +
                      " channels (up to 65535x65535)"};
    }
    const hudimages::DisplayColour colour = hudimages::display_colour(
        hudimages::file_colour_space(spec, chosen),
        chosen.empty() ? "image " + path + ": its colour space" : "--colorspace");
    const bool bytes = eight_bit(spec);
    const bool keep = kept && options && kept_for(spec, in->format_name(), output_format(options->keep_for));
    // The caller sees the size before anything is decoded (a small file
    // may claim a huge one) and may refuse it.
    uint8_t *dst = frame(context, spec.width, spec.height);
    if (!dst) throw std::bad_alloc();
    if (bytes && !colour.converts()) {
        read_bytes(*in, path, dst);
        in->close();
        return;
    }
    // Other depths and colour spaces are read in their own types and shown
    // in sRGB bytes; a file kept keeps those samples, and its other parts.
    auto whole = std::make_unique<hud_images_kept>();
    whole->format = in->format_name();
    whole->drawn = hudimages::drawn_channels(spec);
    whole->colour = colour;
    whole->parts.push_back(hudimages::read_part(*in, 0, path));
    hudimages::part_to_display(whole->parts[0], whole->drawn, colour, dst);
    if (keep) {
        for (int s = 1; in->seek_subimage(s, 0); ++s) whole->parts.push_back(hudimages::read_part(*in, s, path));
        (void)in->geterror();
        *kept = whole.release();
    }
    in->close();
}

// Formats that store floating-point values, which are scene-linear by
// convention: 8-bit display values go into them through the colour
// configuration, as files of theirs are shown in sRGB when read.
bool stores_linear(const OIIO::ImageOutput &out) {
    const std::string format = out.format_name();
    return format == "openexr" || format == "hdr";
}

void write_from(const std::string &path, const std::string &temp, const uint8_t *rgba, int width, int height) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        throw Failure{"image " + path + ": no image format for this file name (" + OIIO::geterror() +
                      "); use an extension such as .png, .exr, .tif or .jpg"};
    }
    const bool alpha = out->supports("alpha");
    const int n = alpha ? 4 : 3;
    const bool linear = stores_linear(*out);
    OIIO::ImageSpec spec(width, height, n, linear ? (out->format_name() == std::string("openexr") ? OIIO::TypeHalf
                                                                                                 : OIIO::TypeFloat)
                                                  : OIIO::TypeUInt8);
    if (alpha) {
        spec.alpha_channel = 3;
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    hudimages::DisplayColour colour;
    if (linear) {
        colour = hudimages::display_colour(hudimages::file_colour_space(spec, ""), "the colour space of " + path);
        spec.attribute("oiio:ColorSpace", colour.space);
    }
    // The rows go out in bands, so that a format that stores other values
    // than bytes (EXR stores halves) converts a band at a time instead of
    // holding a converted copy of the whole frame, and a format without
    // alpha takes a band's colours without a copy of the whole frame.
    constexpr int kBand = 64;
    const std::size_t row_pixels = static_cast<std::size_t>(width);
    std::vector<uint8_t> rgb;
    std::vector<float> values;
    hudimages::encode_and_store(
        *out, path, temp, [&](const std::string &name) { return out->open(name, spec); },
        [&] {
            for (int y = 0; y < height; y += kBand) {
                const int rows = std::min(kBand, height - y);
                const std::size_t count = row_pixels * static_cast<std::size_t>(rows);
                const uint8_t *band = rgba + static_cast<std::size_t>(y) * row_pixels * 4;
                if (linear) {
                    values.resize(count * n);
                    for (std::size_t i = 0; i < count; ++i)
                        for (int c = 0; c < n; ++c) values[i * n + c] = band[i * 4 + c] / 255.0f;
                    if (colour.converts()) {
                        const OIIO::stride_t fx = n * sizeof(float);
                        colour.from_display->apply(values.data(), width, rows, n, sizeof(float), fx, fx * width);
                    }
                    if (!out->write_scanlines(y, y + rows, 0, OIIO::TypeFloat, values.data())) return false;
                    continue;
                }
                if (!alpha) {
                    rgb.resize(count * 3);
                    for (std::size_t i = 0; i < count; ++i) {
                        rgb[i * 3] = band[i * 4];
                        rgb[i * 3 + 1] = band[i * 4 + 1];
                        rgb[i * 3 + 2] = band[i * 4 + 2];
                    }
                    band = rgb.data();
                }
                if (!out->write_scanlines(y, y + rows, 0, OIIO::TypeDesc::UINT8, band)) return false;
            }
            return true;
        });
}

// Runs one image call and turns whatever it throws into the error text for
// `path` ("read" or "write" says which). Returns 0 when it went through, 1
// when it failed.
template <typename Call>
int guarded(const char *path, const char *verb, char *error, size_t error_size, Call call) {
    try {
        call();
        return 0;
    } catch (const Failure &f) {
        report(error, error_size, f.text);
        return f.colour_space ? 2 : 1;
    } catch (const std::bad_alloc &) {
        report(error, error_size, std::string("image ") + path + ": not enough memory to " + verb + " it");
    } catch (const std::exception &e) {
        report(error, error_size, std::string("image ") + path + ": cannot " + verb + " it: " + e.what());
    } catch (...) {
        report(error, error_size,
               std::string("image ") + path + ": cannot " + verb + " it: unknown failure in OpenImageIO");
    }
    return 1;
}

int read_image(const char *path, const hud_images_read_options *options, hud_images_frame_fn frame, void *context,
               hud_images_kept **kept, char *error, size_t error_size) {
    if (kept) *kept = nullptr;
    return guarded(path, "read", error, error_size, [&] { read_into(path, options, frame, context, kept); });
}

int write_kept(hud_images_kept *kept, const char *path, const char *temp, const unsigned char *seen,
               const unsigned char *out, const char *compression, char *error, size_t error_size) {
    const int failed = guarded(path, "write", error, error_size, [&] {
        hudimages::write_kept_file(*kept, path, temp, seen, out, compression ? compression : "");
    });
    if (failed) std::remove(temp);
    return failed;
}

void free_kept(hud_images_kept *kept) { delete kept; }

int check_colorspace(const char *path, const char *colorspace, char *error, size_t error_size) {
    try {
        if (colorspace && *colorspace) {
            (void)hudimages::display_colour(colorspace, "--colorspace");
            return 0;
        }
        if (!path) return 0;
        auto in = OIIO::ImageInput::open(path);
        if (!in) {
            (void)OIIO::geterror();
            return 0;
        }
        (void)hudimages::display_colour(hudimages::file_colour_space(in->spec(), ""),
                                        std::string("image ") + path + ": its colour space");
        return 0;
    } catch (const Failure &f) {
        report(error, error_size, f.text);
    } catch (...) {
        report(error, error_size, "the colour configuration cannot be read");
    }
    return 1;
}

int write_image(const char *path, const char *temp, const unsigned char *rgba, int width, int height, char *error,
                size_t error_size) {
    const int failed =
        guarded(path, "write", error, error_size, [&] { write_from(path, temp, rgba, width, height); });
    if (failed) std::remove(temp);
    return failed;
}

int narrowed(const char *background, const char *output, char *message, size_t message_size) {
    try {
        const std::string text = narrowing(background, output);
        report(message, message_size, text);
        return text.empty() ? 0 : 1;
    } catch (...) {
        report(message, message_size, "");
        return 0;
    }
}

int can_write(const char *path) {
    try {
        const bool known = OIIO::ImageOutput::create(path) != nullptr;
        if (!known) (void)OIIO::geterror();   // taken, so that it does not show up in a later message
        return known ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// OpenEXR's pool (it compresses and decompresses blocks) is made when an
// EXR file is first opened, as large as this attribute says; -1 means none.
// OpenImageIO's own pool is left alone: setting its size makes it at once,
// threads and all, for conversions that are small beside a frame's encoding.
void set_exr_threads(int threads) {
    try {
        OIIO::attribute("exr_threads", threads == 1 || threads < 0 ? -1 : threads);
    } catch (...) {
    }
}

void use_threads(int threads) { set_exr_threads(threads); }

const hud_images_api kApi = {HUD_IMAGES_ABI, read_image, write_kept, free_kept, check_colorspace,
                             write_image, can_write, use_threads, narrowed};

}  // namespace

extern "C" __attribute__((visibility("default"))) const hud_images_api *hud_images_entry(void) {
    // No threads of its own until the program asks for them.
    static const bool threads_off = [] {
        set_exr_threads(1);
        return true;
    }();
    (void)threads_off;
    return &kApi;
}
