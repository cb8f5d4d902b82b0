// IGC files, as gliders' flight recorders write them: the date of the H
// record (HFDTE), and each B record's UTC time, latitude and longitude
// (degrees, minutes and thousandths of a minute), fix validity, pressure
// altitude and GNSS altitude. A fix's altitude is the GNSS one, or the
// pressure one where the record has no 3D fix (validity V) or no GNSS
// altitude; the pressure altitude is also its own value, pressure_altitude.
// A time earlier than the one before by more than 12 hours is the next day.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_IGC_READER_H
#define STANDIN_SCENE_IMPORT_FLIGHT_IGC_READER_H

#include <istream>
#include <string>

#include "standin/scene/import/flight/flight_log.h"

namespace standin {

// Throws ImportError naming `file` and the line: a file that does not start
// with an A record, a B record that is cut short or holds what is not a
// digit or a hemisphere letter, a line beyond kMaxLogLineBytes. Read line by
// line; the series are thinned to frames `frame_seconds` apart
// (flight_log.h).
FlightLog read_igc(std::istream &in, const std::string &file, double frame_seconds = 0);

}  // namespace standin

#endif
