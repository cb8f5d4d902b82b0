/*
 * Backs a filter access record with one in-memory frame, so a test can plant input pixels, run a
 * pass and inspect what it wrote. The callbacks receive no context pointer, so they all work on
 * one shared frame, and a new make replaces what earlier records reach.
 */
#include "frame_pass_fake.h"

namespace fakeframe {

namespace {

Frame the_frame;
std::vector<uint8_t> zero_line;

bool inside(int x, int y) {
    return x >= 0 && y >= 0 && x < the_frame.width && y < the_frame.height;
}

// Logs the request before any check, so refused ones show up too. A bad code or row counts as
// outside and gets a row of zeros, which keeps the caller's reads valid.
unsigned char *get_line(int code, int row) {
    the_frame.lines.emplace_back(code, row);
    if (!the_frame.has_pixels) return nullptr;
    if (code < LWBUF_RED || code > LWBUF_ALPHA || row < 0 || row >= the_frame.height) {
        ++the_frame.outside;
        return zero_line.data();
    }
    return the_frame.in[code - LWBUF_RED].data() + the_frame.index(0, row);
}

void set_rgb(int x, int y, const unsigned char rgb[3]) {
    ++the_frame.rgb_total;
    if (!the_frame.has_pixels) return;
    if (!inside(x, y)) { ++the_frame.outside; return; }
    const std::size_t i = the_frame.index(x, y);
    // Interleaved: at width 3, pixel (1, 1) has index 4 and fills bytes 12 to 14.
    for (int c = 0; c < 3; ++c) the_frame.out_rgb[i * 3 + c] = rgb[c];
    ++the_frame.rgb_calls[i];
}

void set_alpha(int x, int y, unsigned char a) {
    ++the_frame.alpha_total;
    if (!the_frame.has_pixels) return;
    if (!inside(x, y)) { ++the_frame.outside; return; }
    const std::size_t i = the_frame.index(x, y);
    the_frame.out_alpha[i] = a;
    ++the_frame.alpha_calls[i];
}

}  // namespace

Frame &frame() { return the_frame; }

FilterAccess make(int width, int height, int frame_number, double time, bool with_pixels) {
    // Assigned in place, so references from frame() stay valid but see the new contents.
    the_frame = Frame{};
    the_frame.width = width;
    the_frame.height = height;
    the_frame.has_pixels = with_pixels && width > 0 && height > 0;
    if (the_frame.has_pixels) {
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        for (auto &p : the_frame.in) p.assign(n, 0);
        the_frame.out_rgb.assign(n * 3, 0);
        the_frame.out_alpha.assign(n, 0);
        the_frame.rgb_calls.assign(n, 0);
        the_frame.alpha_calls.assign(n, 0);
        zero_line.assign(static_cast<std::size_t>(width), 0);
    }
    FilterAccess a{};
    a.width = width;
    a.height = height;
    a.frame = frame_number;
    a.time = time;
    a.getLine = get_line;
    a.setRGB = set_rgb;
    a.setAlpha = set_alpha;
    return a;
}

// Changes input planes only; without pixels they are empty and nothing happens.
void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (auto &v : the_frame.in[0]) v = r;
    for (auto &v : the_frame.in[1]) v = g;
    for (auto &v : the_frame.in[2]) v = b;
    for (auto &v : the_frame.in[3]) v = a;
}

}  // namespace fakeframe
