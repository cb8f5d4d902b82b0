#include "standin/scene/import/keyframe_sampler.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace standin {

namespace {

using Value = std::array<double, 4>;

// Where a time falls: keys k and k + 1 with u in [0, 1), or one key to hold.
struct Span {
    std::size_t k = 0;
    double u = 0;
    bool hold = true;
};

// Key times are stored in single precision: the key meant for frame 1 at
// 30 fps lies at 0.033333335 s, not 1/30. A time within two steps of single
// precision of a key is taken as the key's own, so that frames on keys get
// the keys' values exactly.
bool on_key(double t, double key) { return std::abs(t - key) <= std::abs(key) * 0x1p-22 + 1e-12; }

Span span_at(const std::vector<double> &times, double t) {
    if (t <= times.front() || on_key(t, times.front())) return {0, 0, true};
    if (t >= times.back() || on_key(t, times.back())) return {times.size() - 1, 0, true};
    const auto after = std::upper_bound(times.begin(), times.end(), t);
    const std::size_t k = static_cast<std::size_t>(after - times.begin()) - 1;
    if (on_key(t, times[k])) return {k, 0, true};
    if (on_key(t, times[k + 1])) return {k + 1, 0, true};
    return {k, (t - times[k]) / (times[k + 1] - times[k]), false};
}

// Element `which` (0 in-tangent, 1 value, 2 out-tangent) of key k.
Value element(const KeyframeSampler &s, std::size_t k, std::size_t which) {
    const std::size_t per_key = s.interpolation == Interpolation::CubicSpline ? 3 : 1;
    const std::size_t slot = s.interpolation == Interpolation::CubicSpline ? which : 0;
    Value v{0, 0, 0, 0};
    const double *p = s.values.data() + (k * per_key + slot) * s.width;
    std::copy(p, p + s.width, v.begin());
    return v;
}

Value hermite(const KeyframeSampler &s, const Span &at) {
    const double d = s.times[at.k + 1] - s.times[at.k];
    const double u = at.u, u2 = u * u, u3 = u2 * u;
    const double kv0 = 2 * u3 - 3 * u2 + 1, kb0 = d * (u3 - 2 * u2 + u);
    const double kv1 = -2 * u3 + 3 * u2, ka1 = d * (u3 - u2);
    const Value v0 = element(s, at.k, 1), b0 = element(s, at.k, 2);
    const Value v1 = element(s, at.k + 1, 1), a1 = element(s, at.k + 1, 0);
    Value r{};
    for (std::size_t i = 0; i < 4; ++i) r[i] = kv0 * v0[i] + kb0 * b0[i] + kv1 * v1[i] + ka1 * a1[i];
    return r;
}

Value lerp(const Value &a, const Value &b, double u) {
    Value r{};
    for (std::size_t i = 0; i < 4; ++i) r[i] = a[i] + (b[i] - a[i]) * u;
    return r;
}

Quat quat(const Value &v) { return {v[0], v[1], v[2], v[3]}; }

}  // namespace

Vec3 KeyframeSampler::vector_at(double time) const {
    const Span at = span_at(times, time);
    Value v{};
    if (at.hold || interpolation == Interpolation::Step) v = element(*this, at.k, 1);
    else if (interpolation == Interpolation::Linear) v = lerp(element(*this, at.k, 1), element(*this, at.k + 1, 1), at.u);
    else v = hermite(*this, at);
    return {v[0], v[1], v[2]};
}

Quat KeyframeSampler::rotation_at(double time) const {
    const Span at = span_at(times, time);
    if (at.hold || interpolation == Interpolation::Step) return normalized(quat(element(*this, at.k, 1)));
    if (interpolation == Interpolation::Linear)
        return slerp(normalized(quat(element(*this, at.k, 1))), normalized(quat(element(*this, at.k + 1, 1))), at.u);
    return normalized(quat(hermite(*this, at)));
}

}  // namespace standin
