#include "frame.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace standin {

Frame::Frame(int width, int height) : Frame(width, height, {}) {}

Frame::Frame(int width, int height, std::vector<uint8_t> rgba) : width_(width), height_(height) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("frame size " + std::to_string(width) + "x" +
                                    std::to_string(height) + " is negative");
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (rgba.empty()) rgba.assign(bytes, 0);
    if (rgba.size() != bytes)
        throw std::invalid_argument("frame of " + std::to_string(width) + "x" +
                                    std::to_string(height) + " needs " + std::to_string(bytes) +
                                    " RGBA bytes, got " + std::to_string(rgba.size()));
    rgba_ = std::move(rgba);
}

void Frame::fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (std::size_t i = 0; i < rgba_.size(); i += 4) {
        rgba_[i] = r;
        rgba_[i + 1] = g;
        rgba_[i + 2] = b;
        rgba_[i + 3] = a;
    }
}

namespace {

// The current pass. Plain globals: the access functions are called once per
// pixel and must cost no more than a store.
bool pass_active = false;
const uint8_t *cur_in = nullptr;
uint8_t *cur_out = nullptr;
unsigned cur_w = 0;
unsigned cur_h = 0;
std::vector<uint8_t> line_buf[4];   // one line per code, valid until the next fetch of that code
std::vector<uint8_t> zero_line;
PassStats cur_stats;

// Copies channel C of a row of RGBA pixels into line. Blocks of 16 pixels go
// through fixed-size local copies, which the compiler turns into vector
// shuffles; the rest goes byte by byte. Every read stays within the row's
// width * 4 bytes.
template <unsigned C>
void gather_channel(uint8_t *line, const uint8_t *row, unsigned width) {
    unsigned x = 0;
    for (; x + 16 <= width; x += 16) {
        uint8_t pixels[64];
        uint8_t channel[16];
        std::memcpy(pixels, row + static_cast<std::size_t>(x) * 4, sizeof pixels);
        for (unsigned i = 0; i < 16; ++i) channel[i] = pixels[i * 4 + C];
        std::memcpy(line + x, channel, sizeof channel);
    }
    for (; x < width; ++x) line[x] = row[static_cast<std::size_t>(x) * 4 + C];
}

unsigned char *get_line(int code, int row) {
    const unsigned channel = static_cast<unsigned>(code - LWBUF_RED);
    if (channel > 3 || static_cast<unsigned>(row) >= cur_h) {
        ++cur_stats.bad_lines;
        return zero_line.data();
    }
    uint8_t *line = line_buf[channel].data();
    const uint8_t *pixels = cur_in + static_cast<std::size_t>(row) * cur_w * 4;
    switch (channel) {
        case 0: gather_channel<0>(line, pixels, cur_w); break;
        case 1: gather_channel<1>(line, pixels, cur_w); break;
        case 2: gather_channel<2>(line, pixels, cur_w); break;
        default: gather_channel<3>(line, pixels, cur_w); break;
    }
    return line;
}

void set_rgb(int column, int row, const unsigned char rgb[3]) {
    if (static_cast<unsigned>(column) >= cur_w || static_cast<unsigned>(row) >= cur_h) [[unlikely]] {
        ++cur_stats.bad_writes;
        return;
    }
    uint8_t *p = cur_out + (static_cast<std::size_t>(row) * cur_w + static_cast<unsigned>(column)) * 4;
    p[0] = rgb[0];
    p[1] = rgb[1];
    p[2] = rgb[2];
}

void set_alpha(int column, int row, unsigned char alpha) {
    if (static_cast<unsigned>(column) >= cur_w || static_cast<unsigned>(row) >= cur_h) [[unlikely]] {
        ++cur_stats.bad_writes;
        return;
    }
    cur_out[(static_cast<std::size_t>(row) * cur_w + static_cast<unsigned>(column)) * 4 + 3] = alpha;
}

}  // namespace

FramePass::FramePass(const Frame &input, Frame &output, int frame, double time) {
    if (pass_active) throw std::logic_error("standin::FramePass: a frame pass is already running");
    output = input;
    pass_active = true;
    cur_in = input.data();
    cur_out = output.data();
    cur_w = static_cast<unsigned>(input.width());
    cur_h = static_cast<unsigned>(input.height());
    // A line is at least one byte so that a zero-width frame still hands out
    // a valid pointer.
    for (auto &l : line_buf) l.assign(cur_w ? cur_w : 1, 0);
    zero_line.assign(cur_w ? cur_w : 1, 0);
    cur_stats = {};

    access_.width = input.width();
    access_.height = input.height();
    access_.frame = frame;
    access_.time = time;
    access_.getLine = get_line;
    access_.setRGB = set_rgb;
    access_.setAlpha = set_alpha;
}

FramePass::~FramePass() {
    pass_active = false;
    cur_in = nullptr;
    cur_out = nullptr;
    cur_w = cur_h = 0;
}

PassStats FramePass::stats() const { return cur_stats; }

PassStats run_pass(const ImageFilterHandler &table, LWInstance instance, const Frame &input,
                   Frame &output, int frame, double time) {
    if (&input == &output) throw std::invalid_argument("standin::run_pass: input and output must differ");
    FramePass pass(input, output, frame, time);
    if (table.process) table.process(instance, pass.access());
    return pass.stats();
}

}  // namespace standin
