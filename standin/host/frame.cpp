#include "standin/host/frame.h"

#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void Frame::resize(int width, int height) {
    if (width != width_ || height != height_) *this = Frame(width, height);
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
std::vector<uint8_t> spare_buf[4];  // the channels of the last row split that were not asked for yet
std::vector<uint8_t> zero_line;
PassStats cur_stats;
// The output starts as a copy of the input, made a row at a time: a row is
// copied just before the first write into it, while the writes that follow
// find it in the cache, and the rows nobody wrote are copied when the pass
// ends. open_row is the row the last write went to (its copy is done), so a
// write into the same row costs one comparison more than the store.
std::vector<uint8_t> row_copied;
// With no row open, open_w is 0, so that a write that matches the closed
// marker (row -1 is ~0 as unsigned) still fails the column test.
unsigned open_row = ~0u;            // ~0: no row open
unsigned open_w = 0;                // the open row's width, 0 when none is open
uint8_t *open_row_out = nullptr;    // the open row's first output byte

void close_row() {
    open_row = ~0u;
    open_w = 0;
    open_row_out = nullptr;
}

// Opens a row inside the frame for writing, copying its input first if no
// write went there before.
void open_row_for_writing(unsigned row) {
    const std::size_t bytes = static_cast<std::size_t>(cur_w) * 4;
    uint8_t *out = cur_out + row * bytes;
    if (!row_copied[row]) {
        std::memcpy(out, cur_in + row * bytes, bytes);
        row_copied[row] = 1;
    }
    open_row = row;
    open_w = cur_w;
    open_row_out = out;
}

void copy_unwritten_rows() {
    // A frame without columns has rows of no bytes and no memory to copy.
    if (cur_w == 0) return;
    for (unsigned row = 0; row < cur_h; ++row)
        if (!row_copied[row]) open_row_for_writing(row);
}

// Splits a row of RGBA pixels into its four channels. On x86-64 blocks of
// 16 pixels are split with SSE2 (part of every x86-64 processor): three
// rounds of byte unpacking turn four registers of pixels into two of
// (red, green) and (blue, alpha) halves, and 64-bit unpacks put each
// channel's 16 bytes together. The rest of the row, and every row
// elsewhere, goes byte by byte. Every read stays within the row's width * 4
// bytes.
void split_channels(uint8_t *const out[4], const uint8_t *row, unsigned width) {
    unsigned x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        const auto *src = reinterpret_cast<const __m128i *>(row + static_cast<std::size_t>(x) * 4);
        const __m128i p0 = _mm_loadu_si128(src), p1 = _mm_loadu_si128(src + 1);
        const __m128i p2 = _mm_loadu_si128(src + 2), p3 = _mm_loadu_si128(src + 3);
        // r0 r4 g0 g4 b0 b4 a0 a4 r1 r5 ..., then r0 r2 r4 r6 g0 ..., then r0..r7 g0..g7.
        const __m128i t0 = _mm_unpacklo_epi8(p0, p1), t1 = _mm_unpackhi_epi8(p0, p1);
        const __m128i t2 = _mm_unpacklo_epi8(p2, p3), t3 = _mm_unpackhi_epi8(p2, p3);
        const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
        const __m128i rg0 = _mm_unpacklo_epi8(u0, u1), ba0 = _mm_unpackhi_epi8(u0, u1);
        const __m128i rg1 = _mm_unpacklo_epi8(u2, u3), ba1 = _mm_unpackhi_epi8(u2, u3);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out[0] + x), _mm_unpacklo_epi64(rg0, rg1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out[1] + x), _mm_unpackhi_epi64(rg0, rg1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out[2] + x), _mm_unpacklo_epi64(ba0, ba1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out[3] + x), _mm_unpackhi_epi64(ba0, ba1));
    }
