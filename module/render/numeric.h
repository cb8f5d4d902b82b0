// Number conversions shared by the drawing code.
#ifndef OVRA_RENDER_NUMERIC_H
#define OVRA_RENDER_NUMERIC_H

#include <climits>
#include <cmath>

namespace ovra {

// Truncates toward zero to an int, saturating at the int range: the same
// result as a plain conversion for every value in range, INT_MAX or INT_MIN
// beyond it, and 0 for NaN (which has no sound integer value).
inline int saturate_trunc(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

// The low 8 bits of an int, as every stored byte takes them.
inline unsigned char low_byte(int v) { return static_cast<unsigned char>(v & 0xff); }

}  // namespace ovra

#endif
