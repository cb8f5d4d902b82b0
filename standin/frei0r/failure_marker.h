// The mark of a frame whose HUD could not be drawn: a red and white striped
// border, so that an editor's preview and a rendered file show that the HUD
// is missing where a clean frame would pass for one with nothing to show.
#ifndef STANDIN_FREI0R_FAILURE_MARKER_H
#define STANDIN_FREI0R_FAILURE_MARKER_H

#include <cstdint>

namespace standin::frei0r {

// The border's width in pixels for a frame: a sixteenth of its shorter side,
// at least 2 (all of a frame narrower than that).
unsigned failure_marker_width(unsigned width, unsigned height);

// Paints the border into `rgba` (width x height RGBA pixels, rows from the
// top, each `row_pixels` from the one before; 0: `width`): diagonal stripes
// of opaque red and white, as wide as the border. The inside of the frame is
// left as it is. Allocates nothing.
void draw_failure_marker(uint8_t *rgba, unsigned width, unsigned height, unsigned row_pixels = 0) noexcept;

}  // namespace standin::frei0r

#endif