#endif
    for (; x < width; ++x) {
        const uint8_t *p = row + static_cast<std::size_t>(x) * 4;
        out[0][x] = p[0];
        out[1][x] = p[1];
        out[2][x] = p[2];
        out[3][x] = p[3];
    }
}

// A fetch of one channel of a row splits the row into all four: the other
// three wait in spare lines, so that a fetch of another channel of the same
// row (red, green and blue of a row come one after another) is a swap of
// two lines. A handed-out line is only ever replaced by a fetch of its own
// code, as the access record promises.
unsigned spare_row[4] = {~0u, ~0u, ~0u, ~0u};     // the row each spare line holds, ~0: none
// The alpha of every row split so far in this pass. A module fetches red,
// green and blue of every row first and the alphas after (the write-back),
// when the spare alpha line holds only the last row's: a row's alpha comes
// from here then, a copy of a quarter of the bytes, not a second split.
std::vector<uint8_t> alpha_plane;
std::vector<uint8_t> alpha_kept;    // per row: its alpha is in alpha_plane

unsigned char *get_line(int code, int row) {
    const unsigned channel = static_cast<unsigned>(code - LWBUF_RED);
    if (channel > 3 || static_cast<unsigned>(row) >= cur_h) {
        ++cur_stats.bad_lines;
        return zero_line.data();
    }
    const unsigned r = static_cast<unsigned>(row);
    if (spare_row[channel] == r) {
        line_buf[channel].swap(spare_buf[channel]);
        spare_row[channel] = ~0u;
        return line_buf[channel].data();
    }
    uint8_t *const alpha_row = alpha_plane.data() + static_cast<std::size_t>(r) * cur_w;
    if (channel == 3 && alpha_kept[r]) {
        std::memcpy(line_buf[3].data(), alpha_row, cur_w);
        return line_buf[3].data();
    }
    uint8_t *out[4];
    for (unsigned c = 0; c < 4; ++c) {
        out[c] = c == channel ? line_buf[c].data() : spare_buf[c].data();
        spare_row[c] = c == channel ? ~0u : r;
    }
    split_channels(out, cur_in + static_cast<std::size_t>(r) * cur_w * 4, cur_w);
    std::memcpy(alpha_row, out[3], cur_w);
    alpha_kept[r] = 1;
    return line_buf[channel].data();
}

// The writes. The common case, a write into the row of the write before, is
// two comparisons and the stores; a write into another row goes through the
// out-of-line path, which checks the row, opens it and comes back.
void set_rgb_other_row(int column, int row, const unsigned char rgb[3]);
void set_alpha_other_row(int column, int row, unsigned char alpha);

void set_rgb(int column, int row, const unsigned char rgb[3]) {
    if (static_cast<unsigned>(row) != open_row) [[unlikely]] return set_rgb_other_row(column, row, rgb);
    if (static_cast<unsigned>(column) >= open_w) [[unlikely]] {
        ++cur_stats.bad_writes;
        return;
    }
    // Byte by byte on purpose: a caller that has just stored the three bytes
    // one at a time (a module's write-back does) has each load forwarded from
    // its store, where one wider load would wait for the stores to retire.
    // Each load follows the store before it, which may alias it, so the
    // compiler cannot merge the loads into a wider one either.
    uint8_t *p = open_row_out + static_cast<std::size_t>(static_cast<unsigned>(column)) * 4;
    p[0] = rgb[0];
    p[1] = rgb[1];
    p[2] = rgb[2];
}

void set_alpha(int column, int row, unsigned char alpha) {
    if (static_cast<unsigned>(row) != open_row) [[unlikely]] return set_alpha_other_row(column, row, alpha);
    if (static_cast<unsigned>(column) >= open_w) [[unlikely]] {
        ++cur_stats.bad_writes;
        return;
    }
    open_row_out[static_cast<std::size_t>(static_cast<unsigned>(column)) * 4 + 3] = alpha;
}

