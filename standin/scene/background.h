// The scene's background, frame by frame: a colour, image files, or the sky.
#ifndef STANDIN_BACKGROUND_H
#define STANDIN_BACKGROUND_H

#include <optional>
#include <string>

#include "standin/frames/image_io.h"
#include "standin/host/frame.h"
#include "standin/scene/scene.h"

namespace standin {

// The sky: sky above ground, split by a line through the frame's centre
// turned clockwise by `bank_degrees`. Pixel (x, y) is sky when
// d = px sin(b) - py cos(b) > 0, with (px, py) its centre relative to the
// frame's centre (y down); colours run from the horizon's to the far colour
// as |d| grows to half the frame's diagonal. Alpha 255.
Frame sky_frame(int width, int height, double bank_degrees);
// The same sky drawn into `f`, made that size (its memory kept when it has it).
void fill_sky(Frame &f, int width, int height, double bank_degrees);

// Colours of the sky: near the horizon and far from it, for sky and ground.
struct SkyColours {
    static constexpr uint8_t sky_horizon[3] = {170, 200, 235};
    static constexpr uint8_t sky_far[3] = {40, 90, 170};
    static constexpr uint8_t ground_horizon[3] = {125, 100, 65};
    static constexpr uint8_t ground_far[3] = {60, 45, 30};
};

class BackgroundSource {
public:
    explicit BackgroundSource(const Scene &scene) : scene_(scene) {}

    // The background of one frame at the scene's size (images: the image's
    // own size, which every frame of the sequence must share, and `size` when
    // the scene gives one). Throws ImageError for a missing or unreadable
    // image or an image of another size.
    Frame frame(int number);
    // The same into `into`, whose memory a colour or the sky reuses.
    void frame(int number, Frame &into);

    // The frame size, reading the first image of an image background.
    std::pair<int, int> size(int first_frame);

    // Images of more than 8 bits whose output (`wide`'s) is of their own
    // format are kept whole there from now on, for the output's writer.
    void keep_wide(WideFrames *wide) { wide_ = wide; }

private:
    Frame image_frame(int number);

    const Scene &scene_;
    std::optional<std::pair<int, int>> image_size_;
    WideFrames *wide_ = nullptr;
};

}  // namespace standin

#endif
