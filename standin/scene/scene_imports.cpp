// Import sources in a scene's item list: their fields, frames and items.
#include "standin/scene/scene_imports.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "standin/frames/excerpt.h"
#include "standin/scene/import/flight/utc_time.h"
#include "standin/scene/json_locate.h"

namespace standin {

using json = nlohmann::json;

namespace {

// A flight log's fields of an import source: "origin": [lat, lon, alt],
// "start": a UTC time, "offset" and "smoothing" in seconds, "ranges":
// {"value": [lo, hi], ...}.
void read_flight_options(const SceneReader &r, const json &it, const std::string &ip, FlightOptions &flight) {
    // Each field is optional, and one left out keeps the value that FlightOptions starts with.
    if (it.contains("origin")) {
        const Vec3 o = r.triple(it["origin"], json_member(ip, "origin"));
        // The bounds are inclusive: a latitude of 90 passes and 90.5 is refused. The altitude has
        // no range check; triple() has only made sure that it is a finite number.
        if (std::abs(o[0]) > 90 || std::abs(o[1]) > 180)
            r.fail(json_member(ip, "origin"), "origin " + SceneReader::shown(it["origin"]) +
                                                  ": give [latitude, longitude, altitude] within -90 to 90 and -180 to 180 degrees");
        flight.origin = GeoPoint{o[0], o[1], o[2]};
    }
    if (it.contains("start")) {
        const std::string text = r.string(it["start"], json_member(ip, "start"), "a UTC time");
        flight.start = parse_utc_time(text);
        if (!flight.start)
            r.fail(json_member(ip, "start"), "\"" + text + "\" is not a UTC time; give one such as 2024-05-01T12:30:05Z");
    }
    // The offset may be negative, as only its type and finiteness are checked; smoothing below is
    // also refused when it is under 0.
    if (it.contains("offset")) flight.offset = r.number(it["offset"], json_member(ip, "offset"), "seconds");
    if (it.contains("smoothing")) {
        flight.smoothing = r.number(it["smoothing"], json_member(ip, "smoothing"), "seconds");
        if (flight.smoothing < 0) r.fail(json_member(ip, "smoothing"), "smoothing " + SceneReader::shown(it["smoothing"]) + "; give 0 or more seconds");
    }
    if (it.contains("ranges")) {
        const std::string rp = json_member(ip, "ranges");
        // object() returns the reference it was given, a value inside the scene's document, so the
        // items() proxy stays valid for the whole loop.
        for (const auto &[name, range] : r.object(it["ranges"], rp, "{\"value\": [lo, hi], ...}").items()) {
            const std::string vp = json_member(rp, name);
            // The size is checked before the elements are read, so range[0] and range[1] exist
            // once this line has passed.
            if (!range.is_array() || range.size() != 2) r.fail(vp, "expected [lo, hi], got " + SceneReader::shown(range));
            const double lo = r.number(range[0], json_element(vp, 0), "a number"), hi = r.number(range[1], json_element(vp, 1), "a number");
            // Only equal ends are refused. A falling pair such as [1, -1] is accepted and stored
            // in the order written.
            if (lo == hi) r.fail(vp, "lo and hi are the same; give two different numbers");
            flight.ranges[name] = {lo, hi};
        }
    }
}

}  // namespace

// The caller must have seen that `it` is an object with an "import" key, because that key is read
// here without a check. The options are read before the file, so a wrong option is reported
// without opening it.
ImportEntry read_import_entry(const SceneReader &r, const json &it, const std::string &ip, const std::string &scene_path,
                              double fps) {
    r.only_keys(it, ip, {"import", "animation", "radians", "distance_scale", "origin", "start", "offset", "smoothing", "ranges"},
                "import, animation, radians, distance_scale, and for flight logs origin, start, offset, smoothing "
                "and ranges");
    ImportEntry entry;
    // The path is kept because the entry can still fail later, when its frames or items are asked
    // for, and those errors must name the same place in the scene.
    entry.path = ip;
    entry.file = r.string(it["import"], json_member(ip, "import"), "the file to import (.glb, .gltf or .csv)");
    if (entry.file.empty()) r.fail(json_member(ip, "import"), "the file name is empty; give a .glb, .gltf or .csv file");
    ImportOptions options;
    if (it.contains("animation"))
        options.animation = r.string(it["animation"], json_member(ip, "animation"), "the name of a glTF animation");
    if (it.contains("radians")) {
        // Checked by hand because get<bool>() on another type throws the JSON library's own
        // exception, which would carry no place in the scene.
        if (!it["radians"].is_boolean())
            r.fail(json_member(ip, "radians"), "expected true or false, got " + SceneReader::shown(it["radians"]));
        options.radians = it["radians"].get<bool>();
    }
    if (it.contains("distance_scale")) {
        options.distance_scale = r.number(it["distance_scale"], json_member(ip, "distance_scale"), "a number above 0");
        if (options.distance_scale <= 0)
            r.fail(json_member(ip, "distance_scale"), "distance_scale " + SceneReader::shown(it["distance_scale"]) +
                                                          " must be above 0");
    }
    // These fields are read whatever the file's extension, so a malformed one is an error even
    // beside a glTF file.
    read_flight_options(r, it, ip, options.flight);
    options.flight.fps = fps;     // a flight log is thinned to the scene's frames as it is read
    try {
        // An ImportError knows nothing of the scene, so it is turned into a scene error placed at
        // the "import" field. The same is done wherever a source is called later.
        entry.source = read_import(beside_scene(entry.file, scene_path), options);
    } catch (const ImportError &e) {
        r.fail(json_member(ip, "import"), e.what());
    }
    return entry;
}

// The frames the sources' motion covers together, for a scene without `frames`.
void frames_of_imports(const SceneReader &r, const std::vector<ImportEntry> &entries, Scene &s) {
    // The range stays empty until a source reports motion. If none does, the scene's first and
    // last frame are left as they were.
    std::optional<std::pair<int, int>> range;
    for (const ImportEntry &e : entries) {
        std::optional<std::pair<int, int>> f;
        try {
            f = e.source->frames(s.fps);
        } catch (const ImportError &err) {
            r.fail(json_member(e.path, "import"), err.what());
        }
        if (!f) continue;
        // The first range found is taken whole, then widened by the later ones: sources covering 0
        // to 40 and 25 to 90 give 0 to 90. Starting from a default of 0 to 0 would wrongly pull
        // frame 0 into a range such as 25 to 90.
        if (!range) range = f;
        range->first = std::min(range->first, f->first);
        range->second = std::max(range->second, f->second);
    }
    if (range) std::tie(s.first_frame, s.last_frame) = *range;
}

// A source's items added to the scene's, their parents moved along and
// their names and identifiers checked against the items there.
void add_imported_items(const SceneReader &r, const ImportEntry &e, Scene &s, ItemIndex &index,
                        std::vector<std::string> &parents, std::vector<std::string> &paths) {
    std::vector<Item> items;
    try {
        // Sampling uses the scene's first and last frame, so these must be final by now: given in
        // the scene, or set by frames_of_imports.
        items = e.source->items(s.fps, s.first_frame, s.last_frame);
    } catch (const ImportError &err) {
        r.fail(json_member(e.path, "import"), err.what());
    }
    for (const std::string &note : e.source->notes()) s.import_notes.push_back(e.file + ": " + note);
    // Taken before the loop, since s.items grows with each pass while the offset for this source's
    // parents must stay the same.
    const int base = static_cast<int>(s.items.size());
    for (Item &item : items) {
        // The index also holds the items added by earlier passes of this loop, so two items of one
        // source with the same name are refused too.
        const int same_name = index.by_name(item.name);
        if (same_name >= 0)
            r.fail(json_member(e.path, "import"), e.file + " has an item " + quoted_excerpt(item.name) + ", the name of item " +
                                                      std::to_string(same_name) + " of the scene; rename one of them");
        const int same_id = index.by_id(item.id);
        if (same_id >= 0)
            r.fail(json_member(e.path, "import"), "identifier " + std::to_string(item.id) + " of " + quoted_excerpt(item.name) +
                                                      " from " + e.file + " is also the identifier of " +
                                                      quoted_excerpt(s.items[same_id].name) + "; give that item another id");
        // A source numbers parents within its own list. With 5 items already in the scene, parent
        // 2 becomes 7; a negative parent marks a root and is left alone.
        if (item.parent >= 0) item.parent += base;
        // This must come before the move below, which empties the item's name. The size before the
        // push is the position the item is about to take.
        index.add(item, static_cast<int>(s.items.size()));
        s.items.push_back(std::move(item));
        // The parent is already linked by number, so its name stays empty and link_parents skips
        // it. `parents` and `paths` must grow in step with s.items, as they are read by the same
        // position.
        parents.emplace_back();
        paths.push_back(e.path);
    }
}

}  // namespace standin
