// DJI subtitle telemetry (the .SRT a DJI drone writes beside each video):
// one cue per frame or per second, its start time the time in the video, its
// text the frame's telemetry. Read from the text: [latitude: ..]
// [longitude: ..] (or GPS(lon,lat,alt)), the altitude (abs_alt, else
// rel_alt, else BAROMETER or the GPS altitude), and the attitude where the
// drone gives it (drone_yaw/drone_pitch/drone_roll, else the gimbal's
// gb_yaw/gb_pitch/gb_roll); rel_alt is also a value, height, and the
// gimbal's angles the values gimbal_yaw, gimbal_pitch, gimbal_roll. The times are
// the video's own, so frame 0 is the video's first frame: the log's clock is
// not UTC.
#ifndef STANDIN_SCENE_IMPORT_FLIGHT_DJI_SRT_READER_H
#define STANDIN_SCENE_IMPORT_FLIGHT_DJI_SRT_READER_H

#include <istream>
#include <string>

#include "standin/scene/import/flight/flight_log.h"

namespace standin {

// Throws ImportError naming `file` and the line: text that is not subtitles
// (no cue time line), a cue time that is not HH:MM:SS,mmm, a line or a cue
// beyond kMaxLogLineBytes. Read line by line; the series are thinned to
// frames `frame_seconds` apart (flight_log.h).
FlightLog read_dji_srt(std::istream &in, const std::string &file, double frame_seconds = 0);

}  // namespace standin

#endif
