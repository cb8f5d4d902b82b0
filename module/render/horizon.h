// The artificial horizon: a white reticle at the image centre, tilted by an
// item's bank. rx and ry turn an integer offset by an angle; the radar sweep
// uses them too.
#ifndef OVRA_RENDER_HORIZON_H
#define OVRA_RENDER_HORIZON_H

namespace ovra {

// x * cos(angle) - y * sin(angle), angle in radians.
double rx(int x, int y, double angle);

// y * cos(angle) + x * sin(angle), angle in radians.
double ry(int x, int y, double angle);

// Draws figure `type` (0 line, 1 cross, 2 hairs, 3 diamond, 4 half box; any
// other value draws nothing) centred on (cx, cy), `height` by `width` pixels
// before rotation, turned clockwise on the screen by a positive angle, with
// putline in colour rgb. An angle that is not finite has no orientation and
// draws nothing.
void horizon(int cx, int cy, int height, int width, int type, const unsigned char *rgb,
             double angle);

}  // namespace ovra

#endif
