// A flight as its log gives it, before it becomes scene items: fixes,
// attitude and instrument values, each at its own times in seconds, and what
// the reader has to say about the file (records skipped, a cut end).
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_LOG_H
#define STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_LOG_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/scene/import/flight/geodesy.h"

namespace standin {

struct FlightFix {
    double time = 0;
    GeoPoint at;
    bool segment_start = false;     // the file says the track was broken here (a new GPX segment)
};

// Degrees in the autopilot's frame (geodesy.h): roll right wing down, pitch
// nose up, yaw from north towards east.
struct AttitudeSample {
    double time = 0;
    double roll = 0, pitch = 0, yaw = 0;
};

// An instrument's value over time. Names and units: altitude, height,
// pressure_altitude (m), ground_speed, airspeed, vertical_speed (m/s),
// throttle, battery (%), battery_voltage (V), gimbal_yaw, gimbal_pitch,
// gimbal_roll (degrees).
struct FlightValue {
    std::string name;
    std::vector<std::pair<double, double>> samples;    // time, value
};

struct FlightTrack {
    std::string name;
    std::vector<FlightFix> fixes;
    std::vector<AttitudeSample> attitude;   // empty: derived from the fixes
    std::vector<FlightValue> values;

    FlightValue &value(const std::string &value_name);
};

struct FlightLog {
    std::vector<FlightTrack> tracks;
    // Times are seconds since 1970-01-01 UTC (the file gives dates); else
    // seconds of the log's own clock (time since the recorder started).
    bool utc = false;
    // Times are the video's own (subtitles beside it): frame 0 is time 0,
    // not the first sample.
    bool video_clock = false;
    std::vector<std::string> notes;     // one line each, for the import's summary
};

inline FlightValue &FlightTrack::value(const std::string &value_name) {
    for (FlightValue &v : values)
        if (v.name == value_name) return v;
    values.push_back(FlightValue{value_name, {}});
    return values.back();
}

}  // namespace standin

#endif
