#include "standin/scene/import/matrix_decompose.h"

#include <cmath>

namespace standin {

namespace {

// How far from right angles and from an exact last row a matrix may be:
// exporters write matrices in single precision.
constexpr double kTolerance = 1e-5;

using Column = std::array<double, 3>;

double dot(const Column &a, const Column &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Column &a) { return std::sqrt(dot(a, a)); }

Column cross(const Column &a, const Column &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Column scaled(const Column &a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// A unit quaternion of a rotation matrix (Shepperd's method: the largest of
// the four squares first, so that no division is by a small number).
Quat quaternion_of(const Mat3 &r) {
    const double trace = r[0][0] + r[1][1] + r[2][2];
    Quat q;
    if (trace > 0) {
        const double s = 2 * std::sqrt(1 + trace);
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
        q = {s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = 2 * std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]);
        q = {(r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const double s = 2 * std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]);
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4, (r[1][0] - r[0][1]) / s};
    }
    return normalized(q);
}

}  // namespace

std::optional<Trs> decompose(const std::array<double, 16> &m, std::string &why) {
    for (double v : m) {
        if (!std::isfinite(v)) {
            why = "it holds a value that is not a finite number";
            return std::nullopt;
        }
    }
    // Column-major: element (row i, column j) is m[4 j + i].
    if (std::abs(m[3]) > kTolerance || std::abs(m[7]) > kTolerance || std::abs(m[11]) > kTolerance ||
        std::abs(m[15] - 1) > kTolerance) {
        why = "its last row is not 0 0 0 1 (a projection, not a placement)";
        return std::nullopt;
    }
    Trs trs;
    trs.translation = {m[12], m[13], m[14]};
    std::array<Column, 3> axis;
    for (int j = 0; j < 3; ++j) {
        const Column c{m[4 * j], m[4 * j + 1], m[4 * j + 2]};
        trs.scale[j] = length(c);
        axis[j] = trs.scale[j] > 0 ? scaled(c, 1 / trs.scale[j]) : Column{0, 0, 0};
    }
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            if (std::abs(dot(axis[a], axis[b])) > kTolerance) {
                why = "its columns " + std::to_string(a + 1) + " and " + std::to_string(b + 1) +
                      " are not at right angles (a shear), which no translation, rotation and scale make";
                return std::nullopt;
            }
        }
    }
    // Columns of zero length take their direction from the others, so that
    // the rotation stays a rotation.
    const int zero = (trs.scale[0] == 0) + (trs.scale[1] == 0) + (trs.scale[2] == 0);
    if (zero >= 2) {
        axis = {Column{1, 0, 0}, Column{0, 1, 0}, Column{0, 0, 1}};
    } else if (zero == 1) {
        const int z = trs.scale[0] == 0 ? 0 : trs.scale[1] == 0 ? 1 : 2;
        axis[z] = cross(axis[(z + 1) % 3], axis[(z + 2) % 3]);
    }
    if (dot(cross(axis[0], axis[1]), axis[2]) < 0) {
        trs.scale[0] = -trs.scale[0];
        axis[0] = scaled(axis[0], -1);
    }
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = axis[j][i];
    trs.rotation = quaternion_of(r);
    return trs;
}

}  // namespace standin
