// Plain reference walks of the drawing primitives, written step by step as
// the primitives are described, with no clipping of the walks: the clipped
// primitives must give the same pixels. Coordinates are 64-bit, so sums such
// as x + w have their exact integer values.
#ifndef HUD_TESTS_MODULE_RENDER_REFERENCE_H
#define HUD_TESTS_MODULE_RENDER_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "render/frame_state.h"

namespace ref {

using i64 = long long;
using Point = std::pair<i64, i64>;

using ovra::bbuf;
using ovra::gbuf;
using ovra::i_height;
using ovra::i_pixel;
using ovra::i_width;
using ovra::rbuf;

inline bool inside(i64 x, i64 y) { return x >= 0 && y >= 0 && x < i_width && y < i_height; }

inline unsigned char low8(double v) {
    // The primitives saturate a blend beyond the int range; no test here
    // reaches that, so a plain conversion is exact.
    return static_cast<unsigned char>(static_cast<long long>(std::trunc(v)) & 0xff);
}

// Opaque square of side 2 * i_pixel + 1, outside pixels skipped. The loops
// stop one past the image edges, which skips the same pixels as testing each
// one, so that a huge i_pixel stays cheap.
inline void putpixl(i64 x, i64 y, const unsigned char *rgb) {
    const i64 p = i_pixel;
    if (p == 0) {
        if (inside(x, y)) {
            const i64 i = y * i_width + x;
            rbuf[i] = rgb[0];
            gbuf[i] = rgb[1];
            bbuf[i] = rgb[2];
        }
        return;
    }
    for (i64 u = std::max<i64>(x - p, -1); u <= std::min<i64>(x + p, i_width); ++u)
        for (i64 v = std::max<i64>(y - p, -1); v <= std::min<i64>(y + p, i_height); ++v)
            if (inside(u, v)) {
                const i64 i = v * i_width + u;
                rbuf[i] = rgb[0];
                gbuf[i] = rgb[1];
                bbuf[i] = rgb[2];
            }
}

inline void rpixl(i64 x, i64 y, const unsigned char *rgb, double a) {
    if (!inside(x, y)) return;
    const i64 i = y * i_width + x;
    unsigned char *planes[3] = {rbuf, gbuf, bbuf};
    for (int c = 0; c < 3; ++c) planes[c][i] = low8(planes[c][i] * (1 - a) + rgb[c] * a);
}

// The error-accumulating walk: calls plot n + 2 times.
template <typename Plot>
void walk(i64 x1, i64 y1, i64 x2, i64 y2, Plot plot) {
    const i64 dx = x2 - x1, dy = y2 - y1;
    const i64 stepx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const i64 stepy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const i64 ax = std::abs(dx), ay = std::abs(dy);
    const i64 n = std::max(ax, ay);
    i64 x = x1, y = y1, ex = 0, ey = 0;
    for (i64 s = 0; s < n + 2; ++s) {
        plot(x, y);
        ex += ax;
        if (ex > n) { ex -= n; x += stepx; }
        ey += ay;
        if (ey > n) { ey -= n; y += stepy; }
    }
}

inline std::vector<Point> line_points(i64 x1, i64 y1, i64 x2, i64 y2) {
    std::vector<Point> points;
    walk(x1, y1, x2, y2, [&](i64 x, i64 y) { points.emplace_back(x, y); });
    return points;
}

inline void putline(i64 x1, i64 y1, i64 x2, i64 y2, const unsigned char *rgb) {
    if (i_pixel < 0) return;     // every plot would draw nothing
    walk(x1, y1, x2, y2, [rgb](i64 x, i64 y) { putpixl(x, y, rgb); });
}

inline void rline(i64 x1, i64 y1, i64 x2, i64 y2, const unsigned char *rgb, double a) {
    walk(x1, y1, x2, y2, [rgb, a](i64 x, i64 y) { rpixl(x, y, rgb, a); });
}

inline void putbox(i64 x, i64 y, i64 h, i64 w, const unsigned char *rgb) {
    putline(x, y, x + w, y, rgb);
    putline(x, y, x, y + h, rgb);
    putline(x + w, y, x + w, y + h, rgb);
    putline(x, y + h, x + w, y + h, rgb);
}

inline void putcross(i64 x, i64 y, i64 h, i64 w, const unsigned char *rgb) {
    putline(x, y - h / 2, x, y + h / 2, rgb);
    putline(x - w / 2, y, x + w / 2, y, rgb);
}

inline void putcircle(i64 cx, i64 cy, i64 r, const unsigned char *rgb) {
    if (r <= 0 || i_pixel < 0) return;
    i64 x = 0, y = r, d = 3 - 2 * r;
    do {
        putpixl(cx + x, cy + y, rgb);
        putpixl(cx + x, cy - y, rgb);
        putpixl(cx - x, cy + y, rgb);
        putpixl(cx - x, cy - y, rgb);
        putpixl(cx + y, cy + x, rgb);
        putpixl(cx + y, cy - x, rgb);
        putpixl(cx - y, cy + x, rgb);
        putpixl(cx - y, cy - x, rgb);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    } while (x < y);
}

inline void puttbox(i64 x, i64 y, i64 h, i64 w, const unsigned char *rgb, int t) {
    const double f = t / 100.0;
    unsigned char *planes[3] = {rbuf, gbuf, bbuf};
    for (i64 u = std::max<i64>(x, -1); u <= std::min<i64>(x + w - 1, i_width); ++u)
        for (i64 v = std::max<i64>(y, -1); v <= std::min<i64>(y + h - 1, i_height); ++v)
            if (inside(u, v)) {
                const i64 i = v * i_width + u;
                for (int c = 0; c < 3; ++c)
                    planes[c][i] = low8(planes[c][i] * f + rgb[c] * (1 - f));
            }
}

inline void blinkcircle(i64 x, i64 y, i64 s, const unsigned char *rgb) {
    for (i64 u = std::max<i64>(x, -1); u <= std::min<i64>(x + s - 1, i_width); ++u)
        for (i64 v = std::max<i64>(y, -1); v <= std::min<i64>(y + s - 1, i_height); ++v)
            rpixl(u, v, rgb, 1.0);
}

}  // namespace ref

#endif
