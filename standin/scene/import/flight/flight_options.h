// How a flight log becomes scene items: where the local frame is centred,
// how the log's clock meets the scene's, how derived attitude is smoothed
// and which values are mapped onto a meter's 0 to 1.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_OPTIONS_H
#define STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_OPTIONS_H

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "standin/scene/import/flight/geodesy.h"

namespace standin {

struct FlightOptions {
    std::optional<GeoPoint> origin;     // the local frame's centre; default: the first fix
    // Scene time 0 as UTC seconds since 1970 (the video's start); default:
    // the log's first sample.
    std::optional<double> start;
    double offset = 0;                  // seconds added to the log's times: positive shows the data later
    double smoothing = 2;               // seconds: the window of derived attitude and speeds
    // A value's range [lo, hi] mapped onto the scale 0 to 1, by value name.
    std::map<std::string, std::pair<double, double>> ranges;
    // The rate the frames will be made at, when it is known before the log
    // is read: the log's samples are thinned to what frames at this rate
    // need as they are read (a faster rate asked for later reads the log
    // again). Not a choice of the user's: left out of is_default.
    std::optional<double> fps;

    bool is_default() const {
        return !origin && !start && offset == 0 && smoothing == 2 && ranges.empty();
    }
};

}  // namespace standin

#endif
