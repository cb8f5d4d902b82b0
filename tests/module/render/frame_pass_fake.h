// A fake image-filter access record over one RGBA frame, for the frame pass's
// own tests: it serves the four lines of each row, keeps what set-RGB and
// set-alpha write and counts every call, per pixel when the frame is small
// enough to keep counters for.
#ifndef HUD_TESTS_MODULE_RENDER_FRAME_PASS_FAKE_H
#define HUD_TESTS_MODULE_RENDER_FRAME_PASS_FAKE_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/lwhost.h"

namespace fakeframe {

struct Frame {
    int width = 0, height = 0;
    bool has_pixels = false;                    // false: lines and writes are only counted
    std::vector<uint8_t> in[4];                 // red, green, blue, alpha planes
    std::vector<uint8_t> out_rgb;               // three bytes per pixel
    std::vector<uint8_t> out_alpha;
    std::vector<int> rgb_calls, alpha_calls;    // per pixel
    std::vector<std::pair<int, int>> lines;     // (code, row) of every getLine, in order
    long rgb_total = 0, alpha_total = 0, outside = 0;

    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
    }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        const std::size_t i = index(x, y);
        in[0][i] = r; in[1][i] = g; in[2][i] = b; in[3][i] = a;
    }
};

// Makes the one fake frame of the process: width x height pixels of one
// colour, or (with_pixels false) a frame of that size with no storage, for
// passes that must not touch it. Returns the access record over it.
FilterAccess make(int width, int height, int frame_number = 0, double time = 0.0,
                  bool with_pixels = true);
Frame &frame();
void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace fakeframe

#endif
