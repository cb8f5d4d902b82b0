// Flight logs for the import tests, made by real producers from one known
// track: the track is laid out in metres east, north and up of an origin,
// turned into latitude, longitude and altitude, and handed to gpsbabel
// (GPX, IGC, KML, NMEA) or to the npm producers under tests/flight.
#ifndef HUD_TESTS_SUPPORT_FLIGHT_LOGS_H
#define HUD_TESTS_SUPPORT_FLIGHT_LOGS_H

#include <string>
#include <vector>

namespace hudtest {

struct KnownFix {
    double time = 0;                    // seconds after the start
    double east = 0, north = 0, up = 0; // metres from the origin
    double heading = 0, pitch = 0, bank = 0;    // the host's degrees (pitch nose down, bank right wing up)
};

// The origin of the known tracks, and their start: 2024-05-01T12:00:00Z.
constexpr double kOriginLat = 46.5, kOriginLon = 6.6, kOriginAlt = 400;
constexpr double kStartUtc = 1714564800;

// A vehicle that climbs, turns right and rolls right: a right-hand helix of
// radius 200 m at 20 m/s climbing 2 m/s, from the origin heading north,
// sampled every `step` seconds for `seconds`. Heading, pitch and bank are
// those of a coordinated turn.
std::vector<KnownFix> climbing_right_turn(double seconds, double step);

// The fixes as gpsbabel's universal CSV (lat, lon, alt, utc_d, utc_t), the
// times after kStartUtc. `receiver_fix` adds a 3D fix of 8 satellites to
// each, as a GPS receiver reports it (gpsbabel's NMEA output marks fixes
// without one invalid, and its NMEA input drops those). Returns the path.
std::string write_unicsv(const std::string &path, const std::vector<KnownFix> &fixes, bool receiver_fix = false);

// gpsbabel -t -i unicsv -f CSV -o FORMAT -F OUT, at most 60 s. Returns its
// exit status (-1 when it did not exit), its errors in `err`.
int gpsbabel(const std::string &csv, const std::string &format, const std::string &out, std::string *err = nullptr);

// gpsbabel is on this machine.
bool have_gpsbabel();

// The known fixes as the npm producers' track (tests/flight/make_log.mjs):
// latitude, longitude and altitude, the attitude in the autopilot's terms,
// and instruments (airspeed = ground speed + 2 m/s, throttle 40 to 69 %,
// battery from 90 % down a percent a second).
std::string write_producer_track(const std::string &path, const std::vector<KnownFix> &fixes);

// Installs the npm producers once (npm ci, at most 300 s). False with the
// reason in `why` when they cannot be had here (no node, no registry); the
// tests that need them skip then.
bool npm_producers(std::string &why);

// node make_log.mjs KIND TRACK OUT [VARIANT], at most 60 s: its exit
// status, its errors in `err`.
int make_log(const std::string &kind, const std::string &track, const std::string &out, const std::string &variant = "",
             std::string *err = nullptr);

}  // namespace hudtest

#endif
