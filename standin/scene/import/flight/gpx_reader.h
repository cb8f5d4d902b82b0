// GPX 1.1 (and 1.0) files: each track (trk) and each route (rte) with times
// is a track of the flight, named by its <name> (else "track N" / "route N");
// a track's segments are breaks in it. A point's lat and lon (degrees), ele
// (metres; 0 without it) and time (UTC) make a fix; points without a time
// cannot be placed on the clock and are left out, said in the notes.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_GPX_READER_H
#define STANDIN_SCENE_IMPORT_FLIGHT_GPX_READER_H

#include <cstddef>
#include <istream>
#include <string>

#include "standin/scene/import/flight/flight_log.h"

namespace standin {

// The most text held between two places the file can be split at (the end
// of a point, a waypoint, a segment): an element longer is refused.
constexpr std::size_t kMaxGpxPieceBytes = 16 << 20;

// Throws ImportError naming `file`, the line and the fault: text that is not
// well-formed XML, a root that is not <gpx>, a lat, lon, ele or time that is
// not a number or time, a track point or other element beyond
// kMaxGpxPieceBytes. Read in pieces of about a MiB, split between track
// points; the series are thinned to frames `frame_seconds` apart
// (flight_log.h).
FlightLog read_gpx(std::istream &in, const std::string &file, double frame_seconds = 0);

}  // namespace standin

#endif
