// The outline that keeps a HUD legible over bright footage: a border of a
// given width and colour around every HUD pixel, drawn under the HUD and over
// what lies beneath it.
//
// Which pixels are the HUD's comes from a HUD-only layer of the same frame
// (outline_layers.h renders it): a pixel the layer holds with alpha above 0.
// The border is every pixel within `width` of a HUD pixel, measured as a
// disc (dx^2 + dy^2 <= width^2), that no HUD covers. Its colour is laid over
// the image's pixel with straight alpha ("over"), in whole numbers:
//
//   A = a * 255 + p_a * (255 - a)                    (the result's alpha, x 255)
//   C = (c * a * 255 + p_c * p_a * (255 - a) + A / 2) / A     for each colour
//   alpha = (A + 127) / 255
//
// with (c, a) the outline's colour and alpha and (p_c, p_a) the pixel's, so
// over opaque footage C = (c * a + p_c * (255 - a)) / 255, rounded.
#ifndef STANDIN_OUTLINE_H
#define STANDIN_OUTLINE_H

#include <cstdint>
#include <vector>

#include "standin/host/frame.h"
#include "standin/scene/scene.h"

namespace standin {

// One byte per pixel, rows from the top: 1 where set, 0 elsewhere.
using PixelMask = std::vector<uint8_t>;

// The pixels a HUD-only layer holds: alpha above 0.
PixelMask hud_pixels(const Frame &layer);

// The mask grown by a disc of `radius` pixels: a pixel is set when a set
// pixel lies within dx^2 + dy^2 <= radius^2 of it. radius 0 returns the mask.
PixelMask dilate(const PixelMask &mask, int width, int height, int radius);

// Lays `colour` over one RGBA pixel, by the rule above.
void lay_over(uint8_t *pixel, const std::array<uint8_t, 4> &colour);

// Draws the outline of the pixels of `hud` into `image` (of the mask's size),
// on every pixel within the outline's width of one that `covered` leaves
// free: `covered` holds the HUD's own pixels and those of any HUD drawn over
// it later.
void draw_outline(Frame &image, const PixelMask &hud, const PixelMask &covered, const Outline &outline);

}  // namespace standin

#endif
