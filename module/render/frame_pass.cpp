#include "render/frame_pass.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "render/frame_state.h"
#include "shell/services.h"

namespace ovra {

void base_size(int basesize, int &width, int &height) {
    switch (basesize) {
        case 1: width = 320; height = 240; return;
        case 2: width = 640; height = 480; return;
        case 3: width = 1280; height = 960; return;
        case 4: width = 2560; height = 1920; return;
        default: width = 160; height = 120; return;
    }
}

FrameContext frame_context(const hudinst &inst, int width, int height, int frame, double time) {
    int base_w = 0, base_h = 0;
    base_size(inst.basesize, base_w, base_h);
    FrameContext ctx;
    ctx.sx = static_cast<double>(width) / base_w;
    ctx.sy = static_cast<double>(height) / base_h;
    ctx.frame = frame;
    ctx.time = time;
    ctx.items = itemid;
    return ctx;
}

namespace {

void free_planes() {
    std::free(rbuf);
    std::free(gbuf);
    std::free(bbuf);
    rbuf = gbuf = bbuf = nullptr;
}

// Allocates the three planes in the order red, green, blue. On a failure it
// reports the error, frees what was allocated and returns false. The planes
// are not cleared: the copy-in that follows stores every byte of them before
// anything reads one, so they hold what zero-filled planes would.
bool allocate_planes(std::size_t bytes) {
    rbuf = static_cast<unsigned char *>(std::malloc(bytes));
    if (rbuf) gbuf = static_cast<unsigned char *>(std::malloc(bytes));
    if (gbuf) bbuf = static_cast<unsigned char *>(std::malloc(bytes));
    if (bbuf) return true;
    if (message) message->error("Cannot initialise plugin buffers.", "Cannot proceed with plugin.");
    free_planes();
    return false;
}

void copy_in(const FilterAccess &access, int width, int height) {
    const std::size_t w = static_cast<std::size_t>(width);
    // The planes and the line access are read into locals once: a byte
    // store into a plane could alias the module-level pointers and force a
    // reload per byte.
    unsigned char *const rp = rbuf, *const gp = gbuf, *const bp = bbuf;
    const auto get_line = access.getLine;
    std::size_t index = 0;
    for (int y = 0; y < height; ++y, index += w) {
        std::memcpy(rp + index, get_line(LWBUF_RED, y), w);
        std::memcpy(gp + index, get_line(LWBUF_GREEN, y), w);
        std::memcpy(bp + index, get_line(LWBUF_BLUE, y), w);
    }
}

// Pixels handed back per run: the colours and output alphas of a run are
// laid out on the stack before its calls are made.
constexpr std::size_t kWriteRun = 256;

// Lays out N pixels as red, green, blue and output alpha, four bytes each.
// The output alpha is 255 when "HUD to Alpha" is on and the colour is not
// black, the incoming alpha otherwise: the incoming alpha ORed with `rule`
// (0xff when the rule is on, else 0) for a lit pixel gives exactly that
// without a branch. With N known here the compiler turns the loop into a
// few vector instructions for a block of 16.
template <std::size_t N>
inline void lay_out_pixels(unsigned char *__restrict out, const unsigned char *__restrict red,
                           const unsigned char *__restrict green, const unsigned char *__restrict blue,
                           const unsigned char *__restrict alpha, unsigned char rule) {
    for (std::size_t i = 0; i < N; ++i) {
        const unsigned char r = red[i], g = green[i], b = blue[i];
        const unsigned char lit = (r | g | b) != 0 ? rule : 0;
        out[4 * i] = r;
        out[4 * i + 1] = g;
        out[4 * i + 2] = b;
        out[4 * i + 3] = static_cast<unsigned char>(alpha[i] | lit);
    }
}

// Lays out n pixels in blocks of 16 and the rest one by one.
void lay_out_run(unsigned char *out, const unsigned char *red, const unsigned char *green,
                 const unsigned char *blue, const unsigned char *alpha, std::size_t n, bool toalpha) {
    constexpr std::size_t block = 16;
    const unsigned char rule = toalpha ? 0xff : 0;
    std::size_t i = 0;
    for (; i + block <= n; i += block)
        lay_out_pixels<block>(out + 4 * i, red + i, green + i, blue + i, alpha + i, rule);
    for (; i < n; ++i) lay_out_pixels<1>(out + 4 * i, red + i, green + i, blue + i, alpha + i, rule);
}

// Hands every pixel back, row by row and left to right: its colour through
// set-RGB, then its alpha through set-alpha, 255 when "HUD to Alpha" is on
// and the colour is not black, the incoming alpha otherwise. The calls are
// the pass's cost, two per pixel, so the loop around them holds nothing but
// the column, the row, the run's cursor and the two functions: each call
// reads its bytes from the laid-out run, and no plane pointer, alpha line or
// rule is reloaded between calls.
void write_back(const FilterAccess &access, int width, int height, bool toalpha) {
    const std::size_t w = static_cast<std::size_t>(width);
    const unsigned char *const rp = rbuf, *const gp = gbuf, *const bp = bbuf;
    const auto get_line = access.getLine;
    const auto set_rgb = access.setRGB;
    const auto set_alpha = access.setAlpha;
    unsigned char run[4 * kWriteRun];
    std::size_t row_start = 0;
    for (int y = 0; y < height; ++y, row_start += w) {
        const unsigned char *alpha = get_line(LWBUF_ALPHA, y);
        for (std::size_t x0 = 0; x0 < w; x0 += kWriteRun) {
            const std::size_t n = w - x0 < kWriteRun ? w - x0 : kWriteRun;
            const std::size_t at = row_start + x0;
            lay_out_run(run, rp + at, gp + at, bp + at, alpha + x0, n, toalpha);
            const unsigned char *pixel = run;
            const int end = static_cast<int>(x0 + n);
            for (int x = static_cast<int>(x0); x < end; ++x, pixel += 4) {
                set_rgb(x, y, pixel);
                set_alpha(x, y, pixel[3]);
            }
        }
    }
}

}  // namespace

void process(LWInstance handle, const FilterAccess *access) {
    if (!handle || !access) return;
    if (access->width <= 0 || access->height <= 0) return;
    hudinst &inst = *static_cast<hudinst *>(handle);
    const int width = access->width;
    const int height = access->height;

    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!allocate_planes(bytes)) return;

    i_width = width;
    i_height = height;
    i_pixel = inst.pixel;
    i_digits = inst.digits == INT_MAX ? INT_MAX : inst.digits + 1;

    FrameContext ctx = frame_context(inst, width, height, access->frame, access->time);

    copy_in(*access, width, height);

    draw_tboxes(inst, ctx);
    draw_horizon(inst, ctx);
    draw_circles(inst, ctx);
    draw_boxes(inst, ctx);
    draw_lines(inst, ctx);
    draw_crosses(inst, ctx);
    draw_blinkers(inst, ctx);
    draw_radar(inst, ctx);
    draw_meters(inst, ctx);
    draw_readout(inst, ctx);

    write_back(*access, width, height, inst.toalpha != 0);
    free_planes();
}

}  // namespace ovra
