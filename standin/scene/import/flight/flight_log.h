// A flight as its log gives it, before it becomes scene items: fixes,
// attitude and instrument values, each at its own times in seconds and
// thinned as they are read to what the frames need (thinned_series.h), and
// what the reader has to say about the file (records skipped, a cut end).
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_LOG_H
#define STANDIN_SCENE_IMPORT_FLIGHT_FLIGHT_LOG_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/scene/import/flight/geodesy.h"
#include "standin/scene/import/flight/thinned_series.h"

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
    ThinnedSeries<std::pair<double, double>> samples;    // time, value
};

// `frame_seconds`: the interval of the frames to be made, to which the
// series are thinned (0: every sample kept).
struct FlightTrack {
    explicit FlightTrack(double frame_seconds = 0)
        : fixes(frame_seconds), attitude(frame_seconds), frame_seconds_(frame_seconds) {}

    std::string name;
    ThinnedSeries<FlightFix> fixes;
    ThinnedSeries<AttitudeSample> attitude;   // empty: derived from the fixes
    std::vector<FlightValue> values;

    FlightValue &value(const std::string &value_name);

private:
    double frame_seconds_;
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
    values.push_back(FlightValue{value_name, ThinnedSeries<std::pair<double, double>>(frame_seconds_)});
    return values.back();
}

}  // namespace standin

#endif
