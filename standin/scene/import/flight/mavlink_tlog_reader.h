// MAVLink telemetry logs (.tlog, as QGroundControl and Mission Planner
// record them): records of an 8-byte big-endian time (microseconds since
// 1970, UTC) followed by one MAVLink 1 (0xFE) or MAVLink 2 (0xFD) frame.
// Read in pieces, never whole. Each frame of a message read here is checked
// by its CRC (X.25 over the frame after its start byte and the message's
// CRC extra); a record that fails it, or that is not a record, is skipped
// and counted, and reading goes on at the next place where a record
// begins (a time within a day of the last and a frame's start byte). A log
// cut short keeps its records before the cut and says where it was cut.
//
// Messages: GLOBAL_POSITION_INT (the fixes: latitude, longitude, altitude
// above mean sea level; height above home as a value), ATTITUDE (roll,
// pitch, yaw), VFR_HUD (airspeed, ground_speed, vertical_speed, throttle in
// percent), SYS_STATUS (battery_voltage in volts, battery in percent). Each
// system (the frame's system id) with fixes is a track.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_MAVLINK_TLOG_READER_H
#define STANDIN_SCENE_IMPORT_FLIGHT_MAVLINK_TLOG_READER_H

#include <cstdint>
#include <istream>
#include <string>

#include "standin/scene/import/flight/flight_log.h"

namespace standin {

// Throws ImportError naming `file`: a file with no MAVLink record in its
// first bytes (not a .tlog). The series are thinned to frames
// `frame_seconds` apart (flight_log.h).
FlightLog read_mavlink_tlog(std::istream &in, const std::string &file, double frame_seconds = 0);

// The X.25 CRC (CRC-16/MCRF4XX) MAVLink frames carry, over `n` bytes,
// continuing from `crc` (0xFFFF to start).
uint16_t mavlink_crc(const uint8_t *bytes, std::size_t n, uint16_t crc = 0xFFFF);

}  // namespace standin

#endif
