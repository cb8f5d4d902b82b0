// The image library (hud_images.so): reading and writing image files
// through OpenImageIO behind the plain C table of hud_images.h. Everything
// but hud_images_entry is hidden, and no exception leaves a call.
#include "standin/frames/images/hud_images.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

namespace {

namespace OIIO = OIIO_NAMESPACE;

// Copies the message into the caller's buffer, truncated to fit.
void report(char *error, size_t error_size, const std::string &text) {
    if (!error || error_size == 0) return;
    const size_t n = text.size() < error_size - 1 ? text.size() : error_size - 1;
    std::memcpy(error, text.data(), n);
    error[n] = '\0';
}

// A failure on the way, with the message for the caller.
struct Failure {
    std::string text;
};

void read_into(const char *path_c, hud_images_frame_fn frame, void *context) {
    const std::string path(path_c);
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        std::string why = OIIO::geterror();
        if (!std::filesystem::exists(path)) why = "no such file";
        throw Failure{"image " + path + ": cannot read it: " + why};
    }
    const OIIO::ImageSpec &spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.width > 65535 || spec.height > 65535 || spec.nchannels <= 0) {
        throw Failure{"image " + path + ": unsupported size " + std::to_string(spec.width) + "x" +
                      std::to_string(spec.height) + " with " + std::to_string(spec.nchannels) +
                      " channels (up to 65535x65535)"};
    }
    const int w = spec.width, h = spec.height, n = spec.nchannels;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * n);
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::UINT8, pixels.data()))
        throw Failure{"image " + path + ": cannot read its pixels: " + in->geterror()};
    in->close();

    uint8_t *dst = frame(context, w, h);
    if (!dst) throw std::bad_alloc();
    const uint8_t *src = pixels.data();
    const std::size_t count = static_cast<std::size_t>(w) * h;
    for (std::size_t i = 0; i < count; ++i, dst += 4, src += n) {
        if (n >= 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = n >= 4 ? src[3] : 255;
        } else {
            dst[0] = dst[1] = dst[2] = src[0];
            dst[3] = n == 2 ? src[1] : 255;
        }
    }
}

void write_from(const std::string &path, const std::string &temp, const uint8_t *rgba, int width, int height) {
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        throw Failure{"image " + path + ": no image format for this file name (" + OIIO::geterror() +
                      "); use an extension such as .png, .exr, .tif or .jpg"};
    }
    const bool alpha = out->supports("alpha");
    const int n = alpha ? 4 : 3;
    OIIO::ImageSpec spec(width, height, n, OIIO::TypeDesc::UINT8);
    if (alpha) {
        spec.alpha_channel = 3;
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (!out->open(temp, spec)) {
        std::remove(temp.c_str());
        throw Failure{"image " + path + ": cannot write it: " + out->geterror() +
                      "; check that the folder exists and is writable"};
    }
    // The rows go out in bands, so that a format that stores other values
    // than bytes (EXR stores halves) converts a band at a time instead of
    // holding a converted copy of the whole frame, and a format without
    // alpha takes a band's colours without a copy of the whole frame.
    constexpr int kBand = 64;
    const std::size_t row_pixels = static_cast<std::size_t>(width);
    std::vector<uint8_t> rgb;
    bool ok = true;
    for (int y = 0; ok && y < height; y += kBand) {
        const int rows = std::min(kBand, height - y);
        const uint8_t *band = rgba + static_cast<std::size_t>(y) * row_pixels * 4;
        if (!alpha) {
            const std::size_t count = row_pixels * static_cast<std::size_t>(rows);
            rgb.resize(count * 3);
            for (std::size_t i = 0; i < count; ++i) {
                rgb[i * 3] = band[i * 4];
                rgb[i * 3 + 1] = band[i * 4 + 1];
                rgb[i * 3 + 2] = band[i * 4 + 2];
            }
            band = rgb.data();
        }
        ok = out->write_scanlines(y, y + rows, 0, OIIO::TypeDesc::UINT8, band);
    }
    std::string why = ok ? "" : out->geterror();
    if (!out->close() && ok) {
        ok = false;
        why = out->geterror();
    }
    if (!ok) {
        std::remove(temp.c_str());
        throw Failure{"image " + path + ": cannot write it: " + why};
    }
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

int read_image(const char *path, hud_images_frame_fn frame, void *context, char *error, size_t error_size) {
    return guarded(path, "read", error, error_size, [&] { read_into(path, frame, context); });
}

int write_image(const char *path, const char *temp, const unsigned char *rgba, int width, int height, char *error,
                size_t error_size) {
    const int failed =
        guarded(path, "write", error, error_size, [&] { write_from(path, temp, rgba, width, height); });
    if (failed) std::remove(temp);
    return failed;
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

const hud_images_api kApi = {HUD_IMAGES_ABI, read_image, write_image, can_write};

}  // namespace

extern "C" __attribute__((visibility("default"))) const hud_images_api *hud_images_entry(void) { return &kApi; }
