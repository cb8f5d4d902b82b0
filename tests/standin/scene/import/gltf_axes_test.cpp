// What the reflection of Z means for a glTF camera: it looks ahead, turns
// left with a negative heading, noses up with a negative pitch, and a roll
// that lifts its right side is a positive bank.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "standin/scene/import/gltf_axes.h"

namespace {

using standin::Quat;
using standin::Vec3;

Quat about(int axis, double degrees) {
    const double h = degrees * std::numbers::pi / 360;
    Quat q{0, 0, 0, std::cos(h)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(h);
    return q;
}

Vec3 host_angles(const Quat &gltf) {
    return standin::heading_pitch_bank(standin::rotation_matrix(standin::host_rotation(gltf)));
}

Vec3 times(const standin::Mat3 &m, const Vec3 &v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

TEST(GltfAxes, PositionsReflectZ) {
    EXPECT_EQ(standin::host_position({1, 2, 3}), (Vec3{1, 2, -3}));
    // A target 10 in front of an unturned glTF camera (its -Z) lies ahead
    // of the item (+Z), the radar's up.
    EXPECT_EQ(standin::host_position({0, 0, -10})[2], 10);
}

TEST(GltfAxes, ACamerasViewIsTheItemsAhead) {
    // Whatever the camera's rotation, the host item's ahead (+Z) is the
    // reflection of the glTF camera's view direction (-Z).
    const Quat turns[] = {about(1, 30), about(0, -20), about(2, 50), standin::normalized({0.3, -0.5, 0.2, 0.8})};
    for (const Quat &q : turns) {
        const Vec3 view = times(standin::rotation_matrix(q), {0, 0, -1});
        const Vec3 ahead = times(standin::rotation_matrix(standin::host_rotation(q)), {0, 0, 1});
        const Vec3 reflected = standin::host_position(view);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(ahead[k], reflected[k], 1e-12);
    }
}

TEST(GltfAxes, TurnsOfTheCameraAreTheHostsAngles) {
    struct Case {
        const char *what;
        Quat gltf;
        Vec3 expected;      // heading, pitch, bank
    };
    const Case cases[] = {
        {"turn left 30 (about +Y)", about(1, 30), {-30, 0, 0}},
        {"nose up 20 (about +X)", about(0, 20), {0, -20, 0}},
        {"right side up 25 (about +Z)", about(2, 25), {0, 0, 25}},
        {"right side down 25", about(2, -25), {0, 0, -25}},
    };
    for (const Case &c : cases) {
        const Vec3 got = host_angles(c.gltf);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-9) << c.what;
    }
}

}  // namespace
