// FIT activity files (Garmin's devices, and the cameras and watches that
// write FIT): the record messages' timestamp, position (semicircles),
// altitude (enhanced_altitude, else altitude), speed (enhanced_speed, else
// speed, as ground_speed) and vertical speed, read from the file in order,
// never whole. Definition messages of either byte order, compressed
// timestamps and developer fields are followed; other messages are passed
// over. The file's CRC is checked: a mismatch is said in the notes. A file
// cut short, or a message that makes no sense (a data message of a local
// type never defined), ends the reading there: the records before it are
// kept and the place is said.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_FIT_READER_H
#define STANDIN_SCENE_IMPORT_FLIGHT_FIT_READER_H

#include <istream>
#include <string>

#include "standin/scene/import/flight/flight_log.h"

namespace standin {

// Throws ImportError naming `file`: a header that is not a FIT file's.
// The series are thinned to frames `frame_seconds` apart (flight_log.h).
FlightLog read_fit(std::istream &in, const std::string &file, double frame_seconds = 0);

}  // namespace standin

#endif
