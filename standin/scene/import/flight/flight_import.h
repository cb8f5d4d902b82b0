// Flight logs as import sources, chosen by the file's extension: .gpx, .igc,
// .srt (DJI subtitle telemetry), .tlog (MAVLink), .fit, .ulg (PX4).
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_IMPORT_H
#define STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_IMPORT_H

#include <memory>
#include <string>

#include "standin/scene/import/import_source.h"

namespace standin {

// The path names a flight log by its extension (any case).
bool is_flight_log(const std::string &path);

// Reads the log and makes its items (flight_source.h). Throws ImportError.
std::unique_ptr<ImportedSource> import_flight(const std::string &path, const FlightOptions &options);

}  // namespace standin

#endif
