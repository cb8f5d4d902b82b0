// Sampler values at chosen times against values worked out by hand, for each
// interpolation, and held before the first key and after the last.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "standin/scene/import/keyframe_sampler.h"

namespace {

using standin::Interpolation;
using standin::KeyframeSampler;

TEST(KeyframeSampler, StepLinearAndCubicSplineVectors) {
    const KeyframeSampler step{Interpolation::Step, 3, {0, 0.5, 1}, {1, 0, 0, 2, 0, 0, 3, 0, 0}};
    const KeyframeSampler linear{Interpolation::Linear, 3, {1, 3}, {0, 10, -4, 8, 30, 4}};
    // In-tangent, value, out-tangent per key; the outer tangents are unused.
    const KeyframeSampler cubic{Interpolation::CubicSpline, 3, {0, 2},
                                {99, 99, 99, 0, 0, 0, 30, 0, 0, 0, 0, 0, 10, 0, 0, 99, 99, 99}};
    const struct {
        const KeyframeSampler *s;
        double t, x;
    } cases[] = {
        {&step, -1, 1}, {&step, 0.49, 1}, {&step, 0.5, 2}, {&step, 0.99, 2}, {&step, 1, 3}, {&step, 7, 3},
        {&linear, 0, 0}, {&linear, 2, 4}, {&linear, 2.5, 6}, {&linear, 9, 8},
        // d = 2, u = 1/2: 0.5 v0 + 2 (1/8) b0 + 0.5 v1 - 2 (1/8) a1 = 7.5 + 5
        {&cubic, 1, 12.5},
        // u = 1/4: h10 = 9/64, h01 = 5/32: 2 (9/64) 30 + (5/32) 10 = 8.4375 + 1.5625
        {&cubic, 0.5, 10},
        {&cubic, 2, 10}, {&cubic, 3, 10}, {&cubic, -1, 0},
    };
    for (const auto &c : cases) EXPECT_NEAR(c.s->vector_at(c.t)[0], c.x, 1e-12) << "t " << c.t;
    EXPECT_NEAR(linear.vector_at(2.5)[1], 25, 1e-12);
    EXPECT_NEAR(linear.vector_at(2.5)[2], 2, 1e-12);
}

TEST(KeyframeSampler, Rotations) {
    const double r = std::sqrt(0.5);
    // Identity to 90 degrees about Z.
    const KeyframeSampler linear{Interpolation::Linear, 4, {0, 1}, {0, 0, 0, 1, 0, 0, r, r}};
    const KeyframeSampler step{Interpolation::Step, 4, {0, 1}, {0, 0, 0, 1, 0, 0, r, r}};
    const KeyframeSampler cubic{Interpolation::CubicSpline, 4, {0, 1},
                                {9, 9, 9, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, r, r, 9, 9, 9, 9}};
    const auto degrees = [](const standin::Quat &q) { return 2 * std::atan2(q.z, q.w) * 180 / std::numbers::pi; };
    EXPECT_NEAR(degrees(linear.rotation_at(0.25)), 22.5, 1e-12);
    EXPECT_NEAR(degrees(step.rotation_at(0.99)), 0, 1e-12);
    EXPECT_NEAR(degrees(step.rotation_at(1)), 90, 1e-12);
    // Zero tangents, u = 1/2: the mean of the two, scaled to length 1: 45 degrees.
    EXPECT_NEAR(degrees(cubic.rotation_at(0.5)), 45, 1e-12);
    const standin::Quat q = cubic.rotation_at(0.3);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-15);
}

}  // namespace
