/*
 * Overwrites just the border pixels of a frame in place, with one width, taken from the frame's
 * size, for both the border and its stripes.
 */
#include "standin/frei0r/failure_marker.h"

#include <algorithm>
#include <cstddef>

namespace standin::frei0r {

unsigned failure_marker_width(unsigned width, unsigned height) {
    return std::max(2u, std::min(width, height) / 16);
}

void draw_failure_marker(uint8_t *rgba, unsigned width, unsigned height, unsigned row_pixels) noexcept {
    if (!rgba || width == 0 || height == 0) return;
    const std::size_t stride = static_cast<std::size_t>(row_pixels < width ? width : row_pixels) * 4;
    const unsigned band = failure_marker_width(width, height);
    for (unsigned y = 0; y < height; ++y) {
        // The min keeps the subtraction from wrapping below zero when the frame is lower than the
        // band, as with height 1 and band 2.
        const bool top_or_bottom = y < band || y >= height - std::min(band, height);
        uint8_t *row = rgba + y * stride;
        for (unsigned x = 0; x < width; ++x) {
            if (!top_or_bottom && x >= band && x + band < width) {
                // One less than the band's first column, since the loop's ++x follows: width 160,
                // band 10 goes from 10 to 149, then 150.
                x = width - band - 1;   // on to the right-hand band
                continue;
            }
            const bool red = ((static_cast<unsigned long long>(x) + y) / band) % 2 == 0;
            uint8_t *p = row + static_cast<std::size_t>(x) * 4;
            p[0] = 255;
            p[1] = red ? 0 : 255;
            p[2] = red ? 0 : 255;
            p[3] = 255;
        }
    }
}

}  // namespace standin::frei0r
