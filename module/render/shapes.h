// The shapes of the static HUD. Coordinates are image pixels; the colour is
// three bytes, red, green, blue. Every shape is clipped to the image before
// its loops start, so its cost follows its visible part, and sums such as
// x + w are formed in 64 bits, so no argument overflows.
#ifndef OVRA_RENDER_SHAPES_H
#define OVRA_RENDER_SHAPES_H

namespace ovra {

// Outline of columns x .. x + w and rows y .. y + h, as four putline edges:
// top, left, right, bottom. Negative h or w draw upward or leftward.
void putbox(int x, int y, int h, int w, const unsigned char *rgb);

// Outline of a circle with the integer midpoint walk: x = 0, y = r,
// d = 3 - 2r; plot the eight symmetric points (putpixl); if d < 0 then
// d += 4x + 6, else d += 4(x - y) + 10 and y -= 1; x += 1; repeat while
// x < y. Points with x == y are never plotted (r = 3 leaves the diagonals
// open). r <= 0 draws nothing.
void putcircle(int cx, int cy, int r, const unsigned char *rgb);

// Upright cross: the vertical bar (x, y - h/2) to (x, y + h/2), then the
// horizontal bar (x - w/2, y) to (x + w/2, y), halves truncated toward zero.
void putcross(int x, int y, int h, int w, const unsigned char *rgb);

// Filled w x h rectangle from (x, y), blended as old * f + c * (1 - f) with
// f = t / 100 (t = 100 leaves the image, 0 paints the colour); never expanded.
void puttbox(int x, int y, int h, int w, const unsigned char *rgb, int t);

// Filled s x s square from (x, y), every pixel as rpixl with a = 1.0 leaves
// it: the colour itself.
void blinkcircle(int x, int y, int s, const unsigned char *rgb);

}  // namespace ovra

#endif
