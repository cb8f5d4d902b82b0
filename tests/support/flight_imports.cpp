/*
 * Reads flight logs through the importer for the tests: a file becomes an import source, which
 * gives the frames it covers at a rate and then its items over exactly those frames. A log without
 * frames, an unknown item name or a gpsbabel error is recorded as a non-fatal gtest failure, and
 * the test runs on.
 */
#include "support/flight_imports.h"

namespace hudtest {

ImportedLog import_log(const std::string &path, double fps, const standin::FlightOptions &flight) {
    standin::ImportOptions options;
    options.flight = flight;
    const auto source = standin::read_import(path, options);
    ImportedLog r;
    r.notes = source->notes();
    const auto frames = source->frames(fps);
    // The early return still carries the notes, with no items.
    if (!frames) {
        ADD_FAILURE() << path << " covers no frame";
        return r;
    }
    r.frames = *frames;
    r.items = source->items(fps, frames->first, frames->second);
    return r;
}

standin::FlightOptions at_known_origin(standin::FlightOptions flight) {
    flight.origin = standin::GeoPoint{kOriginLat, kOriginLon, kOriginAlt};
    return flight;
}

// The result refers into `items`, so that vector must outlive it.
const standin::Item &named(const std::vector<standin::Item> &items, const std::string &name) {
    for (const standin::Item &i : items)
        if (i.name == name) return i;
    ADD_FAILURE() << "no item " << name;
    return items.front();
}

std::string import_error(const std::string &path) {
    try {
        standin::read_import(path, {});
    } catch (const standin::ImportError &e) {
        return e.what();
    }
    return "(read without an error)";
}

std::string known_gpx(const std::vector<KnownFix> &fixes, const std::string &path) {
    const std::string csv = write_unicsv(path + ".csv", fixes);
    std::string err;
    EXPECT_EQ(gpsbabel(csv, "gpx,gpxver=1.1", path, &err), 0) << err;
    return path;
}

}  // namespace hudtest
