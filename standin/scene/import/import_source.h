// Items from outside the scene file: a glTF 2.0 file (.gltf, .glb) or a CSV
// table of tracks, read once and sampled at a scene's frames. The scene file
// names such sources in its items (docs/scene-file.md, "Imported items") and
// `hud import` writes their items into a scene file of their own.
//
// Identifiers of imported items follow their names, not their order: the
// same name and type give the same identifier in every import, so settings
// that name imported items stay linked when the source is exported again
// with items added, removed or reordered:
//
//   (type code + 1) x 2^28 + 2^27 + (FNV-1a hash of the name mod 2^27)
//
// (the next free number when two names of one source meet).
#ifndef STANDIN_SCENE_IMPORT_IMPORT_SOURCE_H
#define STANDIN_SCENE_IMPORT_IMPORT_SOURCE_H

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "standin/scene/import/flight/flight_options.h"
#include "standin/scene/scene.h"

namespace standin {

// A source that cannot be used. The text names the file, the place in it
// (a line and column, or a glTF path such as accessors[3]), the reason and
// what to do.
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImportOptions {
    std::string animation;          // glTF: play only the animation of this name; empty: all of them
    bool radians = false;           // CSV: angles in radians instead of degrees
    double distance_scale = 1;      // CSV: x, y and z are multiplied by it
    FlightOptions flight;           // flight logs (GPX, IGC, ...): origin, clock, smoothing, value ranges
};

// The most keys an import holds: per sampler or CSV file, and sampled
// channels times frames. A shot of an hour at 240 frames per second has
// 864000 frames; a count beyond this is a damaged or hostile file, or a range
// mistyped, and is refused before memory is taken for it.
constexpr std::size_t kMaxImportKeys = 10'000'000;

// Seconds from the first key of a source's motion to its last.
struct TimeSpan {
    double first = 0;
    double last = 0;
};

class ImportedSource {
public:
    virtual ~ImportedSource() = default;
    // The frames its motion covers at `fps` (see frames_of); nothing when
    // nothing moves.
    virtual std::optional<std::pair<int, int>> frames(double fps) const = 0;
    // Its items with their channels for frames `first` to `last` at `fps`;
    // `parent` indexes this list. Throws ImportError when the range would
    // take more samples than an import holds.
    virtual std::vector<Item> items(double fps, int first, int last) const = 0;
    // Lines for the import's summary: what was made up or left out.
    virtual std::vector<std::string> notes() const { return {}; }
};

// Reads a source: glTF (binary by its first bytes, else JSON text) or CSV
// (by the extension .csv). Throws ImportError.
std::unique_ptr<ImportedSource> read_import(const std::string &path, const ImportOptions &options);

// The frames a span of frame numbers covers: from the first whole frame at
// or after its start to the last at or before its end (the start's own frame,
// rounded down, when no whole frame lies inside). Throws ImportError naming
// `file` for frames beyond the range of frame numbers.
std::pair<int, int> frames_of(double first, double last, const std::string &file);

// Refuses a sampling of `channels` animated channels at `frames` frames
// that is too large to hold, before any memory is taken for it. `file`
// names the source in the error.
void check_sample_count(const std::string &file, std::size_t frames, std::size_t channels);

// An imported item's identifier (see above); `taken` holds the identifiers
// given so far and gets this one.
LWItemID imported_item_id(int type, const std::string &name, std::set<LWItemID> &taken);

// Names made unique within one source: `take(name)` gives `name`, or the
// first of name.2, name.3, ... not given before. Each name keeps the suffix
// it reached, so that many nodes of one name take linear time, not
// quadratic.
class UniqueNames {
public:
    std::string take(const std::string &name);

private:
    std::unordered_set<std::string> given_;
    std::unordered_map<std::string, int> next_suffix_;
};

}  // namespace standin

#endif