[[gnu::noinline]] void set_rgb_other_row(int column, int row, const unsigned char rgb[3]) {
    if (static_cast<unsigned>(column) >= cur_w || static_cast<unsigned>(row) >= cur_h) {
        ++cur_stats.bad_writes;
        return;
    }
    open_row_for_writing(static_cast<unsigned>(row));
    set_rgb(column, row, rgb);
}

[[gnu::noinline]] void set_alpha_other_row(int column, int row, unsigned char alpha) {
    if (static_cast<unsigned>(column) >= cur_w || static_cast<unsigned>(row) >= cur_h) {
        ++cur_stats.bad_writes;
        return;
    }
    open_row_for_writing(static_cast<unsigned>(row));
    set_alpha(column, row, alpha);
}

}  // namespace

namespace {

// The output of a pass over frames: another frame than the input, made the
// input's size.
PixelsOut output_for(const Frame &input, Frame &output) {
    if (&input == &output) throw std::invalid_argument("standin::FramePass: input and output must differ");
    output.resize(input.width(), input.height());
    return output.pixels();
}

}  // namespace

FramePass::FramePass(const Frame &input, Frame &output, int frame, double time)
    : FramePass(input.pixels(), output_for(input, output), frame, time) {}

FramePass::FramePass(PixelsIn input, PixelsOut output, int frame, double time) {
    if (pass_active) throw std::logic_error("standin::FramePass: a frame pass is already running");
    if (output.width != input.width || output.height != input.height)
        throw std::invalid_argument("standin::FramePass: the output is " + std::to_string(output.width) + "x" +
                                    std::to_string(output.height) + ", the input " + std::to_string(input.width) +
                                    "x" + std::to_string(input.height));
    const std::size_t bytes = static_cast<std::size_t>(input.width) * static_cast<std::size_t>(input.height) * 4;
    if (bytes > 0 && input.rgba < output.rgba + bytes && output.rgba < input.rgba + bytes)
        throw std::invalid_argument("standin::FramePass: input and output must not overlap");
    // The output's pixels come from the input row by row.
    pass_active = true;
    cur_in = input.rgba;
    cur_out = output.rgba;
    cur_w = static_cast<unsigned>(input.width);
    cur_h = static_cast<unsigned>(input.height);
    // A line is at least one byte so that a zero-width frame still hands out
    // a valid pointer. The lines keep their memory from pass to pass.
    for (auto &l : line_buf) l.resize(cur_w ? cur_w : 1);
    for (auto &l : spare_buf) l.resize(cur_w ? cur_w : 1);
    for (unsigned &r : spare_row) r = ~0u;
    alpha_plane.resize(static_cast<std::size_t>(cur_w) * cur_h + 1);   // + 1: never a null data()
    alpha_kept.assign(cur_h, 0);
    zero_line.assign(cur_w ? cur_w : 1, 0);
    cur_stats = {};
    row_copied.assign(cur_h, 0);
    close_row();

    access_.width = input.width;
    access_.height = input.height;
    access_.frame = frame;
    access_.time = time;
    access_.getLine = get_line;
    access_.setRGB = set_rgb;
    access_.setAlpha = set_alpha;
}

FramePass::~FramePass() {
    copy_unwritten_rows();
    close_row();
    pass_active = false;
    cur_in = nullptr;
    cur_out = nullptr;
    cur_w = cur_h = 0;
}

PassStats FramePass::stats() const { return cur_stats; }

PassStats run_pass(const ImageFilterHandler &table, LWInstance instance, const Frame &input,
                   Frame &output, int frame, double time) {
    return run_pass(table, instance, input.pixels(), output_for(input, output), frame, time);
}

PassStats run_pass(const ImageFilterHandler &table, LWInstance instance, PixelsIn input, PixelsOut output,
                   int frame, double time) {
    FramePass pass(input, output, frame, time);
    if (table.process) table.process(instance, pass.access());
    return pass.stats();
}

}  // namespace standin
