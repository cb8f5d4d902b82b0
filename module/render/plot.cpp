#include "render/plot.h"

#include "render/frame_state.h"
#include "render/numeric.h"
#include "render/raster.h"

namespace ovra {

using raster::i64;
using raster::u64;

namespace {

void blend(i64 index, const unsigned char rgb[3], double a) {
    unsigned char *planes[3] = {rbuf, gbuf, bbuf};
    for (int c = 0; c < 3; ++c) {
        const double v = planes[c][index] * (1.0 - a) + rgb[c] * a;
        planes[c][index] = low_byte(saturate_trunc(v));
    }
}

// Blends spans of pixels with one colour and weight, each byte exactly as
// blend leaves it: the products that do not depend on the pixel, 1 - a and
// c * a, are formed once per segment (the same values blend forms each
// time). A weight of exactly 1 leaves the colour itself (old * 0 + c), so
// such spans are painted.
class SpanBlender {
public:
    SpanBlender(const unsigned char rgb[3], double a) : keep_(1.0 - a), opaque_(a == 1.0) {
        for (int c = 0; c < 3; ++c) {
            colour_[c] = rgb[c];
            added_[c] = rgb[c] * a;
        }
    }

    void span(i64 row, i64 lo, i64 hi) {
        if (opaque_) return raster::fill_span(row, lo, hi, colour_);
        const i64 start = row * i_width + lo, count = hi - lo + 1;
        unsigned char *planes[3] = {rbuf, gbuf, bbuf};
        for (int c = 0; c < 3; ++c) {
            unsigned char *p = planes[c] + start;
            for (i64 i = 0; i < count; ++i) p[i] = low_byte(saturate_trunc(p[i] * keep_ + added_[c]));
        }
    }

private:
    double keep_;
    bool opaque_;
    unsigned char colour_[3];
    double added_[3];
};

// The points of the putline walk as a path for raster::cover. Point s
// (0 .. n + 1) is where the walk plots for the (s + 1)-th time. After s
// updates an axis of length a (a <= n) has moved m(s) = 0 for s = 0 or
// a = 0, and m(s) = ceil(s * a / n) - 1 = (s * a - 1) / n otherwise: the
// error counter then lies in 1 .. n, since it is only reduced once it
// exceeds n. So the first plot with m >= M (1 <= M <= a) is
// s = M * n / a + 1, and the last with m <= M (M < a) is (M + 1) * n / a.
struct LinePath {
    i64 x1, y1;
    int stepx, stepy;
    u64 ax, ay, n;

    LinePath(i64 xa, i64 ya, i64 xb, i64 yb) : x1(xa), y1(ya) {
        const i64 dx = xb - xa, dy = yb - ya;
        stepx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
        stepy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
        ax = static_cast<u64>(dx < 0 ? -dx : dx);
        ay = static_cast<u64>(dy < 0 ? -dy : dy);
        n = ax > ay ? ax : ay;
    }

    u64 moves(i64 s, u64 a) const {
        if (s == 0 || a == 0) return 0;
        return raster::floor_div(static_cast<raster::u128>(s) * a - 1, n);
    }

    i64 last() const { return static_cast<i64>(n) + 1; }
    i64 col(i64 s) const { return x1 + stepx * static_cast<i64>(moves(s, ax)); }
    i64 row(i64 s) const { return y1 + stepy * static_cast<i64>(moves(s, ay)); }

    bool rows(i64 lo, i64 hi, i64 &sa, i64 &sb) const { return along(y1, stepy, ay, lo, hi, sa, sb); }
    bool cols(i64 lo, i64 hi, i64 &sa, i64 &sb) const { return along(x1, stepx, ax, lo, hi, sa, sb); }

