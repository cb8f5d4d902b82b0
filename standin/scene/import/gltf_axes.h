// From glTF's axes to the host's, in one place.
//
// glTF is right-handed with +Y up, and a camera or a light looks along its
// own -Z. The host is left-handed with +Y up, and an item looks along its own
// +Z (docs/scene-file.md, "Axes and rotations"). The two are one reflection
// apart, F = diag(1, 1, -1): a glTF point (x, y, z) is the host's (x, y, -z),
// and a glTF transform M is the host's F M F. Since F F = 1 this holds for
// every matrix of a hierarchy on its own, so each node's translation,
// rotation and scale convert by themselves:
//
//   translation (x, y, z)       -> (x, y, -z)
//   rotation    (x, y, z, w)    -> (-x, -y, z, w)   (F R F, again a rotation)
//   scale       (x, y, z)       -> (x, y, z)
//
// What follows: a glTF camera's view direction, its -Z, is the item's ahead,
// +Z; a target in front of the camera is ahead of it on the radar; a turn to
// the camera's left is a negative heading and a nose-up turn a negative
// pitch; and a roll that lifts the camera's right side (the view turns
// clockwise) is a positive bank, turning the HUD's horizon clockwise with it.
#ifndef STANDIN_SCENE_IMPORT_GLTF_AXES_H
#define STANDIN_SCENE_IMPORT_GLTF_AXES_H

#include "standin/scene/import/rotation.h"
#include "standin/scene/scene.h"

namespace standin {

Vec3 host_position(const Vec3 &gltf_translation);
Quat host_rotation(const Quat &gltf_rotation);

}  // namespace standin

#endif
