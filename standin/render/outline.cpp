/*
 * Finds which pixels a HUD occupies and draws a border around them in whole-number arithmetic.
 * draw_outline grows the HUD mask with dilate, then blends the colour with lay_over wherever the
 * grown mask is set and the covered mask is not. Masks are plain byte vectors without dimensions,
 * so their sizes are checked against the image before use.
 */
#include "standin/render/outline.h"

#include <algorithm>
#include <stdexcept>

namespace standin {

namespace {

// Rounds down, which keeps the disc's edge inside the radius: at radius 3, one row off centre,
// isqrt(8) gives 2.
int isqrt(int n) {
    int k = 0;
    while ((k + 1) * (k + 1) <= n) ++k;
    return k;
}

void check_size(const PixelMask &mask, std::size_t pixels, const char *what) {
    if (mask.size() != pixels)
        throw std::invalid_argument(std::string("outline: the ") + what + " mask has " + std::to_string(mask.size()) +
                                    " pixels, the image " + std::to_string(pixels));
}

}  // namespace

PixelMask hud_pixels(const Frame &layer) {
    PixelMask mask(layer.pixel_count());
    const uint8_t *p = layer.data();
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = p[4 * i + 3] != 0;
    return mask;
}

// Two steps: for each pixel the distance to the nearest set pixel of its own
// row (counted up to radius + 1, so a byte holds it), then a pixel is set
// when some row within the radius holds a set pixel within the disc's
// half-width at that row. Rows without a set pixel are passed over.
PixelMask dilate(const PixelMask &mask, int width, int height, int radius) {
    check_size(mask, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), "HUD");
    if (radius <= 0) return mask;
    const uint8_t far = static_cast<uint8_t>(std::min(radius + 1, 255));
    std::vector<uint8_t> along(mask.size());
    std::vector<char> holds(static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        const uint8_t *in = mask.data() + row;
        // Looks for the value 1 exactly, so masks must hold 0 or 1 and no other non-zero byte.
        if (std::find(in, in + width, 1) == in + width) continue;
        holds[static_cast<std::size_t>(y)] = 1;
        uint8_t *d = along.data() + row;
        // Starting at far means no set pixel seen yet. The left-to-right pass finds the distance
        // to the nearest one on the left, the second pass takes the smaller of both sides.
        uint8_t run = far;
        for (int x = 0; x < width; ++x) {
            run = in[x] ? 0 : static_cast<uint8_t>(std::min<int>(run + 1, far));
            d[x] = run;
        }
        run = far;
        for (int x = width - 1; x >= 0; --x) {
            run = in[x] ? 0 : static_cast<uint8_t>(std::min<int>(run + 1, far));
            d[x] = std::min(d[x], run);
        }
    }
    PixelMask out(mask.size(), 0);
    for (int dy = -radius; dy <= radius; ++dy) {
        const uint8_t reach = static_cast<uint8_t>(isqrt(radius * radius - dy * dy));
        // These bounds keep y + dy inside the image: at height 10 and dy -3, y runs from 3 to 9
        // and reads rows 0 to 6.
        for (int y = std::max(0, -dy); y < std::min(height, height - dy); ++y) {
            if (!holds[static_cast<std::size_t>(y + dy)]) continue;
            const uint8_t *from = along.data() + static_cast<std::size_t>(y + dy) * width;
            uint8_t *to = out.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) to[x] |= from[x] <= reach;
        }
    }
    return out;
}

void lay_over(uint8_t *pixel, const std::array<uint8_t, 4> &colour) {
    const int a = colour[3];
    // Also keeps total above zero; a transparent colour over a transparent pixel would divide by
    // zero.
    if (a == 0) return;
    const int below = pixel[3] * (255 - a);
    const int total = a * 255 + below;
    // Adding half of total rounds to nearest: black at alpha 128 over an opaque 200 gives 100.
    for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>((colour[c] * a * 255 + pixel[c] * below + total / 2) / total);
    pixel[3] = static_cast<uint8_t>((total + 127) / 255);
}

void draw_outline(Frame &image, const PixelMask &hud, const PixelMask &covered, const Outline &outline) {
    check_size(covered, image.pixel_count(), "covered");
    // The size of hud is checked inside dilate, against the image's dimensions.
    const PixelMask ring = dilate(hud, image.width(), image.height(), outline.width);
    uint8_t *p = image.data();
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (ring[i] && !covered[i]) lay_over(p + 4 * i, outline.colour);
}

}  // namespace standin
