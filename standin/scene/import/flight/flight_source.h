// A flight log as an import source: its tracks' fixes projected into the
// host's axes, its clock moved onto the scene's, attitude derived where the
// log has none, and every frame of a track's span given its pose and its
// instruments' values.
//
// Each track becomes an object named by the track, with a position and
// rotation key at every frame its fixes cover, and one object per value
// (named TRACK.VALUE, such as flight.ground_speed) whose three scale
// components all carry that value, for the HUD's meters. The first track
// also gets a camera on board, TRACK.camera (its child, looking ahead), and
// the origin of the local frame is an object of its own, home, for the
// radar. The times of each
// series must rise: a sample at the time of the one before, or before it, is
// dropped and counted in the notes. A pause between fixes of more than
// max(3 s, 4 x the track's typical interval), a jump from one fix to the
// next faster than max(100 m/s, 10 x the track's typical speed), or a new
// segment in the file, breaks the track: nothing is smoothed or interpolated across the break;
// the pose before it holds until the frame the track is picked up again.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_SOURCE_H
#define STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_SOURCE_H

#include <memory>
#include <string>

#include "standin/scene/import/flight/flight_log.h"
#include "standin/scene/import/flight/flight_options.h"
#include "standin/scene/import/import_source.h"

namespace standin {

// Throws ImportError naming `file` when the log has no usable fix or the
// options do not fit it (a UTC start for a log without dates).
std::unique_ptr<ImportedSource> flight_source(FlightLog log, const FlightOptions &options, const std::string &file);

// The gravity of the coordinated-turn formula, m/s^2.
constexpr double kGravity = 9.80665;

}  // namespace standin

#endif
