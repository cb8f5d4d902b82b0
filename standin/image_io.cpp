/*
 * Converts between image files and Frames of four bytes per pixel (red, green, blue, alpha)
 * through OpenImageIO. Reading checks the size, decodes to 8 bits and spreads the file's channels
 * over those four. Writing encodes to a temporary file and renames it over the target only after
 * it has closed without error, so a failed encode leaves an earlier file in place. The failures
 * detected here are thrown as ImageError.
 */
#include "image_io.h"

#include "atomic_file.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <OpenImageIO/imageio.h>

namespace standin {

namespace OIIO = OIIO_NAMESPACE;

Frame read_image(const std::string &path) {
    OIIO::ImageSpec config;
    // Keeps colours as stored instead of multiplied by alpha: red 200 at alpha 128 stays 200
    // rather than becoming about 100.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        std::string why = OIIO::geterror();
        if (!std::filesystem::exists(path)) why = "no such file";
        throw ImageError("image " + path + ": cannot read it: " + why);
    }
    const OIIO::ImageSpec &spec = in->spec();
    if (spec.width <= 0 || spec.height <= 0 || spec.width > 65535 || spec.height > 65535 ||
        spec.nchannels <= 0) {
        throw ImageError("image " + path + ": unsupported size " + std::to_string(spec.width) + "x" +
                         std::to_string(spec.height) + " with " + std::to_string(spec.nchannels) +
                         " channels (up to 65535x65535)");
    }
    const int w = spec.width, h = spec.height, n = spec.nchannels;
    // The cast makes the whole product a size_t; 65535 x 65535 alone is 4294836225, past the range
    // of a 32-bit int.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * n);
    if (!in->read_image(0, 0, 0, n, OIIO::TypeDesc::UINT8, pixels.data())) {
        throw ImageError("image " + path + ": cannot read its pixels: " + in->geterror());
    }
    in->close();

    Frame f(w, h);
    uint8_t *dst = f.data();
    const uint8_t *src = pixels.data();
    const std::size_t count = f.pixel_count();
    // src advances by n, so channels after the fourth are skipped. One or two channels are taken
    // as grey, the second being alpha: 90 128 becomes 90 90 90 128.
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
    return f;
}

void write_image(const std::string &path, const Frame &frame) {
    if (frame.empty()) throw ImageError("image " + path + ": the frame has no pixels");
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        throw ImageError("image " + path + ": no image format for this file name (" + OIIO::geterror() +
                         "); use an extension such as .png, .exr, .tif or .jpg");
    }
    const bool alpha = out->supports("alpha");
    const int n = alpha ? 4 : 3;
    OIIO::ImageSpec spec(frame.width(), frame.height(), n, OIIO::TypeDesc::UINT8);
    if (alpha) {
        spec.alpha_channel = 3;
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }

    const std::filesystem::path final_path(path);
    const std::string temp = temporary_name_for(path);
    if (!out->open(temp, spec)) {
        throw ImageError("image " + path + ": cannot write it: " + out->geterror() +
                         "; check that the folder exists and is writable");
    }
    bool ok;
    if (alpha) {
        ok = out->write_image(OIIO::TypeDesc::UINT8, frame.data());
    } else {
        std::vector<uint8_t> rgb(frame.pixel_count() * 3);
        const uint8_t *src = frame.data();
        for (std::size_t i = 0; i < frame.pixel_count(); ++i) {
            rgb[i * 3] = src[i * 4];
            rgb[i * 3 + 1] = src[i * 4 + 1];
            rgb[i * 3 + 2] = src[i * 4 + 2];
        }
        ok = out->write_image(OIIO::TypeDesc::UINT8, rgb.data());
    }
    std::string why = ok ? "" : out->geterror();
    // close() stands left of && so that it runs even after a failed write. It can fail by itself
    // while flushing; if the write had already failed, that earlier error text is kept.
    if (!out->close() && ok) {
        ok = false;
        why = out->geterror();
    }
    if (!ok) {
        std::remove(temp.c_str());
        throw ImageError("image " + path + ": cannot write it: " + why);
    }
    std::error_code ec;
    // The error_code form does not throw, so the temporary file can be removed before ImageError
    // is raised.
    std::filesystem::rename(temp, final_path, ec);
    if (ec) {
        std::remove(temp.c_str());
        throw ImageError("image " + path + ": cannot rename the written file into place: " + ec.message());
    }
}

}  // namespace standin
