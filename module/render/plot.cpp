#include "render/plot.h"

#include "render/frame_state.h"
#include "render/numeric.h"

namespace ovra {

namespace {

void store(long long x, long long y, const unsigned char *rgb) {
    const long long i = y * i_width + x;
    rbuf[i] = rgb[0];
    gbuf[i] = rgb[1];
    bbuf[i] = rgb[2];
}

// The error-accumulating walk shared by putline and rline.
template <typename Plot>
void walk(int x1, int y1, int x2, int y2, Plot plot) {
    const long long dx = static_cast<long long>(x2) - x1;
    const long long dy = static_cast<long long>(y2) - y1;
    const int stepx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int stepy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const long long ax = dx < 0 ? -dx : dx;
    const long long ay = dy < 0 ? -dy : dy;
    const long long n = ax > ay ? ax : ay;
    long long x = x1, y = y1, ex = 0, ey = 0;
    for (long long s = 0; s < n + 2; ++s) {
        plot(x, y);
        ex += ax;
        if (ex > n) { ex -= n; x += stepx; }
        ey += ay;
        if (ey > n) { ey -= n; y += stepy; }
    }
}

}  // namespace

void putpixl(int x, int y, const unsigned char *rgb) {
    if (i_pixel == 0) {
        if (inside(x, y)) store(x, y, rgb);
        return;
    }
    const long long p = i_pixel;
    for (long long u = x - p; u <= x + p; ++u)
        for (long long v = y - p; v <= y + p; ++v)
            if (inside(u, v)) store(u, v, rgb);
}

void rpixl(int x, int y, const unsigned char *rgb, double a) {
    if (!inside(x, y)) return;
    const long long i = static_cast<long long>(y) * i_width + x;
    unsigned char *planes[3] = {rbuf, gbuf, bbuf};
    for (int c = 0; c < 3; ++c) {
        const double v = planes[c][i] * (1.0 - a) + rgb[c] * a;
        planes[c][i] = low_byte(saturate_trunc(v));
    }
}

void putline(int x1, int y1, int x2, int y2, const unsigned char *rgb) {
    walk(x1, y1, x2, y2, [rgb](long long x, long long y) {
        putpixl(static_cast<int>(x), static_cast<int>(y), rgb);
    });
}

void rline(int x1, int y1, int x2, int y2, const unsigned char *rgb, double a) {
    walk(x1, y1, x2, y2, [rgb, a](long long x, long long y) {
        rpixl(static_cast<int>(x), static_cast<int>(y), rgb, a);
    });
}

}  // namespace ovra
