// Clipping and covering helpers for the plotting primitives.
//
// Every drawing loop is clipped to the image before it starts, so the work is
// bounded by what can be seen whatever the arguments are. Coordinates here are
// 64-bit: the shapes add ints (x + w, cx + r), which can leave the int range,
// and the drawing then follows the exact integer result.
#ifndef OVRA_RENDER_RASTER_H
#define OVRA_RENDER_RASTER_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/frame_state.h"

namespace ovra::raster {

using i64 = long long;
using u64 = std::uint64_t;

// Clips the closed interval [lo, hi] of one image axis to the pixels
// 0 .. size - 1. Returns false when nothing of it is left (also when lo > hi
// or size <= 0); lo and hi are then unspecified.
inline bool clip_interval(i64 &lo, i64 &hi, i64 size) {
    if (lo < 0) lo = 0;
    if (hi > size - 1) hi = size - 1;
    return lo <= hi;
}

using u128 = unsigned __int128;

// Paints columns lo .. hi of row v, already clipped, with an opaque colour.
inline void fill_span(i64 v, i64 lo, i64 hi, const unsigned char rgb[3]) {
    const i64 start = v * i_width + lo;
    const std::size_t count = static_cast<std::size_t>(hi - lo + 1);
    std::memset(rbuf + start, rgb[0], count);
    std::memset(gbuf + start, rgb[1], count);
    std::memset(bbuf + start, rgb[2], count);
}

// floor(q / c) for c > 0, in 64 bits whenever q fits in them.
inline u64 floor_div(u128 q, u64 c) {
    if (q >> 64 == 0) return static_cast<u64>(q) / c;
    return static_cast<u64>(q / c);
}

// Floor of the square root of v.
inline u64 isqrt(u64 v) {
    u64 r = static_cast<u64>(std::sqrt(static_cast<double>(v)));
    if (r > 0xffffffffULL) r = 0xffffffffULL;
    while (r * r > v) --r;
    while (r < 0xffffffffULL && (r + 1) * (r + 1) <= v) ++r;
    return r;
}

// The union of the (2p + 1)-pixel squares centred on the points of a path,
// clipped to the image and handed out as one column span per image row:
// span(row, first_col, last_col). Nothing is handed out for p < 0.
//
// The path's points are s = 0 .. last(); both col(s) and row(s) are monotone
// in s, and consecutive points differ by at most 1 in each coordinate. So the
// points whose squares reach row v form one run of s, found by
// rows(v - p, v + p, sa, sb), and their squares cover exactly the columns
// from the smaller of col(sa), col(sb) minus p to the larger plus p. The cost
// is one rows() query per image row the path can reach, plus the pixels of
// the spans: bounded by the image, not by the length of the path or by p.
template <typename Path, typename Span>
void cover(const Path &path, i64 p, Span span) {
    if (p < 0) return;
    const i64 last = path.last();
    i64 r0 = path.row(0), r1 = path.row(last);
    i64 c0 = path.col(0), c1 = path.col(last);
    if (r0 > r1) { const i64 t = r0; r0 = r1; r1 = t; }
    if (c0 > c1) { const i64 t = c0; c0 = c1; c1 = t; }
    i64 vlo = r0 - p, vhi = r1 + p;
    i64 ulo = c0 - p, uhi = c1 + p;
    if (!clip_interval(vlo, vhi, i_height) || !clip_interval(ulo, uhi, i_width)) return;
    for (i64 v = vlo; v <= vhi; ++v) {
        i64 sa = 0, sb = 0;
        if (!path.rows(v - p, v + p, sa, sb)) continue;
        i64 a = path.col(sa), b = path.col(sb);
        if (a > b) { const i64 t = a; a = b; b = t; }
        i64 lo = a - p, hi = b + p;
        if (clip_interval(lo, hi, i_width)) span(v, lo, hi);
    }
}

}  // namespace ovra::raster

#endif
