// Formats no reader of ours reads (NMEA, KML, Garmin's TCX), as users bring
// them: gpsbabel writes the known track in the format, gpsbabel turns it
// into GPX with the command docs/scene-file.md gives, and the import must
// put every fix at its time and place, within what the format keeps of it.
#include <gtest/gtest.h>

#include <cmath>

#include "standin/scene/import/import_source.h"
#include "support/flight_logs.h"
#include "support/run.h"
#include "support/tempdir.h"

namespace {

using hudtest::KnownFix;
using standin::Vec3;

struct Conversion {
    const char *name;
    const char *written_as;                 // gpsbabel's output format and options, as a device or program writes the file
    std::vector<std::string> read_as;       // gpsbabel's arguments before -f, as the docs tell users
    double across, up;                      // metres the format's precision allows, east and north, and up
};

TEST(GpsbabelFormats, ConvertedToGpxEachFixIsAtItsTimeAndPlace) {
    if (!hudtest::have_gpsbabel()) GTEST_SKIP() << "gpsbabel is not installed (apt-get install gpsbabel)";
    const Conversion conversions[] = {
        // Minutes to 3 decimals: 0.001' of latitude is 1.85 m, so a fix is
        // within 0.93 m; altitude to the millimetre. Each fix is written RMC
        // first, then GGA, and gpsbabel's reader joins a GGA to the RMC after
        // it (every position a fix late): read the GGA sentences alone, with
        // the date the RMC gave.
        {"nmea", "nmea", {"-t", "-i", "nmea,gprmc=0,date=20240501"}, 0.93, 0.01},
        // Degrees to 6 decimals (0.11 m of latitude: within 0.056 m), the
        // altitude to the centimetre. The times are kept in a gx:Track only;
        // a KML of a LineString has none.
        {"kml", "kml,track=1", {"-i", "kml"}, 0.056, 0.006},
        // Degrees to 6 decimals, the altitude to the decimetre.
        {"tcx", "gtrnctr", {"-i", "gtrnctr"}, 0.056, 0.051},
    };
    const std::vector<KnownFix> known = hudtest::climbing_right_turn(30, 1);
    for (const Conversion &c : conversions) {
        SCOPED_TRACE(c.name);
        hudtest::TempDir dir;
        const std::string csv = hudtest::write_unicsv(dir.file("track.csv"), known, true);
        const std::string file = dir.file(std::string("track.") + c.name), gpx = dir.file("track.gpx");
        std::string err;
        ASSERT_EQ(hudtest::gpsbabel(csv, c.written_as, file, &err), 0) << err;
        std::vector<std::string> convert = {"timeout", "60", "gpsbabel"};
        convert.insert(convert.end(), c.read_as.begin(), c.read_as.end());
        convert.insert(convert.end(), {"-f", file, "-o", "gpx", "-F", gpx});
        const hudtest::RunResult r = hudtest::run_program(convert);
        ASSERT_EQ(r.status, 0) << r.err;

        standin::ImportOptions options;
        options.flight.origin = standin::GeoPoint{hudtest::kOriginLat, hudtest::kOriginLon, hudtest::kOriginAlt};
        const auto source = standin::read_import(gpx, options);
        // Frame 0 is the first fix and the last is the track's end: no fix
        // gained, lost or moved along the clock.
        ASSERT_EQ(source->frames(10), (std::pair{0, 300}));
        const auto items = source->items(10, 0, 300);
        const standin::Item &vehicle = items.front();
        for (const KnownFix &k : known) {
            const Vec3 p = vehicle.position.at(k.time * 10);
            EXPECT_NEAR(p[0], k.east, c.across) << "east at " << k.time << " s";
            EXPECT_NEAR(p[1], k.up, c.up) << "up at " << k.time << " s";
            EXPECT_NEAR(p[2], k.north, c.across) << "north at " << k.time << " s";
        }
    }
}

}  // namespace
