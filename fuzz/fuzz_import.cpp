// The importers: arbitrary bytes as a glTF file (.glb or .gltf, by its first
// bytes) when the first byte is even, as a CSV table of tracks when it is
// odd. A file that cannot be used must be refused with an ImportError, never
// any other failure; one that is accepted gives items for a few frames whose
// channels hold finite numbers.
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz_host.h"
#include "standin/scene/import/csv_track.h"
#include "standin/scene/import/gltf_import.h"

namespace {

void check(const std::vector<standin::Item> &items) {
    for (const standin::Item &item : items) {
        if (item.parent >= static_cast<int>(items.size())) hudfuzz::fail("an imported item's parent is not an item");
        for (const standin::Channel *c : {&item.position, &item.rotation, &item.scale}) {
            for (double f : {-1.0, 0.0, 0.5, 3.0})
                for (double v : c->at(f))
                    if (!std::isfinite(v)) hudfuzz::fail("an imported channel holds a value that is not finite");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    try {
        if (data[0] % 2 == 0) {
            // No buffer files beside it: a .gltf that names one is refused.
            const standin::GltfShot shot = standin::parse_gltf(bytes, "/nonexistent/fuzz.gltf", "");
            check(standin::gltf_items(shot, "fuzz.gltf", 30, 0, 3));
        } else {
            const auto source = standin::parse_csv_tracks(bytes, "fuzz.csv", {});
            (void)source->frames(30);
            check(source->items(30, 0, 3));
        }
    } catch (const standin::ImportError &) {
        // A refused file: what the checks are for.
    } catch (const std::exception &e) {
        hudfuzz::fail(std::string("the import threw something other than an ImportError: ") + e.what());
    }
    return 0;
}
