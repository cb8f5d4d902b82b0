// Latitude, longitude and altitude into the host's axes, and an autopilot's
// attitude into the host's heading, pitch and bank.
//
// Positions: east, north and up metres on the tangent plane of a reference
// point (GeographicLib's local Cartesian frame on the WGS84 ellipsoid), then
// X = east, Y = up, Z = north. Altitudes are taken as heights above the
// ellipsoid; an altitude above mean sea level differs from that by a nearly
// constant amount over a flight, which a local frame around a reference of
// the same kind cancels.
//
// Attitude: an autopilot's roll, pitch and yaw (body frame forward, right,
// down; yaw from north towards east, pitch nose up, roll right wing down,
// applied yaw, then pitch, then roll) become heading = yaw, pitch = -pitch
// (the host's pitch is nose down) and bank = -roll (the host's bank lifts the
// right wing): the host turns heading, then pitch, then bank about the same
// axes, so the three rotations map one to one.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_GEODESY_H
#define STANDIN_SCENE_IMPORT_FLIGHT_GEODESY_H

#include <memory>

#include "standin/scene/scene.h"

namespace GeographicLib {
class LocalCartesian;
}

namespace standin {

struct GeoPoint {
    double lat = 0, lon = 0, alt = 0;     // degrees, degrees, metres
};

class LocalFrame {
public:
    explicit LocalFrame(const GeoPoint &origin);
    ~LocalFrame();
    LocalFrame(LocalFrame &&) noexcept;
    LocalFrame &operator=(LocalFrame &&) noexcept;

    const GeoPoint &origin() const { return origin_; }
    // The point in the host's axes: metres east, up and north of the origin.
    Vec3 to_host(const GeoPoint &p) const;

private:
    GeoPoint origin_;
    std::unique_ptr<GeographicLib::LocalCartesian> frame_;
};

// Roll, pitch and yaw in degrees (NED convention) as the host's heading,
// pitch and bank in degrees.
Vec3 host_attitude_from_ned(double roll_deg, double pitch_deg, double yaw_deg);

}  // namespace standin

#endif
