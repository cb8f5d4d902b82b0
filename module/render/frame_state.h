// Module-level state of the frame pass: the three working planes and the
// frame parameters that the drawing primitives read. The frame pass sets them
// at the start of every pass; passes never overlap.
#ifndef OVRA_RENDER_FRAME_STATE_H
#define OVRA_RENDER_FRAME_STATE_H

namespace ovra {

// Planes of i_width x i_height bytes; pixel (x, y) at index y * i_width + x.
extern unsigned char *rbuf;
extern unsigned char *gbuf;
extern unsigned char *bbuf;

extern int i_width;     // image width in pixels
extern int i_height;    // image height in pixels
extern int i_pixel;     // pixel-expansion radius of putpixl
extern int i_digits;    // glyph scale of the digit font

// True when (x, y) lies inside the image.
inline bool inside(long long x, long long y) {
    return x >= 0 && y >= 0 && x < i_width && y < i_height;
}

}  // namespace ovra

#endif
