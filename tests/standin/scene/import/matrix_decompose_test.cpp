// Node matrices taken apart into translation, rotation and scale, and the
// matrices that are no such product.
#include <gtest/gtest.h>

#include <cmath>

#include "standin/scene/import/matrix_decompose.h"

namespace {

using Matrix = std::array<double, 16>;

TEST(MatrixDecompose, TranslationRotationAndScale) {
    // T(1, 2, 3) x Rz(90) x S(2, 3, 4), column by column.
    std::string why;
    const auto trs = standin::decompose({0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}, why);
    ASSERT_TRUE(trs) << why;
    EXPECT_EQ(trs->translation, (standin::Vec3{1, 2, 3}));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(trs->scale[k], (standin::Vec3{2, 3, 4})[k], 1e-12);
    EXPECT_NEAR(trs->rotation.z, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(trs->rotation.w, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(trs->rotation.x, 0, 1e-12);
    EXPECT_NEAR(trs->rotation.y, 0, 1e-12);
}

TEST(MatrixDecompose, RebuildsEveryKindOfMatrix) {
    // The parts multiply back to the matrix: a turn about each axis past
    // 90 degrees (other branches of the quaternion), a mirror, a flat scale.
    const Matrix cases[] = {
        {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1},         // 180 about X
        {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 5, 0, 0, 1},         // 180 about Y
        {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1},          // 90 about Y, scale 2
        {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},          // mirror in X
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},           // flat in Z
    };
    for (const Matrix &m : cases) {
        std::string why;
        const auto trs = standin::decompose(m, why);
        ASSERT_TRUE(trs) << why;
        const standin::Mat3 r = standin::rotation_matrix(trs->rotation);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j] * trs->scale[j], m[4 * j + i], 1e-12) << i << j;
        EXPECT_EQ(trs->translation, (standin::Vec3{m[12], m[13], m[14]}));
    }
}

TEST(MatrixDecompose, RefusesShearsProjectionsAndNonNumbers) {
    const struct {
        Matrix m;
        const char *reason;
    } cases[] = {
        {{1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "columns 1 and 2 are not at right angles"},
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1}, "last row is not 0 0 0 1"},
        {{1, 0, 0, 0, 0, NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "not a finite number"},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_FALSE(standin::decompose(c.m, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

}  // namespace
