// A node's 4 x 4 matrix taken apart into translation, rotation and scale, as
// glTF allows node matrices to be given instead of the three.
#ifndef STANDIN_SCENE_IMPORT_MATRIX_DECOMPOSE_H
#define STANDIN_SCENE_IMPORT_MATRIX_DECOMPOSE_H

#include <array>
#include <optional>
#include <string>

#include "standin/scene/import/rotation.h"
#include "standin/scene/scene.h"

namespace standin {

struct Trs {
    Vec3 translation{};
    Quat rotation{};
    Vec3 scale{1, 1, 1};
};

// `m` in glTF's order: 16 numbers, column by column. Returns T R S with
// M = T x R x S, or nothing when the matrix is no such product (its last
// row is not 0 0 0 1, or its columns are not at right angles, a shear),
// with the reason in `why`. A mirroring matrix (negative determinant) gets
// a negative X scale; a column of zeros a scale of 0 along that axis.
std::optional<Trs> decompose(const std::array<double, 16> &m, std::string &why);

}  // namespace standin

#endif
