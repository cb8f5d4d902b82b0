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
    const double omega = speed / radius;
    const double deg = 180 / std::numbers::pi;
    std::vector<KnownFix> fixes;
    for (int i = 0; i * step <= seconds + 1e-9; ++i) {
        const double t = i * step;
        KnownFix f;
        f.time = t;
        f.east = radius - radius * std::cos(omega * t);
        f.north = radius * std::sin(omega * t);
        f.up = climb * t;
        f.heading = omega * t * deg;
        f.pitch = -std::atan2(climb, speed) * deg;
        f.bank = -std::atan(speed * omega / g) * deg;
        fixes.push_back(f);
    }
    return fixes;
}

std::string write_unicsv(const std::string &path, const std::vector<KnownFix> &fixes) {
    const GeographicLib::LocalCartesian frame(kOriginLat, kOriginLon, kOriginAlt);
    std::ofstream out(path);
    out << "lat,lon,alt,utc_d,utc_t\n";
    for (const KnownFix &f : fixes) {
        double lat = 0, lon = 0, alt = 0;
        frame.Reverse(f.east, f.north, f.up, lat, lon, alt);
        const double whole = std::floor(f.time);
        const int s = static_cast<int>(whole);
        char line[200];
        std::snprintf(line, sizeof line, "%.10f,%.10f,%.4f,2024/05/01,12:%02d:%02d.%03d\n", lat, lon, alt, s / 60 % 60,
                      s % 60, static_cast<int>(std::lround((f.time - whole) * 1000)));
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

}  // namespace hudtest
