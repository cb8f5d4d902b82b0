// Pixel and line plotting into the working planes. Colours are three bytes,
// red, green, blue. Points outside the image are skipped.
//
// Every primitive clips its work to the image first: a segment or a square
// of any size costs about as much as its visible part, and draws exactly the
// pixels of the plain walk described with each function.
#ifndef OVRA_RENDER_PLOT_H
#define OVRA_RENDER_PLOT_H

namespace ovra {

// Opaque point, expanded to a (2 * i_pixel + 1)-pixel square; i_pixel < 0 draws nothing.
void putpixl(int x, int y, const unsigned char *rgb);

// Opaque segment through putpixl: n + 2 plots, the start point twice.
//
// The walk: dx = x2 - x1, dy = y2 - y1, ax = |dx|, ay = |dy|, n = max(ax, ay);
// from (x1, y1) with ex = ey = 0, n + 2 times: plot (x, y); ex += ax, and if
// ex > n then ex -= n and x steps toward x2; the same for y.
void putline(int x1, int y1, int x2, int y2, const unsigned char *rgb);

// One pixel blended as old * (1 - a) + c * a, never expanded.
void rpixl(int x, int y, const unsigned char *rgb, double a);

// Segment through rpixl, walked exactly like putline: the start pixel is
// blended twice.
void rline(int x1, int y1, int x2, int y2, const unsigned char *rgb, double a);

// The same point and segment with 64-bit coordinates, for shapes whose corners
// (x + w, cx - r) can leave the int range; the plot follows the exact integer
// result. Coordinates must lie within +-2^40.
void putpixl_wide(long long x, long long y, const unsigned char *rgb);
void putline_wide(long long x1, long long y1, long long x2, long long y2,
                  const unsigned char *rgb);

}  // namespace ovra

#endif
