#include "render/shapes.h"

#include "render/frame_state.h"
#include "render/numeric.h"
#include "render/plot.h"
#include "render/raster.h"

namespace ovra {

using raster::i64;
using raster::u128;
using raster::u64;

namespace {

// The first octant of the midpoint walk of radius r (1 .. 2^31 - 1), in
// closed form, so that any part of it can be reached without walking there.
//
// The decision value at the point (x, y) is d = 2(x + 1)^2 + y^2 + (y - 1)^2
// - 2r^2: it is 3 - 2r at (0, r), and both updates keep it so. So the walk
// keeps y for x + 1 exactly when Q(x + 1, y) < 0, with
// Q(j, Y) = 4j^2 + (2Y - 1)^2 + 1 - 4r^2, increasing in Y >= 1. Let T(j) be
// the largest Y with Q(j, Y) < 0. While the walk goes on (j <= y - 1 at the
// step to x = j) the y it holds is at most T(j) + 1, since
// Q(j, y - 1) = Q(j - 1, y) + 8(j - y) + 4 < Q(j - 1, y) < 0; hence
// y(j) = min(r, T(j)) at every point the walk plots, and at its last step,
// where it may differ, both values stop the walk alike.
//
// The walk plots x = 0 .. count - 1, with y(0) = r. All squares fit in
// 64 bits: 4r^2 < 2^64.
struct Arc {
    u64 r;
    i64 count = 0;

    explicit Arc(int radius) : r(static_cast<u64>(radius)) {
        // The walk stops at the first x >= 1 with x >= y(x); y(r) = 0.
        i64 lo = 1, hi = static_cast<i64>(r);
        while (lo < hi) {
            const i64 mid = lo + (hi - lo) / 2;
            if (mid >= y(mid)) hi = mid; else lo = mid + 1;
        }
        count = lo;
    }

    i64 y(i64 x) const {
        if (x == 0) return static_cast<i64>(r);
        const u64 ux = static_cast<u64>(x);
        if (ux >= r) return 0;
        const u64 e = 4 * r * r - 4 * ux * ux - 1;            // >= 8r - 5
        const i64 t = static_cast<i64>((raster::isqrt(e - 1) + 1) / 2);
        return t < static_cast<i64>(r) ? t : static_cast<i64>(r);
    }

    // The largest plotted x whose y is at least yv, or -1 when there is none.
    i64 last_at_least(i64 yv) const {
        if (yv > static_cast<i64>(r)) return -1;
        if (yv <= 1) return count - 1;              // every plotted y is at least 1
        const u64 m = 2 * static_cast<u64>(yv) - 1;
        const u64 f = 4 * r * r - m * m - 1;        // 4x^2 < f keeps y >= yv; f >= 4r - 2
        const i64 x = static_cast<i64>(raster::isqrt((f - 1) / 4));
        return x < count - 1 ? x : count - 1;
    }
};

// One of the eight symmetric copies of the arc as a path for raster::cover:
// point s is (cx + cs * s, cy + rs * y(s)), or with the two roles swapped.
struct Octant {
    const Arc &arc;
    i64 cx, cy;
    int cs, rs;
    bool swapped;   // column follows y(s), row follows s

    i64 last() const { return arc.count - 1; }
    i64 col(i64 s) const { return cx + cs * (swapped ? arc.y(s) : s); }
    i64 row(i64 s) const { return cy + rs * (swapped ? s : arc.y(s)); }

    bool rows(i64 lo, i64 hi, i64 &sa, i64 &sb) const {
        const i64 vlo = rs > 0 ? lo - cy : cy - hi;
        const i64 vhi = rs > 0 ? hi - cy : cy - lo;
        if (swapped) {
            sa = vlo > 0 ? vlo : 0;
            sb = vhi < last() ? vhi : last();
        } else {                                    // y(s) falls as s grows
            sa = arc.last_at_least(vhi + 1) + 1;
            sb = arc.last_at_least(vlo);
        }
        return sa <= sb;
    }
};

}  // namespace

void putbox(int x, int y, int h, int w, const unsigned char *rgb) {
    const i64 x2 = static_cast<i64>(x) + w, y2 = static_cast<i64>(y) + h;
    putline_wide(x, y, x2, y, rgb);
    putline_wide(x, y, x, y2, rgb);
    putline_wide(x2, y, x2, y2, rgb);
    putline_wide(x, y2, x2, y2, rgb);
}

void putcross(int x, int y, int h, int w, const unsigned char *rgb) {
    const i64 hh = h / 2, hw = w / 2;
    putline_wide(x, y - hh, x, y + hh, rgb);
    putline_wide(x - hw, y, x + hw, y, rgb);
}

// The eight copies are drawn one after another instead of point by point:
// the plots are opaque and of one colour, so only the set of pixels counts.
void putcircle(int cx, int cy, int r, const unsigned char *rgb) {
    if (r <= 0 || i_pixel < 0) return;
    const unsigned char colour[3] = {rgb[0], rgb[1], rgb[2]};
    const Arc arc(r);
    const auto fill = [&colour](i64 v, i64 lo, i64 hi) { raster::fill_span(v, lo, hi, colour); };
    static const struct { int cs, rs; bool swapped; } copies[8] = {
        {1, 1, false}, {1, -1, false}, {-1, 1, false}, {-1, -1, false},
        {1, 1, true},  {1, -1, true},  {-1, 1, true},  {-1, -1, true},
    };
    for (const auto &c : copies)
        raster::cover(Octant{arc, cx, cy, c.cs, c.rs, c.swapped}, i_pixel, fill);
}

void puttbox(int x, int y, int h, int w, const unsigned char *rgb, int t) {
    i64 ulo = x, uhi = static_cast<i64>(x) + w - 1;
    i64 vlo = y, vhi = static_cast<i64>(y) + h - 1;
    if (!raster::clip_interval(ulo, uhi, i_width) || !raster::clip_interval(vlo, vhi, i_height))
        return;
    // The blend of a byte depends on nothing but the byte: one table per
    // plane, made with the blend itself, serves every pixel.
    const double f = t / 100.0;
    unsigned char table[3][256];
    for (int c = 0; c < 3; ++c)
        for (int old = 0; old < 256; ++old)
            table[c][old] = low_byte(saturate_trunc(old * f + rgb[c] * (1.0 - f)));
    unsigned char *planes[3] = {rbuf, gbuf, bbuf};
    for (int c = 0; c < 3; ++c)
        for (i64 v = vlo; v <= vhi; ++v) {
            unsigned char *row = planes[c] + v * i_width;
            for (i64 u = ulo; u <= uhi; ++u) row[u] = table[c][row[u]];
        }
}

// rpixl with a = 1.0 stores old * 0.0 + c * 1.0, which is c exactly: every
// pixel of the square takes the colour whatever it held, so the square is
// painted a row span at a time.
void blinkcircle(int x, int y, int s, const unsigned char *rgb) {
    i64 ulo = x, uhi = static_cast<i64>(x) + s - 1;
    i64 vlo = y, vhi = static_cast<i64>(y) + s - 1;
    if (!raster::clip_interval(ulo, uhi, i_width) || !raster::clip_interval(vlo, vhi, i_height))
        return;
    const unsigned char colour[3] = {rgb[0], rgb[1], rgb[2]};
    for (i64 v = vlo; v <= vhi; ++v) raster::fill_span(v, ulo, uhi, colour);
}

}  // namespace ovra
