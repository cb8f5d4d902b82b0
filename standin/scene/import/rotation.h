// Rotations as the importers need them: unit quaternions, interpolated the
// way glTF animations are, turned into rotation matrices and from those into
// the host's heading, pitch and bank.
//
// The host's rotation of an item is Ry(heading) x Rx(pitch) x Rz(bank)
// (docs/scene-file.md, "Axes and rotations"). Heading and bank come out in
// -180 to 180 degrees, pitch in -90 to 90; at a pitch of +-90 degrees heading
// and bank turn about the same axis and only their sum or difference counts:
// the bank is then held at a given value so that a track through that pose
// does not jump.
#ifndef STANDIN_SCENE_IMPORT_ROTATION_H
#define STANDIN_SCENE_IMPORT_ROTATION_H

#include <array>

#include "standin/scene/scene.h"

namespace standin {

struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
};

// Rows of a 3 x 3 matrix.
using Mat3 = std::array<std::array<double, 3>, 3>;

// The quaternion scaled to length 1; a zero quaternion stays the identity.
Quat normalized(const Quat &q);

// glTF's spherical linear interpolation from a (u = 0) to b (u = 1), along
// the shorter arc (b is taken negated when the two point apart), and linear
// interpolation where the two are too close for the sines to be exact.
// The result is a unit quaternion.
Quat slerp(const Quat &a, const Quat &b, double u);

// The rotation matrix of a unit quaternion (v' = M v, column vectors).
Mat3 rotation_matrix(const Quat &q);

// Heading, pitch and bank in degrees of a rotation matrix, M = Ry(h) Rx(p)
// Rz(b). `held_bank` (degrees) is the bank used at a pitch of +-90 degrees.
Vec3 heading_pitch_bank(const Mat3 &m, double held_bank = 0);

// The same rotation written as the angles nearest to `previous`: each angle
// moved by whole turns, and of the two triples that make every rotation,
// (h, p, b) and (h + 180, 180 - p, b + 180), the one closer to `previous`.
// Turning a sampled track into these from frame to frame keeps linear
// interpolation between frames from spinning the long way round.
Vec3 unwrapped(const Vec3 &angles, const Vec3 &previous);

// Each angle moved by whole turns to lie within 180 degrees of `previous`
// (for tracks whose angles are given one by one, such as CSV columns).
double unwrapped_angle(double angle, double previous);

}  // namespace standin

#endif
