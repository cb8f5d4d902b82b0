#include "standin/scene/background.h"

#include <cmath>

#include "standin/frames/pattern.h"

namespace standin {

Frame sky_frame(int width, int height, double bank_degrees) {
    Frame f(width, height);
    const double b = bank_degrees * 3.14159265358979323846 / 180.0;
    const double s = std::sin(b), c = std::cos(b);
    const double cx = width / 2.0, cy = height / 2.0;
    const double reach = 0.5 * std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
    for (int y = 0; y < height; ++y) {
        const double py = y + 0.5 - cy;
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5 - cx;
            const double d = px * s - py * c;
            const bool sky = d > 0;
            const double u = std::fmin(1.0, std::fabs(d) / reach);
            const uint8_t *near = sky ? SkyColours::sky_horizon : SkyColours::ground_horizon;
            const uint8_t *far = sky ? SkyColours::sky_far : SkyColours::ground_far;
            uint8_t *p = f.pixel(x, y);
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<uint8_t>(near[k] + (far[k] - near[k]) * u);
            p[3] = 255;
        }
    }
    return f;
}

std::pair<int, int> BackgroundSource::size(int first_frame) {
    if (scene_.background.kind != Background::Images) return {scene_.width(), scene_.height()};
    if (!image_size_) frame(first_frame);
    return *image_size_;
}

Frame BackgroundSource::frame(int number) {
    const Background &bg = scene_.background;
    switch (bg.kind) {
        case Background::Color: {
            Frame f(scene_.width(), scene_.height());
            f.fill(bg.color[0], bg.color[1], bg.color[2], bg.color[3]);
            return f;
        }
        case Background::Sky:
            return sky_frame(scene_.width(), scene_.height(), scene_.camera_bank(scene_.time_of(number)));
        case Background::Images: break;
    }
    const std::string file = FramePattern(bg.images_path).name(number);
    Frame f = read_image(file);
    std::pair<int, int> expected = image_size_ ? *image_size_
                                   : scene_.size ? *scene_.size
                                                 : std::make_pair(f.width(), f.height());
    if (f.width() != expected.first || f.height() != expected.second) {
        throw ImageError("image " + file + ": frame " + std::to_string(number) + " is " +
                         std::to_string(f.width()) + "x" + std::to_string(f.height()) +
                         " but the background is " + std::to_string(expected.first) + "x" +
                         std::to_string(expected.second) +
                         (scene_.size ? " (the scene's size)" : " (the size of its first image read)") +
                         "; give every background image the same size");
    }
    image_size_ = expected;
    return f;
}

}  // namespace standin