    // The error counter of an axis of length a after s updates: s * a less n
    // for every move, 0 .. n.
    u64 error(i64 s, u64 a) const {
        return static_cast<u64>(static_cast<raster::u128>(s) * a - static_cast<raster::u128>(n) * moves(s, a));
    }

private:
    // The points s whose coordinate on an axis (from `origin`, `step`,
    // length a) lies in lo .. hi: one run sa .. sb, as the axis is monotone.
    bool along(i64 origin, int step, u64 a, i64 lo, i64 hi, i64 &sa, i64 &sb) const {
        if (step == 0) {
            if (origin < lo || origin > hi) return false;
            sa = 0;
            sb = last();
            return true;
        }
        i64 mlo = step > 0 ? lo - origin : origin - hi;
        i64 mhi = step > 0 ? hi - origin : origin - lo;
        if (mlo < 0) mlo = 0;
        if (mhi > static_cast<i64>(a)) mhi = static_cast<i64>(a);
        if (mlo > mhi) return false;
        sa = mlo == 0 ? 0 : static_cast<i64>(raster::floor_div(static_cast<raster::u128>(mlo) * n, a)) + 1;
        sb = mhi == static_cast<i64>(a)
                 ? last()
                 : static_cast<i64>(raster::floor_div(static_cast<raster::u128>(mhi + 1) * n, a));
        return true;
    }
};

// The plain walk of a path, from its first point inside the image to its
// last: the points inside form one run of s (both coordinates are
// monotone), found in closed form, and the walk starts there with the
// position and error counters it has at that point. plot(x, y) is called
// for every point of the run, in walk order, the start point twice when it
// is inside, as the walk plots it.
template <typename Plot>
void walk_inside(const LinePath &path, Plot plot) {
    i64 ra = 0, rb = 0, ca = 0, cb = 0;
    if (!path.rows(0, static_cast<i64>(i_height) - 1, ra, rb) ||
        !path.cols(0, static_cast<i64>(i_width) - 1, ca, cb))
        return;
    const i64 first = ra > ca ? ra : ca, last = rb < cb ? rb : cb;
    if (first > last) return;
    i64 x = path.col(first), y = path.row(first);
    u64 ex = path.error(first, path.ax), ey = path.error(first, path.ay);
    for (i64 s = first;; ++s) {
        plot(x, y);
        if (s == last) return;
        ex += path.ax;
        if (ex > path.n) { ex -= path.n; x += path.stepx; }
        ey += path.ay;
        if (ey > path.n) { ey -= path.n; y += path.stepy; }
    }
}

}  // namespace

void putpixl_wide(long long x, long long y, const unsigned char *rgb) {
    const i64 p = i_pixel;
    if (p < 0) return;
    i64 ulo = x - p, uhi = x + p, vlo = y - p, vhi = y + p;
    if (!raster::clip_interval(ulo, uhi, i_width) || !raster::clip_interval(vlo, vhi, i_height))
        return;
    const unsigned char colour[3] = {rgb[0], rgb[1], rgb[2]};
    for (i64 v = vlo; v <= vhi; ++v) raster::fill_span(v, ulo, uhi, colour);
}

void putpixl(int x, int y, const unsigned char *rgb) { putpixl_wide(x, y, rgb); }

void putline_wide(long long x1, long long y1, long long x2, long long y2,
                  const unsigned char *rgb) {
    const unsigned char colour[3] = {rgb[0], rgb[1], rgb[2]};
    raster::cover(LinePath(x1, y1, x2, y2), i_pixel,
                  [&colour](i64 v, i64 lo, i64 hi) { raster::fill_span(v, lo, hi, colour); });
}

void putline(int x1, int y1, int x2, int y2, const unsigned char *rgb) {
    putline_wide(x1, y1, x2, y2, rgb);
}

void rpixl(int x, int y, const unsigned char *rgb, double a) {
    if (!inside(x, y)) return;
    const unsigned char colour[3] = {rgb[0], rgb[1], rgb[2]};
    blend(static_cast<i64>(y) * i_width + x, colour, a);
}

// The walk itself over its visible points: a translucent plot depends on
// what the pixel holds, so each point is blended as the walk reaches it
// (the start point twice). A weight of exactly 1 paints, and the pixels the
// path covers are then painted as row spans.
void rline(int x1, int y1, int x2, int y2, const unsigned char *rgb, double a) {
    SpanBlender blender(rgb, a);
    const LinePath path(x1, y1, x2, y2);
    if (a == 1.0) {
        raster::cover(path, 0, [&blender](i64 v, i64 lo, i64 hi) { blender.span(v, lo, hi); });
        return;
    }
    walk_inside(path, [&blender](i64 x, i64 y) { blender.span(y, x, x); });
}

}  // namespace ovra
