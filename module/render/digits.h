// The built-in 8 x 8 dot font of the ten decimal digits and the two
// operations that draw with it. Glyphs are scaled by i_digits: every dot
// becomes an i_digits x i_digits square and a character cell is 8 * i_digits
// pixels wide and high. Digits are opaque, ignore the pixel expansion and
// skip pixels outside the image one by one.
#ifndef OVRA_RENDER_DIGITS_H
#define OVRA_RENDER_DIGITS_H

namespace ovra {

// num[digit][row][column]: 1 is a dot. Row 0, row 7, column 0 and column 7
// of every glyph are empty, which spaces the characters.
extern const int num[10][8][8];

// Draws one digit glyph with its cell's top-left corner at (x, y).
// A digit outside 0 to 9 draws nothing (the font has no other glyphs).
void ptchar(int x, int y, int digit, const unsigned char *rgb);

// Draws a NUL-terminated text left to right from (x, y), one cell per
// character. A digit character draws its glyph; any other character draws
// the glyph 0.
void putstring(int x, int y, const char *text, const unsigned char *rgb);

}  // namespace ovra

#endif
