// The flight-log readers: arbitrary bytes as a GPX, IGC, DJI subtitle,
// MAVLink .tlog, FIT or ULog file, chosen by the first byte, made into items
// for a few frames. A file that cannot be used must be refused with an
// ImportError, never any other failure; one that is accepted gives items
// whose channels hold finite numbers.
#include <cmath>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "fuzz_host.h"
#include "standin/scene/import/flight/dji_srt_reader.h"
#include "standin/scene/import/flight/fit_reader.h"
#include "standin/scene/import/flight/flight_source.h"
#include "standin/scene/import/flight/gpx_reader.h"
#include "standin/scene/import/flight/igc_reader.h"
#include "standin/scene/import/flight/mavlink_tlog_reader.h"
#include "standin/scene/import/flight/ulog_reader.h"

namespace {

void check(const std::vector<standin::Item> &items) {
    for (const standin::Item &item : items) {
        if (item.parent >= static_cast<int>(items.size())) hudfuzz::fail("an imported item's parent is not an item");
        for (const standin::Channel *c : {&item.position, &item.rotation, &item.scale})
            for (double f : {-1.0, 0.0, 0.5, 3.0})
                for (double v : c->at(f))
                    if (!std::isfinite(v)) hudfuzz::fail("an imported channel holds a value that is not finite");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::istringstream in(bytes);
    try {
        standin::FlightLog log;
        switch (data[0] % 6) {
        case 0: log = standin::read_gpx(bytes, "fuzz.gpx"); break;
        case 1: log = standin::read_igc(bytes, "fuzz.igc"); break;
        case 2: log = standin::read_dji_srt(bytes, "fuzz.srt"); break;
        case 3: log = standin::read_mavlink_tlog(in, "fuzz.tlog"); break;
        case 4: log = standin::read_fit(in, "fuzz.fit"); break;
        default: log = standin::read_ulog(in, "fuzz.ulg"); break;
        }
        const auto source = standin::flight_source(std::move(log), {}, "fuzz");
        const auto frames = source->frames(30);
        if (!frames) hudfuzz::fail("a flight log with fixes covers no frames");
        check(source->items(30, frames->first, std::min(frames->first + 3, frames->second)));
    } catch (const standin::ImportError &) {
        // A refused file: what the checks are for.
    } catch (const std::exception &e) {
        hudfuzz::fail(std::string("the flight import threw something other than an ImportError: ") + e.what());
    }
    return 0;
}
