/*
 * Computes a helical track in local metres and turns it into files that real log producers read.
 * GeographicLib converts each fix to latitude, longitude and altitude around the shared origin,
 * and the result is written as CSV for gpsbabel or as JSON for the node script. The external
 * programs run under `timeout`, and their exit status goes back to the caller, which decides
 * whether to fail or skip.
 */
#include "support/flight_logs.h"

#include <GeographicLib/LocalCartesian.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

#include "support/run.h"

namespace hudtest {

std::vector<KnownFix> climbing_right_turn(double seconds, double step) {
    constexpr double radius = 200, speed = 20, climb = 2, g = 9.80665;
    // 20 m/s on a 200 m radius gives 0.1 rad/s, a full circle in about 62.8 s.
    const double omega = speed / radius;
    const double deg = 180 / std::numbers::pi;
    std::vector<KnownFix> fixes;
    // Times are i * step, so rounding errors do not add up. The 1e-9 keeps the last sample: 3 *
    // 0.1 comes out slightly above 0.3, yet 0.3 s at 0.1 s steps must give four fixes.
    for (int i = 0; i * step <= seconds + 1e-9; ++i) {
        const double t = i * step;
        KnownFix f;
        f.time = t;
        // The circle's centre lies 200 m east of the origin. After a quarter turn, at about 15.7
        // s, the vehicle is 200 m east and 200 m north, heading 90.
        f.east = radius - radius * std::cos(omega * t);
        f.north = radius * std::sin(omega * t);
        f.up = climb * t;
        f.heading = omega * t * deg;
        // Climbing is negative pitch here, about -5.7 degrees, and a right roll is negative bank,
        // about -11.5 degrees.
        f.pitch = -std::atan2(climb, speed) * deg;
        f.bank = -std::atan(speed * omega / g) * deg;
        fixes.push_back(f);
    }
    return fixes;
}

std::string write_unicsv(const std::string &path, const std::vector<KnownFix> &fixes, bool receiver_fix) {
    const GeographicLib::LocalCartesian frame(kOriginLat, kOriginLon, kOriginAlt);
    std::ofstream out(path);
    out << (receiver_fix ? "lat,lon,alt,utc_d,utc_t,fix,sat\n" : "lat,lon,alt,utc_d,utc_t\n");
    for (const KnownFix &f : fixes) {
        double lat = 0, lon = 0, alt = 0;
        frame.Reverse(f.east, f.north, f.up, lat, lon, alt);
        // Whole seconds and milliseconds are printed apart: 75.25 becomes 12:01:15.250.
        const double whole = std::floor(f.time);
        const int s = static_cast<int>(whole);
        char line[200];
        std::snprintf(line, sizeof line, "%.10f,%.10f,%.4f,2024/05/01,12:%02d:%02d.%03d%s\n", lat, lon, alt, s / 60 % 60,
                      s % 60, static_cast<int>(std::lround((f.time - whole) * 1000)), receiver_fix ? ",3d,8" : "");
        out << line;
    }
    return path;
}

int gpsbabel(const std::string &csv, const std::string &format, const std::string &out, std::string *err) {
    const RunResult r = run_program({"timeout", "60", "gpsbabel", "-t", "-i", "unicsv", "-f", csv, "-o", format, "-F", out});
    if (err) *err = r.err;
    return r.status;
}

bool have_gpsbabel() { return run_program({"timeout", "20", "gpsbabel", "-V"}).status == 0; }

std::string write_producer_track(const std::string &path, const std::vector<KnownFix> &fixes) {
    const GeographicLib::LocalCartesian frame(kOriginLat, kOriginLon, kOriginAlt);
    std::ofstream out(path);
    char line[400];
    std::snprintf(line, sizeof line, "{\"start\": %.3f, \"fixes\": [\n", kStartUtc);
    out << line;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        const KnownFix &f = fixes[i];
        double lat = 0, lon = 0, alt = 0;
        frame.Reverse(f.east, f.north, f.up, lat, lon, alt);
        // These repeat the speed and climb of climbing_right_turn and must change together with
        // them.
        const double ground = 20, climb = 2;
        // Roll and pitch are negated because the track file counts right roll and nose up as
        // positive. No comma follows the last fix, as JSON allows none there.
        std::snprintf(line, sizeof line,
                      "{\"time\": %.6f, \"lat\": %.10f, \"lon\": %.10f, \"alt\": %.4f, \"roll\": %.6f, "
                      "\"pitch\": %.6f, \"yaw\": %.6f, \"airspeed\": %.3f, \"groundspeed\": %.3f, \"climb\": %.3f, "
                      "\"throttle\": %d, \"battery\": %d}%s\n",
                      f.time, lat, lon, alt, -f.bank, -f.pitch, f.heading, ground + 2, ground, climb,
                      40 + static_cast<int>(i % 30), 90 - static_cast<int>(f.time), i + 1 < fixes.size() ? "," : "");
        out << line;
    }
    out << "]}\n";
    return path;
}

bool npm_producers(std::string &why) {
    const std::string dir = HUD_FLIGHT_PRODUCERS_DIR;
    // The lock makes test processes that run in parallel install one at a time; waiting for it
    // counts towards the 300 s.
    const RunResult r = run_program({"timeout", "300", "flock", dir + "/.install-lock", "bash", dir + "/install.sh"});
    if (r.status == 0) return true;
    why = r.out + r.err;
    // Status 77 means the producers cannot be had here, and the script's own output is the reason.
    // Any other failure gets the "installing" prefix, which HUDTEST_NEED_NPM_PRODUCERS looks for
    // to fail instead of skip.
    if (r.status != 77) why = "installing the npm producers failed (status " + std::to_string(r.status) + "): " + why;
    return false;
}

int make_log(const std::string &kind, const std::string &track, const std::string &out, const std::string &variant,
             std::string *err) {
    std::vector<std::string> argv = {"timeout", "60", "node", std::string(HUD_FLIGHT_PRODUCERS_DIR) + "/make_log.mjs",
                                     kind, track, out};
    if (!variant.empty()) argv.push_back(variant);
    const RunResult r = run_program(argv);
    if (err) *err = r.err;
    return r.status;
}

}  // namespace hudtest
