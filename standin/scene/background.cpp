#include "standin/scene/background.h"

#include <sys/stat.h>

#include <cmath>
#include <vector>

#include "standin/frames/input_file.h"
#include "standin/frames/pattern.h"

namespace standin {

void fill_sky(Frame &f, int width, int height, double bank_degrees) {
    f.resize(width, height);
    const double b = bank_degrees * 3.14159265358979323846 / 180.0;
    const double s = std::sin(b), c = std::cos(b);
    const double cx = width / 2.0, cy = height / 2.0;
    const double reach = 0.5 * std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
    // d = px s - py c for every pixel, with px s the same in every row: it is
    // worked out once a column, the same product in the same rounding.
    std::vector<double> px_s(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) px_s[static_cast<std::size_t>(x)] = (x + 0.5 - cx) * s;
    // The colours' steps from the horizon's colour to the far one.
    double sky_step[3], ground_step[3];
    for (int k = 0; k < 3; ++k) {
        sky_step[k] = SkyColours::sky_far[k] - SkyColours::sky_horizon[k];
        ground_step[k] = SkyColours::ground_far[k] - SkyColours::ground_horizon[k];
    }
    for (int y = 0; y < height; ++y) {
        const double py_c = (y + 0.5 - cy) * c;
        uint8_t *p = f.pixel(0, y);
        for (int x = 0; x < width; ++x, p += 4) {
            const double d = px_s[static_cast<std::size_t>(x)] - py_c;
            const bool sky = d > 0;
            const double t = std::fabs(d) / reach;
            const double u = t < 1.0 ? t : 1.0;     // fmin(1, t): t is never NaN here
            const uint8_t *near = sky ? SkyColours::sky_horizon : SkyColours::ground_horizon;
            const double *step = sky ? sky_step : ground_step;
            p[0] = static_cast<uint8_t>(near[0] + step[0] * u);
            p[1] = static_cast<uint8_t>(near[1] + step[1] * u);
            p[2] = static_cast<uint8_t>(near[2] + step[2] * u);
            p[3] = 255;
        }
    }
}

Frame sky_frame(int width, int height, double bank_degrees) {
    Frame f;
    fill_sky(f, width, height, bank_degrees);
    return f;
}

std::pair<int, int> BackgroundSource::size(int first_frame) {
    if (scene_.background.kind != Background::Images) return {scene_.width(), scene_.height()};
    if (!image_size_) frame(first_frame);
    return *image_size_;
}

Frame BackgroundSource::frame(int number) {
    Frame f;
    frame(number, f);
    return f;
}

void BackgroundSource::frame(int number, Frame &into) {
    const Background &bg = scene_.background;
    switch (bg.kind) {
        case Background::Color:
            into.resize(scene_.width(), scene_.height());
            into.fill(bg.color[0], bg.color[1], bg.color[2], bg.color[3]);
            return;
        case Background::Sky:
            fill_sky(into, scene_.width(), scene_.height(), scene_.camera_bank(scene_.time_of(number)));
            return;
        case Background::Images: break;
    }
    into = image_frame(number);
}

namespace {

// A named pipe or a device put where an image was expected would block the
// read or never end it; a missing file is left for the read to say.
void refuse_what_is_not_a_file(const std::string &file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    try {
        check_regular_file(file, "image");
    } catch (const InputFileError &e) {
        throw ImageError(e.what());
    }
}

}  // namespace

Frame BackgroundSource::image_frame(int number) {
    const Background &bg = scene_.background;
    const std::string file = FramePattern(bg.images_path).name(number);
    refuse_what_is_not_a_file(file);
    // Once the size is known, an image's header is checked against it
    // before its pixels are decoded.
    const std::optional<std::pair<int, int>> known = image_size_ ? image_size_ : scene_.size;
    ImageReading how;
    how.colorspace = bg.colorspace;
    how.frame = number;
    how.wide = wide_;
    how.size = known;
    if (!known) {
        Frame f = read_background_image(file, how);
        image_size_ = std::make_pair(f.width(), f.height());
        return f;
    }
    try {
        Frame f = read_background_image(file, how);
        image_size_ = known;
        return f;
    } catch (const ImageSizeError &e) {
        throw ImageError("image " + file + ": frame " + std::to_string(number) + " is " + std::to_string(e.width) +
                         "x" + std::to_string(e.height) + " but the background is " + std::to_string(known->first) +
                         "x" + std::to_string(known->second) +
                         (scene_.size ? " (the scene's size)" : " (the size of its first image read)") +
                         "; give every background image the same size");
    }
}

}  // namespace standin
