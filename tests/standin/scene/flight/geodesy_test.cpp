// The projection into the host's axes and the autopilot's attitude in the
// host's angles: the attitude checked against the rotation it stands for,
// built in the autopilot's frame and carried over axis by axis.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "standin/scene/import/flight/geodesy.h"
#include "standin/scene/import/flight/utc_time.h"
#include "standin/scene/import/rotation.h"

namespace {

using standin::Mat3;
using standin::Vec3;

constexpr double kRad = std::numbers::pi / 180;

Mat3 times(const Mat3 &a, const Mat3 &b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Body to world in north, east, down: Rz(yaw) Ry(pitch) Rx(roll).
Mat3 ned_rotation(double roll, double pitch, double yaw) {
    const double cr = std::cos(roll * kRad), sr = std::sin(roll * kRad);
    const double cp = std::cos(pitch * kRad), sp = std::sin(pitch * kRad);
    const double cy = std::cos(yaw * kRad), sy = std::sin(yaw * kRad);
    const Mat3 z{{{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}}};
    const Mat3 y{{{cp, 0, sp}, {0, 1, 0}, {-sp, 0, cp}}};
    const Mat3 x{{{1, 0, 0}, {0, cr, -sr}, {0, sr, cr}}};
    return times(times(z, y), x);
}

TEST(FlightAttitude, AutopilotAnglesTurnTheVehicleAsTheHostsAnglesDo) {
    // Host axes (east, up, north) from NED (north, east, down), for the world
    // and, the same way, for the body (right, up, forward from forward,
    // right, down).
    const Mat3 to_host{{{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}};
    const Mat3 to_ned{{{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}};
    struct Case {
        double roll, pitch, yaw;
    };
    const Case cases[] = {{0, 0, 0},    {0, 0, 90},    {0, 0, -135}, {0, 20, 0},   {0, -35, 0},
                          {30, 0, 0},   {-60, 0, 0},   {25, 10, 45}, {-15, 40, 200}, {170, -80, 10}};
    for (const Case &c : cases) {
        const Mat3 host = times(times(to_host, ned_rotation(c.roll, c.pitch, c.yaw)), to_ned);
        const Vec3 want = standin::heading_pitch_bank(host);
        const Vec3 got = standin::unwrapped(standin::host_attitude_from_ned(c.roll, c.pitch, c.yaw), want);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-9) << "roll " << c.roll << " pitch " << c.pitch << " yaw " << c.yaw;
    }
    // The signs a pilot knows: nose up is a negative host pitch, right wing
    // down a negative bank, a turn to the east a positive heading.
    EXPECT_EQ(standin::host_attitude_from_ned(10, 5, 30), (Vec3{30, -5, -10}));
}

TEST(FlightProjection, EastUpNorthOfTheOrigin) {
    const standin::LocalFrame frame({46.5, 6.6, 400});
    struct Case {
        standin::GeoPoint at;
        Vec3 want;      // metres
        double tolerance;
    };
    // One second of arc at 46.5 degrees on WGS84: 30.878 m along the meridian
    // (its radius of curvature M), 21.323 m along the parallel (N cos lat).
    const Case cases[] = {
        {{46.5, 6.6, 400}, {0, 0, 0}, 1e-9},
        {{46.5, 6.6, 450}, {0, 50, 0}, 1e-6},
        {{46.5 + 1 / 3600.0, 6.6, 400}, {0, 0, 30.878}, 0.005},
        {{46.5 - 1 / 3600.0, 6.6, 400}, {0, 0, -30.878}, 0.005},
        {{46.5, 6.6 + 1 / 3600.0, 400}, {21.323}, 0.005},
        {{46.5, 6.6 - 1 / 3600.0, 400}, {-21.323}, 0.005},
    };
    for (const Case &c : cases) {
        const Vec3 p = frame.to_host(c.at);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.want[k], c.tolerance) << c.at.lat << " " << c.at.lon;
    }
}

TEST(FlightClock, UtcTimesAsLogsWriteThem) {
    const double noon = 1714564800;     // 2024-05-01T12:00:00Z
    struct Case {
        const char *text;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"2024-05-01T12:00:00Z", noon},
        {"2024-05-01T12:00:00.250Z", noon + 0.25},
        {"2024-05-01 14:00:00+02:00", noon},
        {"2024-05-01T07:30:00-0430", noon},
        {"2024-05-01T12:00:00", noon},
        {"  2024-05-01T12:00:00Z\n", noon},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"1969-12-31T23:59:59Z", -1},
        {"2023-02-29T00:00:00Z", {}},
        {"2024-05-01", {}},
        {"2024-05-01T12:00Z", {}},
        {"2024-13-01T12:00:00Z", {}},
        {"2024-05-01T12:00:00.Z", {}},
        {"2024-05-01T12:00:00Zjunk", {}},
        {"noon", {}},
    };
    for (const Case &c : cases) EXPECT_EQ(standin::parse_utc_time(c.text), c.want) << c.text;
    EXPECT_EQ(standin::utc_text(noon + 0.25), "2024-05-01T12:00:00.25Z");
    EXPECT_EQ(standin::utc_text(noon), "2024-05-01T12:00:00Z");
}

}  // namespace
