// One glTF animation sampler: key times and values, and its value at any
// time by the sampler's interpolation.
//
// Before the first key the first value holds, after the last the last; a
// time within single precision's rounding of a key time is that key's.
//   STEP         the value of the last key at or before the time.
//   LINEAR       linear between the two keys around the time; for rotations
//                glTF's spherical interpolation (rotation.h).
//   CUBICSPLINE  each key holds an in-tangent, a value and an out-tangent;
//                between keys k and k + 1, with d = t(k+1) - t(k) and
//                u = (t - t(k)) / d, the Hermite curve
//                  (2u^3 - 3u^2 + 1) v(k) + d (u^3 - 2u^2 + u) b(k)
//                  + (-2u^3 + 3u^2) v(k+1) + d (u^3 - u^2) a(k+1),
//                where b is the out-tangent and a the in-tangent; a rotation
//                so made is scaled back to length 1.
#ifndef STANDIN_SCENE_IMPORT_KEYFRAME_SAMPLER_H
#define STANDIN_SCENE_IMPORT_KEYFRAME_SAMPLER_H

#include <cstddef>
#include <vector>

#include "standin/scene/import/rotation.h"
#include "standin/scene/scene.h"

namespace standin {

enum class Interpolation { Step, Linear, CubicSpline };

struct KeyframeSampler {
    Interpolation interpolation = Interpolation::Linear;
    std::size_t width = 3;          // numbers per value: 3 (translation, scale) or 4 (rotation x y z w)
    std::vector<double> times;      // ascending, at least one
    // `width` numbers per value; for CUBICSPLINE three values per key
    // (in-tangent, value, out-tangent), else one.
    std::vector<double> values;

    Vec3 vector_at(double time) const;      // width 3
    Quat rotation_at(double time) const;    // width 4
};

}  // namespace standin

#endif
