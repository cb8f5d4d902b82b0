// The radar: a sweep turning with the frame number, trailed by fading lines,
// and square dots for up to eight items placed relative to the scene's first
// camera.
#ifndef OVRA_RENDER_RADAR_H
#define OVRA_RENDER_RADAR_H

namespace ovra {

// The most trail lines drawn: ten full turns of the sweep.
constexpr int kMaxTrailLines = 3600;

// Draws `trail` lines from the centre (cx, cy), r pixels long: the leading
// one at `angle` degrees of 1/57.3 radian (0 points down, growing angles turn
// clockwise on the screen) at full intensity, each further one a degree
// behind and weaker by 1/trail. A trail of 0 or below draws nothing; of a
// longer trail than kMaxTrailLines only the first kMaxTrailLines are drawn.
void putradar(int cx, int cy, int r, int angle, int trail, const unsigned char *rgb);

// Draws an opaque size x size square with its top-left corner at (x, y),
// every pixel as rpixl with a = 1.0 leaves it; a size of 0 or below draws
// nothing.
void radpixl(int x, int y, int size, const unsigned char *rgb);

}  // namespace ovra

#endif
