/*
 * Applies the header's reflection to a single translation or rotation quaternion.
 */
#include "standin/scene/import/gltf_axes.h"

namespace standin {

Vec3 host_position(const Vec3 &t) { return {t[0], t[1], -t[2]}; }

Quat host_rotation(const Quat &q) { return {-q.x, -q.y, q.z, q.w}; }

}  // namespace standin
