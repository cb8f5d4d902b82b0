/*
 * Holds a local Cartesian frame at an origin, and reorders or negates components to give the
 * host's axes and angles.
 */
#include "standin/scene/import/flight/geodesy.h"

#include <GeographicLib/LocalCartesian.hpp>

namespace standin {

LocalFrame::LocalFrame(const GeoPoint &origin)
    : origin_(origin), frame_(std::make_unique<GeographicLib::LocalCartesian>(origin.lat, origin.lon, origin.alt)) {}

// Defaulted here because destroying or replacing frame_ needs LocalCartesian complete, and the
// header only declares it.
LocalFrame::~LocalFrame() = default;
LocalFrame::LocalFrame(LocalFrame &&) noexcept = default;
LocalFrame &LocalFrame::operator=(LocalFrame &&) noexcept = default;

Vec3 LocalFrame::to_host(const GeoPoint &p) const {
    double east = 0, north = 0, up = 0;
    frame_->Forward(p.lat, p.lon, p.alt, east, north, up);
    return Vec3{east, up, north};
}

Vec3 host_attitude_from_ned(double roll_deg, double pitch_deg, double yaw_deg) {
    return Vec3{yaw_deg, -pitch_deg, -roll_deg};
}

}  // namespace standin
