// Pixel and line plotting into the working planes. Colours are three bytes,
// red, green, blue. Points outside the image are skipped.
#ifndef OVRA_RENDER_PLOT_H
#define OVRA_RENDER_PLOT_H

namespace ovra {

// Opaque point, expanded to a (2 * i_pixel + 1)-pixel square; i_pixel < 0 draws nothing.
void putpixl(int x, int y, const unsigned char *rgb);

// Opaque segment through putpixl: n + 2 plots, the start point twice.
void putline(int x1, int y1, int x2, int y2, const unsigned char *rgb);

// One pixel blended as old * (1 - a) + c * a, never expanded.
void rpixl(int x, int y, const unsigned char *rgb, double a);

// Segment through rpixl, walked exactly like putline.
void rline(int x1, int y1, int x2, int y2, const unsigned char *rgb, double a);

}  // namespace ovra

#endif
