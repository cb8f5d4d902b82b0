// Quaternions as glTF interpolates them, and the host's heading, pitch and
// bank taken back out of rotation matrices, with unwrapping between frames.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "standin/scene/import/rotation.h"
#include "standin/scene/scene.h"

namespace {

using standin::Quat;
using standin::Vec3;

Quat about_z(double degrees) {
    const double h = degrees * std::numbers::pi / 360;
    return {0, 0, std::sin(h), std::cos(h)};
}

double angle_z(const Quat &q) { return 2 * std::atan2(q.z, q.w) * 180 / std::numbers::pi; }

// The rotation block of the host's own world matrix of an item so turned.
standin::Mat3 host_matrix(const Vec3 &hpb) {
    standin::Scene scene;
    standin::Item item;
    item.rotation.constant = hpb;
    scene.items.push_back(item);
    const standin::Affine w = scene.world(0, 0);
    standin::Mat3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = w.m[i][j];
    return m;
}

TEST(Slerp, TurnsAtAnEvenRateAlongTheShorterArc) {
    EXPECT_NEAR(angle_z(standin::slerp(about_z(0), about_z(90), 0.5)), 45, 1e-12);
    EXPECT_NEAR(angle_z(standin::slerp(about_z(0), about_z(90), 1.0 / 3)), 30, 1e-12);
    // The same rotation written negated: the path is the short one, not
    // the way round through 360 degrees.
    const Quat b = about_z(90);
    const Quat q = standin::slerp(about_z(0), {-b.x, -b.y, -b.z, -b.w}, 0.5);
    EXPECT_NEAR(std::abs(angle_z(q)), 45, 1e-12);
    // 170 to -170 degrees is 20 degrees through 180.
    EXPECT_NEAR(std::abs(angle_z(standin::slerp(about_z(170), about_z(-170), 0.5))), 180, 1e-9);
    // Two rotations too close for the sines: linear, still a unit quaternion.
    const Quat n = standin::slerp(about_z(0), about_z(1e-7), 0.5);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w, 1, 1e-15);
    EXPECT_NEAR(angle_z(n), 0.5e-7, 1e-15);
}

// The angles that went into the host's own item matrix come back out.
TEST(HeadingPitchBank, InvertsTheHostsItemMatrix) {
    const Vec3 cases[] = {{0, 0, 0}, {30, 0, 0}, {0, 20, 0}, {0, 0, -45}, {-120, 35, 170}, {179, -89, -10}, {10, 60, 100}};
    for (const Vec3 &hpb : cases) {
        const Vec3 back = standin::heading_pitch_bank(host_matrix(hpb));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], hpb[k], 1e-9) << hpb[0] << " " << hpb[1] << " " << hpb[2];
    }
}

TEST(HeadingPitchBank, StraightUpOrDownHoldsTheBankGiven) {
    for (const double pitch : {90.0, -90.0}) {
        const Vec3 back = standin::heading_pitch_bank(host_matrix({40, pitch, 15}), 15);
        EXPECT_NEAR(back[0], 40, 1e-6) << pitch;
        EXPECT_NEAR(back[1], pitch, 1e-6);
        EXPECT_EQ(back[2], 15);
    }
}

TEST(Unwrapping, PicksTheAnglesNearestThePreviousFrame) {
    struct Case {
        Vec3 angles, previous, expected;
    };
    const Case cases[] = {
        {{-179, 0, 0}, {179, 0, 0}, {181, 0, 0}},           // heading passing 180
        {{10, 0, -170}, {10, 0, 540}, {10, 0, 550}},         // bank after one and a half turns
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        // Over the top of a loop: pitch 80 with heading and bank turned
        // half round is the same rotation as pitch 100.
        {{180, 80, 180}, {0, 95, 0}, {0, 100, 0}},
        {{-90, 10, 30}, {-450, 10, 30}, {-450, 10, 30}},
    };
    for (const Case &c : cases) {
        const Vec3 got = standin::unwrapped(c.angles, c.previous);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-12) << c.angles[0] << " " << c.previous[0];
    }
    EXPECT_EQ(standin::unwrapped_angle(350, 5), -10);
    EXPECT_EQ(standin::unwrapped_angle(-350, 5), 10);
    EXPECT_EQ(standin::unwrapped_angle(720, 0), 0);
}

}  // namespace
