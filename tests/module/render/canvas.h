// A small frame for drawing tests: owns three planes and points the module's
// frame state at them while it is active.
#ifndef HUD_TESTS_MODULE_RENDER_CANVAS_H
#define HUD_TESTS_MODULE_RENDER_CANVAS_H

#include <array>
#include <string>
#include <vector>

#include "render/frame_state.h"

namespace hudtest {

using Rgb = std::array<unsigned char, 3>;

class Canvas {
public:
    Canvas(int width, int height, int pixel = 0, Rgb background = {0, 0, 0})
        : width_(width), height_(height), pixel_(pixel),
          r_(plane_size(), background[0]), g_(plane_size(), background[1]),
          b_(plane_size(), background[2]) {
        activate();
    }
    ~Canvas() {
        if (ovra::rbuf == r_.data()) {
            ovra::rbuf = ovra::gbuf = ovra::bbuf = nullptr;
            ovra::i_width = ovra::i_height = ovra::i_pixel = 0;
        }
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // Makes this canvas the frame the primitives draw into.
    void activate() {
        ovra::rbuf = r_.data();
        ovra::gbuf = g_.data();
        ovra::bbuf = b_.data();
        ovra::i_width = width_;
        ovra::i_height = height_;
        ovra::i_pixel = pixel_;
    }

    int width() const { return width_; }
    int height() const { return height_; }

    Rgb at(int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
        return {r_[i], g_[i], b_[i]};
    }
    void set(int x, int y, Rgb c) {
        const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
        r_[i] = c[0];
        g_[i] = c[1];
        b_[i] = c[2];
    }
    bool same_pixels(const Canvas &o) const { return r_ == o.r_ && g_ == o.g_ && b_ == o.b_; }

    // One text row per image row: '.' for a black pixel, '#' for any other.
    std::string mask() const {
        std::string s;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const Rgb c = at(x, y);
                s += (c[0] | c[1] | c[2]) ? '#' : '.';
            }
            s += '\n';
        }
        return s;
    }

    // The non-black pixels as "(x,y)" in row order, for short expectations.
    std::string points() const {
        std::string s;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const Rgb c = at(x, y);
                if (c[0] | c[1] | c[2]) s += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
            }
        return s;
    }

private:
    std::size_t plane_size() const {
        return width_ > 0 && height_ > 0 ? static_cast<std::size_t>(width_) * height_ : 1;
    }

    int width_, height_, pixel_;
    std::vector<unsigned char> r_, g_, b_;
};

}  // namespace hudtest

#endif
