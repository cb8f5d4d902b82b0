// PX4 ULog files (.ulg), read message by message, never whole: the formats
// and subscriptions of the definitions, and the data of vehicle_attitude
// (its quaternion, body to north-east-down, as roll, pitch and yaw),
// vehicle_global_position (lat, lon, alt) or, without it,
// vehicle_gps_position / sensor_gps (the fixes), airspeed or
// airspeed_validated (airspeed), battery_status (battery in percent,
// battery_voltage). Times are microseconds since the vehicle started; when
// a GPS message gives the UTC time (time_utc_usec), every time is moved onto
// UTC by it. Only the first instance of each topic is read. A file cut short
// keeps what came before and says where.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_ULOG_READER_H
#define STANDIN_SCENE_IMPORT_FLIGHT_ULOG_READER_H

#include <istream>
#include <string>

#include "standin/scene/import/flight/flight_log.h"

namespace standin {

// Throws ImportError naming `file`: a file without ULog's magic bytes, a
// format definition that cannot be read.
// The series are thinned to frames `frame_seconds` apart (flight_log.h).
FlightLog read_ulog(std::istream &in, const std::string &file, double frame_seconds = 0);

}  // namespace standin

#endif
