#include "standin/scene/import/rotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace standin {

namespace {

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

double dot(const Quat &a, const Quat &b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Below this angle between the two (radians) the sines lose their digits.
constexpr double kNearlyEqual = 1e-6;

// The cosine of the pitch below which the pose counts as straight up or
// down: the bank would come out of rounding noise there and is held instead.
constexpr double kGimbalLock = 1e-6;

double distance(const Vec3 &a, const Vec3 &b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

}  // namespace

Quat normalized(const Quat &q) {
    const double n = std::sqrt(dot(q, q));
    if (n == 0 || !std::isfinite(n)) return Quat{};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Quat slerp(const Quat &a, const Quat &b, double u) {
    const double d = dot(a, b);
    const double s = d < 0 ? -1.0 : 1.0;
    const double angle = std::acos(std::min(1.0, std::abs(d)));
    double ka = 1 - u, kb = s * u;
    if (angle > kNearlyEqual) {
        ka = std::sin(angle * (1 - u)) / std::sin(angle);
        kb = s * std::sin(angle * u) / std::sin(angle);
    }
    return normalized({ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w});
}

Mat3 rotation_matrix(const Quat &q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

Vec3 heading_pitch_bank(const Mat3 &m, double held_bank) {
    // Ry(h) Rx(p) Rz(b) =
    //   [ ch cb + sh sp sb   -ch sb + sh sp cb   sh cp ]
    //   [ cp sb               cp cb              -sp   ]
    //   [ -sh cb + ch sp sb   sh sb + ch sp cb   ch cp ]
    const double sp = std::clamp(-m[1][2], -1.0, 1.0);
    const double pitch = std::asin(sp);
    const double cp = std::hypot(m[1][0], m[1][1]);
    if (cp > kGimbalLock) {
        return {degrees(std::atan2(m[0][2], m[2][2])), degrees(pitch), degrees(std::atan2(m[1][0], m[1][1]))};
    }
    // Straight up (sp = 1): row 0 is [cos(h - b), sin(h - b), 0]; straight
    // down (sp = -1): [cos(h + b), -sin(h + b), 0].
    const double turn = degrees(std::atan2(sp > 0 ? m[0][1] : -m[0][1], m[0][0]));
    const double heading = sp > 0 ? turn + held_bank : turn - held_bank;
    return {heading, degrees(pitch), held_bank};
}

double unwrapped_angle(double angle, double previous) {
    return angle - 360.0 * std::round((angle - previous) / 360.0);
}

Vec3 unwrapped(const Vec3 &angles, const Vec3 &previous) {
    const auto near = [&](const Vec3 &a) {
        return Vec3{unwrapped_angle(a[0], previous[0]), unwrapped_angle(a[1], previous[1]),
                    unwrapped_angle(a[2], previous[2])};
    };
    const Vec3 first = near(angles);
    const Vec3 second = near({angles[0] + 180, 180 - angles[1], angles[2] + 180});
    return distance(second, previous) < distance(first, previous) ? second : first;
}

}  // namespace standin
