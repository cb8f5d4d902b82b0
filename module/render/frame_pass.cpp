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

// Allocates the three zero-filled planes in the order red, green, blue. On a
// failure it reports the error, frees what was allocated and returns false.
bool allocate_planes(std::size_t bytes) {
    rbuf = static_cast<unsigned char *>(std::calloc(bytes, 1));
    if (rbuf) gbuf = static_cast<unsigned char *>(std::calloc(bytes, 1));
    if (gbuf) bbuf = static_cast<unsigned char *>(std::calloc(bytes, 1));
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

// Hands every pixel back: its colour through set-RGB, then its alpha through
// set-alpha, 255 when "HUD to Alpha" is on and the colour is not black, the
// incoming alpha otherwise.
void write_back(const FilterAccess &access, int width, int height, bool toalpha) {
    const std::size_t w = static_cast<std::size_t>(width);
    // Locals for the same reason as in copy_in: a host call could change any
    // module-level variable, so each pixel would reload them.
    const unsigned char *const rp = rbuf, *const gp = gbuf, *const bp = bbuf;
    const auto get_line = access.getLine;
    const auto set_rgb = access.setRGB;
    const auto set_alpha = access.setAlpha;
    std::size_t index = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char *alpha = get_line(LWBUF_ALPHA, y);
        for (std::size_t x = 0; x < w; ++x, ++index) {
            const unsigned char rgb[3] = {rp[index], gp[index], bp[index]};
            const bool lit = rgb[0] + rgb[1] + rgb[2] > 0;
            set_rgb(static_cast<int>(x), y, rgb);
            set_alpha(static_cast<int>(x), y, toalpha && lit ? 255 : alpha[x]);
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
