// Flight logs imported as the tests look at them: the items over the frames
// a log covers and its notes, an item found by name, the error of a file
// that is refused, the known track as GPX through gpsbabel, and the npm
// producers had or the test skipped.
#ifndef HUD_TESTS_SUPPORT_FLIGHT_IMPORTS_H
#define HUD_TESTS_SUPPORT_FLIGHT_IMPORTS_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "standin/scene/import/import_source.h"
#include "support/flight_logs.h"

namespace hudtest {

struct ImportedLog {
    std::vector<standin::Item> items;
    std::vector<std::string> notes;
    std::pair<int, int> frames;
};

// The log read with `flight`, its items at `fps` over the frames it covers
// (a failure when it covers none). Throws ImportError as read_import does.
ImportedLog import_log(const std::string &path, double fps, const standin::FlightOptions &flight = {});

// `flight` centred on the known tracks' origin (flight_logs.h).
standin::FlightOptions at_known_origin(standin::FlightOptions flight = {});

// The item of that name (a failure, and the first item, when there is none).
const standin::Item &named(const std::vector<standin::Item> &items, const std::string &name);

// The ImportError's text of reading the file, or "(read without an error)".
std::string import_error(const std::string &path);

// The fixes through gpsbabel into GPX 1.1 at `path` (a failure when gpsbabel
// fails). Returns the path.
std::string known_gpx(const std::vector<KnownFix> &fixes, const std::string &path);

}  // namespace hudtest

// In a test or its SetUp: skips when the npm producers cannot be had here
// (no node, no registry), fails when installing them failed.
#define HUDTEST_NEED_NPM_PRODUCERS()                                   \
    do {                                                               \
        std::string why_not_;                                          \
        if (!hudtest::npm_producers(why_not_)) {                       \
            if (why_not_.rfind("installing", 0) == 0) FAIL() << why_not_; \
            GTEST_SKIP() << why_not_;                                  \
        }                                                              \
    } while (0)

#endif
