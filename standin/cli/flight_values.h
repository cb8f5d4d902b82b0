// Values of `hud import`'s flight-log options: --origin LAT,LON,ALT,
// --start TIME, --range NAME=LO:HI; and the clock and frame rate of a video
// for --sync-to, read with ffprobe.
#ifndef STANDIN_CLI_FLIGHT_VALUES_H
#define STANDIN_CLI_FLIGHT_VALUES_H

#include <optional>
#include <string>
#include <utility>

#include "standin/scene/import/flight/geodesy.h"

namespace standin {

// "LAT,LON,ALT" (degrees, degrees, metres; ALT may be left out: 0). Throws ValueError.
GeoPoint parse_origin(const std::string &text);

// A UTC time ("2024-05-01T12:30:05Z", an offset such as +02:00 allowed) as
// seconds since 1970. Throws ValueError.
double parse_start(const std::string &text);

// "NAME=LO:HI". Throws ValueError.
std::pair<std::string, std::pair<double, double>> parse_value_range(const std::string &text);

struct VideoClock {
    std::optional<double> creation;     // the creation_time tag, UTC seconds since 1970
    std::optional<double> fps;          // the first video stream's average frame rate
    std::optional<double> duration;     // seconds
};

// Runs ffprobe on the video (at most 60 s). Throws ValueError naming the
// video when ffprobe cannot run or cannot read it.
VideoClock probe_video(const std::string &video);

}  // namespace standin

#endif
