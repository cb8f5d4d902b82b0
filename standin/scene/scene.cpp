#include "standin/scene/scene.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/frames/excerpt.h"
#include "standin/frames/input_file.h"
#include "standin/frames/pattern.h"
#include "standin/scene/import/flight/utc_time.h"
#include "standin/scene/import/import_source.h"
#include "standin/scene/json_document.h"
#include "standin/scene/json_locate.h"
#include "standin/scene/json_nesting.h"
#include "standin/scene/settings_fields.h"

namespace standin {

using json = nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

// A JSON path in an error: it holds the file's keys, so it is escaped and
// cut like any quoted text.
std::string shown_path(const std::string &path) {
    constexpr std::size_t kLongest = 4 * kExcerptChars;
    return path.size() > kLongest ? escaped(path.substr(0, kLongest)) + "..." : escaped(path);
}

// Reads one scene text, keeping what names places in errors.
class Reader {
public:
    Reader(const std::string &file, const std::string &text) : file_(file), text_(text) {}

    [[noreturn]] void fail(const std::string &path, const std::string &what) const {
        std::string place = "scene " + file_;
        // Indexed only when an error names a place: the index of every value
        // of a large scene takes many times the text's size.
        if (!where_) {
            try {
                where_.emplace(text_);
            } catch (const JsonLocateError &) {
                where_.emplace("null");     // refused before the reading began; no lines then
            }
        }
        const int line = where_->line(path);
        if (line > 0) place += ":" + std::to_string(line);
        throw SceneError(place + ": " + (path.empty() ? "top level" : shown_path(path)) + ": " + what);
    }

    // A value quoted in an error: a text escaped and cut to an excerpt,
    // anything else as JSON, cut the same.
    static std::string shown(const json &v) {
        if (v.is_string()) return quoted_excerpt(v.get_ref<const std::string &>());
        std::string s = v.dump();
        if (s.size() > kExcerptChars) s = s.substr(0, kExcerptChars - 3) + "...";
        return escaped(s);
    }

    void only_keys(const json &obj, const std::string &path, const std::set<std::string> &keys,
                   const std::string &list) const {
        for (const auto &[k, v] : obj.items()) {
            if (!keys.count(k))
                fail(json_member(path, k), "unknown field " + quoted_excerpt(k) + "; the fields here are " + list);
        }
    }

    double number(const json &v, const std::string &path, const std::string &what) const {
        if (!v.is_number()) fail(path, "expected " + what + ", got " + shown(v));
        const double d = v.get<double>();
        if (!std::isfinite(d)) fail(path, "number " + shown(v) + " is out of range");
        return d;
    }

    long long integer(const json &v, const std::string &path, long long lo, long long hi,
                      const std::string &what) const {
        if (!v.is_number()) fail(path, "expected " + what + ", got " + shown(v));
        double d = v.get<double>();
        if (v.is_number_integer() || v.is_number_unsigned()) {
            if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(hi))
                fail(path, shown(v) + " is out of range; give " + what);
            const long long i = v.is_number_unsigned() ? static_cast<long long>(v.get<unsigned long long>())
                                                       : v.get<long long>();
            if (i < lo || i > hi) fail(path, shown(v) + " is out of range; give " + what);
            return i;
        }
        if (!std::isfinite(d) || d != std::floor(d))
            fail(path, "expected " + what + ", got " + shown(v));
        if (d < static_cast<double>(lo) || d > static_cast<double>(hi))
            fail(path, shown(v) + " is out of range; give " + what);
        return static_cast<long long>(d);
    }

    std::string string(const json &v, const std::string &path, const std::string &what) const {
        if (!v.is_string()) fail(path, "expected " + what + " (a text in quotes), got " + shown(v));
        return v.get<std::string>();
    }

    const json &array(const json &v, const std::string &path, const std::string &what) const {
        if (!v.is_array()) fail(path, "expected " + what + ", got " + shown(v));
        return v;
    }

    const json &object(const json &v, const std::string &path, const std::string &what) const {
        if (!v.is_object()) fail(path, "expected " + what + ", got " + shown(v));
        return v;
    }

    Vec3 triple(const json &v, const std::string &path) const {
        if (!v.is_array() || v.size() != 3)
            fail(path, "expected a triple [x, y, z] of numbers, got " + shown(v));
        Vec3 t{};
        for (std::size_t i = 0; i < 3; ++i) t[i] = number(v[i], json_element(path, i), "a number");
        return t;
    }

    Channel channel(const json &v, const std::string &path) const {
        const std::string form = "a triple [x, y, z] or a list of [frame, [x, y, z]] keys";
        if (!v.is_array() || v.empty()) fail(path, "expected " + form + ", got " + shown(v));
        Channel c;
        if (v[0].is_number()) {
            c.constant = triple(v, path);
            return c;
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string kp = json_element(path, i);
            const json &key = v[i];
            if (!key.is_array() || key.size() != 2)
                fail(kp, "expected a key [frame, [x, y, z]], got " + shown(key));
            const double frame = number(key[0], json_element(kp, 0), "a frame number");
            const Vec3 value = triple(key[1], json_element(kp, 1));
            if (!c.keys.empty() && frame <= c.keys.back().first) {
                std::ostringstream prev, cur;
                prev << c.keys.back().first;
                cur << frame;
                fail(json_element(kp, 0),
                     "key at frame " + cur.str() + (frame == c.keys.back().first ? " repeats" : " comes after") +
                         " the key at frame " + prev.str() +
                         "; give each frame once, in ascending order");
            }
            c.keys.emplace_back(frame, value);
        }
        c.constant = c.keys.front().second;
        return c;
    }

    // [r, g, b] or [r, g, b, a] of 0 to 255 into `out`; without a, out's
    // alpha stays.
    void colour(const json &c, const std::string &path, std::array<uint8_t, 4> &out) const {
        if (!c.is_array() || (c.size() != 3 && c.size() != 4))
            fail(path, "expected [r, g, b] or [r, g, b, a] of 0 to 255, got " + shown(c));
        for (std::size_t i = 0; i < c.size(); ++i)
            out[i] = static_cast<uint8_t>(integer(c[i], json_element(path, i), 0, 255, "a whole number from 0 to 255"));
    }

    const std::string &file() const { return file_; }

private:
    const std::string &file_;
    const std::string &text_;
    mutable std::optional<JsonLocator> where_;
};

}  // namespace

Vec3 Channel::at(double frame) const {
    if (keys.empty()) return constant;
    if (frame <= keys.front().first) return keys.front().second;
    if (frame >= keys.back().first) return keys.back().second;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (frame < keys[i].first) {
            const auto &[f0, v0] = keys[i - 1];
            const auto &[f1, v1] = keys[i];
            const double u = (frame - f0) / (f1 - f0);
            return {v0[0] + (v1[0] - v0[0]) * u, v0[1] + (v1[1] - v0[1]) * u,
                    v0[2] + (v1[2] - v0[2]) * u};
        }
    }
    return keys.back().second;
}

Affine Affine::operator*(const Affine &o) const {
    Affine r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = j == 3 ? m[i][3] : 0.0;
            for (int k = 0; k < 3; ++k) s += m[i][k] * o.m[k][j];
            r.m[i][j] = s;
        }
    }
    return r;
}

const char *item_type_name(int type) {
    switch (type) {
        case LWI_OBJECT: return "object";
        case LWI_LIGHT: return "light";
        case LWI_CAMERA: return "camera";
    }
    return "unknown";
}

LWItemID default_item_id(int type, std::size_t index_in_type) {
    return static_cast<LWItemID>((static_cast<uint64_t>(type) + 1) << 28) +
           static_cast<LWItemID>(index_in_type);
}

Scene Scene::load(const std::string &path) {
    std::string text;
    try {
        text = read_regular_file(path, "scene", kMaxSceneBytes);
    } catch (const InputFileError &e) {
        throw SceneError(e.what());
    }
    return parse(text, path);
}

namespace {

// The JSON document of a scene text; a syntax error, or a number no double
// holds, names its line and column. `duplicate_keys` tells whether an object
// gives a key twice (the parser keeps the last without a word).
json parse_json(const std::string &text, const std::string &path, bool &duplicate_keys) {
    try {
        return parse_json_document(text, &duplicate_keys);
    } catch (const json::parse_error &e) {
        int line = 0, column = 0;
        JsonLocator::line_column(text, e.byte > 0 ? e.byte - 1 : 0, line, column);
        std::string why = e.what();
        const auto colon = why.find(": ", why.find("parse error"));
        if (colon != std::string::npos) why = why.substr(colon + 2);
        throw SceneError("scene " + path + ":" + std::to_string(line) + ":" + std::to_string(column) +
                         ": invalid JSON: " + why + "; fix the scene file's syntax there");
    } catch (const json::exception &e) {
        // A number beyond the range of a double ("1e400") is well-formed
        // JSON that the parser cannot hold; it names the number, which
        // places it in the text.
        std::string why = e.what();
        const auto close = why.find("] ");
        if (close != std::string::npos) why = why.substr(close + 2);
        int line = 0, column = 0;
        const auto quote = why.find('\'');
        const auto end = quote == std::string::npos ? quote : why.find('\'', quote + 1);
        const auto at = end == std::string::npos ? end : text.find(why.substr(quote + 1, end - quote - 1));
        JsonLocator::line_column(text, at == std::string::npos ? 0 : at, line, column);
        throw SceneError("scene " + path + ":" + std::to_string(line) + ":" + std::to_string(column) +
                         ": invalid JSON: " + why + "; write a number within the range of a double there");
    }
}

// Where each member of the text stands, for errors that name a line.
JsonLocator locate(const std::string &text, const std::string &path) {
    try {
        return JsonLocator(text);
    } catch (const JsonLocateError &e) {
        throw SceneError("scene " + path + ":" + std::to_string(e.line()) + ": " + shown_path(e.path()) + ": " +
                         e.what());
    }
}

double read_fps(const Reader &r, const json &v) {
    const double fps = r.number(v, "fps", "frames per second (a number above 0)");
    if (fps <= 0) r.fail("fps", "fps " + Reader::shown(v) + " must be above 0");
    return fps;
}

void read_frames(const Reader &r, const json &f, Scene &s) {
    if (!f.is_array() || f.size() != 2)
        r.fail("frames", "expected [first, last], the inclusive frame range, got " + Reader::shown(f));
    const int lim = std::numeric_limits<int>::max();
    s.first_frame = static_cast<int>(r.integer(f[0], "frames[0]", -lim, lim, "a whole frame number"));
    s.last_frame = static_cast<int>(r.integer(f[1], "frames[1]", -lim, lim, "a whole frame number"));
    if (s.last_frame < s.first_frame)
        r.fail("frames", "last frame " + std::to_string(s.last_frame) + " comes before first frame " +
                             std::to_string(s.first_frame) + "; give [first, last]");
}

std::pair<int, int> read_size(const Reader &r, const json &z) {
    if (!z.is_array() || z.size() != 2)
        r.fail("size", "expected [width, height] in pixels, got " + Reader::shown(z));
    const int w = static_cast<int>(r.integer(z[0], "size[0]", 1, 65535, "a width from 1 to 65535"));
    const int h = static_cast<int>(r.integer(z[1], "size[1]", 1, 65535, "a height from 1 to 65535"));
    return {w, h};
}

// A path written in the scene, relative to the scene file's folder.
std::string beside_scene(const std::string &written, const std::string &scene_path) {
    const std::filesystem::path p(written);
    return p.is_absolute() ? p.string() : (std::filesystem::path(scene_path).parent_path() / p).string();
}

// An image file or pattern, its path made relative to the scene's folder.
void read_background_images(const Reader &r, const json &v, const std::string &scene_path, Background &out) {
    out.kind = Background::Images;
    out.images = r.string(v, "background.images", "an image file or file pattern");
    if (out.images.empty())
        r.fail("background.images", "the file name is empty; give an image file or a pattern such as plates/shot.%04d.exr");
    try {
        FramePattern check(out.images);
    } catch (const PatternError &e) {
        r.fail("background.images", e.what());
    }
    out.images_path = beside_scene(out.images, scene_path);
}

Background read_background(const Reader &r, const json &v, const std::string &scene_path) {
    const json &b = r.object(v, "background", "one of {\"color\": [r, g, b, a]}, {\"images\": \"file\"}, {\"sky\": {}}");
    r.only_keys(b, "background", {"color", "images", "sky"}, "color, images or sky (one of them)");
    if (b.size() != 1) r.fail("background", "give exactly one of color, images or sky, got " + Reader::shown(b));
    Background out;
    if (b.contains("color")) {
        out.kind = Background::Color;
        r.colour(b["color"], "background.color", out.color);
    } else if (b.contains("images")) {
        read_background_images(r, b["images"], scene_path, out);
    } else {
        const json &k = r.object(b["sky"], "background.sky", "an empty object {}");
        r.only_keys(k, "background.sky", {}, "none (write {})");
        out.kind = Background::Sky;
    }
    return out;
}

int read_item_type(const Reader &r, const json &it, const std::string &ip, const std::string &name) {
    if (!it.contains("type"))
        r.fail(ip, "item " + quoted_excerpt(name) + " has no type; give \"type\": object, light or camera");
    const std::string type = r.string(it["type"], json_member(ip, "type"), "object, light or camera");
    if (type == "object") return LWI_OBJECT;
    if (type == "light") return LWI_LIGHT;
    if (type == "camera") return LWI_CAMERA;
    r.fail(json_member(ip, "type"), "unknown type " + quoted_excerpt(type) + "; use object, light or camera");
}

// Items of a list being read, found by name and by identifier without a
// search through the list: a scene of 100,000 items (an import of a large
// glTF file) would take minutes searched one by one.
class ItemIndex {
public:
    int by_name(const std::string &name) const {
        const auto found = names_.find(name);
        return found == names_.end() ? -1 : found->second;
    }
    int by_id(LWItemID id) const {
        const auto found = ids_.find(id);
        return found == ids_.end() ? -1 : found->second;
    }
    // The first item of a name or identifier keeps it.
    void add(const Item &item, int index) {
        names_.emplace(item.name, index);
        ids_.emplace(item.id, index);
    }

private:
    std::unordered_map<std::string, int> names_;
    std::unordered_map<LWItemID, int> ids_;
};

// The item's identifier: its `id`, else the one its type and place give;
// no two items share one.
LWItemID read_item_id(const Reader &r, const json &it, const std::string &ip, const Item &item,
                      std::size_t index_in_type, const Scene &s, const ItemIndex &index) {
    if (index_in_type >= (std::size_t{1} << 28)) r.fail(ip, "too many items of type " + std::string(item_type_name(item.type)));
    LWItemID id = default_item_id(item.type, index_in_type);
    if (it.contains("id"))
        id = static_cast<LWItemID>(
            r.integer(it["id"], json_member(ip, "id"), 1, 4294967295LL, "a whole number from 1 to 4294967295"));
    if (const int other = index.by_id(id); other >= 0)
        r.fail(json_member(ip, it.contains("id") ? "id" : "name"),
               "identifier " + std::to_string(id) + " of " + quoted_excerpt(item.name) + " is also the identifier of " +
                   quoted_excerpt(s.items[other].name) + "; give one of them another id");
    return id;
}

// One item of the list; `parent` gets the name of its parent (empty: none),
// linked once every item is read.
Item read_item(const Reader &r, const json &v, const std::string &ip, std::size_t per_type[3], const Scene &s,
               const ItemIndex &index, std::string &parent) {
    const json &it = r.object(v, ip, "an item object with name and type");
    r.only_keys(it, ip, {"name", "type", "parent", "id", "position", "rotation", "scale"},
                "name, type, parent, id, position, rotation and scale");
    Item item;
    if (!it.contains("name")) r.fail(ip, "the item has no name; give it a unique \"name\"");
    item.name = r.string(it["name"], json_member(ip, "name"), "the item's name");
    if (item.name.empty()) r.fail(json_member(ip, "name"), "the name is empty; give the item a name");
    if (const int other = index.by_name(item.name); other >= 0)
        r.fail(json_member(ip, "name"), "duplicate name " + quoted_excerpt(item.name) + " (also item " +
                                            std::to_string(other) + "); give each item its own name");
    item.type = read_item_type(r, it, ip, item.name);
    item.id = read_item_id(r, it, ip, item, ++per_type[item.type], s, index);
    if (it.contains("position")) item.position = r.channel(it["position"], json_member(ip, "position"));
    if (it.contains("rotation")) item.rotation = r.channel(it["rotation"], json_member(ip, "rotation"));
    if (it.contains("scale")) item.scale = r.channel(it["scale"], json_member(ip, "scale"));
    parent = it.contains("parent") ? r.string(it["parent"], json_member(ip, "parent"), "the name of another item")
                                   : std::string();
    if (it.contains("parent") && parent.empty())
        r.fail(json_member(ip, "parent"), "the parent's name is empty; name another item or leave parent out");
    return item;
}

// `paths[i]` is where item i stands in the file: its own place in the list,
// or the import source it came from.
void link_parents(const Reader &r, const std::vector<std::string> &parents, const std::vector<std::string> &paths,
                  const ItemIndex &index, Scene &s) {
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        if (parents[i].empty()) continue;
        const int p = index.by_name(parents[i]);
        if (p < 0)
            r.fail(json_member(paths[i], "parent"), "unknown parent " + quoted_excerpt(parents[i]) + "; name an item of this scene");
        s.items[i].parent = p;
    }
}

// Each item is walked up once: a walk stops at an item an earlier walk
// cleared, so that a chain of many items takes linear time.
void refuse_parent_cycles(const Reader &r, const std::vector<std::string> &paths, const Scene &s) {
    constexpr int kUnseen = -1, kCleared = -2;
    std::vector<int> walk_of(s.items.size(), kUnseen);     // the walk that met an item, or cleared
    std::vector<int> path;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        path.clear();
        int p = static_cast<int>(i);
        for (; p >= 0 && walk_of[p] == kUnseen; p = s.items[p].parent) {
            walk_of[p] = static_cast<int>(i);
            path.push_back(p);
        }
        if (p >= 0 && walk_of[p] == static_cast<int>(i)) {
            // Back at an item of this walk: the cycle runs from p through its parents to p. It is
            // named from its first item in the list, as the file is read.
            int first = p;
            for (int q = s.items[p].parent; q != p; q = s.items[q].parent) first = std::min(first, q);
            // The chain's first names, each escaped and cut: a cycle
            // through thousands of items stays one short line.
            const auto short_name = [](const std::string &n) {
                return n.size() > 20 ? escaped(n.substr(0, 20)) + "..." : escaped(n);
            };
            std::string chain = short_name(s.items[first].name);
            int shown = 0;
            for (int q = s.items[first].parent;; q = s.items[q].parent) {
                if (++shown > 8) {
                    chain += " -> ...";
                    break;
                }
                chain += " -> " + short_name(s.items[q].name);
                if (q == first) break;
            }
            r.fail(json_member(paths[first], "parent"), "parent cycle " + chain + "; an item cannot be its own ancestor");
        }
        for (int q : path) walk_of[q] = kCleared;
    }
}

// An import source in the item list, its file read; its items are sampled
// once the frame range is known.
struct ImportEntry {
    std::string path;       // where it stands in the scene file
    std::string file;       // as written in the scene
    std::unique_ptr<ImportedSource> source;
};

// A flight log's fields of an import source: "origin": [lat, lon, alt],
// "start": a UTC time, "offset" and "smoothing" in seconds, "ranges":
// {"value": [lo, hi], ...}.
void read_flight_options(const Reader &r, const json &it, const std::string &ip, FlightOptions &flight) {
    if (it.contains("origin")) {
        const Vec3 o = r.triple(it["origin"], json_member(ip, "origin"));
        if (std::abs(o[0]) > 90 || std::abs(o[1]) > 180)
            r.fail(json_member(ip, "origin"), "origin " + Reader::shown(it["origin"]) +
                                                  ": give [latitude, longitude, altitude] within -90 to 90 and -180 to 180 degrees");
        flight.origin = GeoPoint{o[0], o[1], o[2]};
    }
    if (it.contains("start")) {
        const std::string text = r.string(it["start"], json_member(ip, "start"), "a UTC time");
        flight.start = parse_utc_time(text);
        if (!flight.start)
            r.fail(json_member(ip, "start"), "\"" + text + "\" is not a UTC time; give one such as 2024-05-01T12:30:05Z");
    }
    if (it.contains("offset")) flight.offset = r.number(it["offset"], json_member(ip, "offset"), "seconds");
    if (it.contains("smoothing")) {
        flight.smoothing = r.number(it["smoothing"], json_member(ip, "smoothing"), "seconds");
        if (flight.smoothing < 0) r.fail(json_member(ip, "smoothing"), "smoothing " + Reader::shown(it["smoothing"]) + "; give 0 or more seconds");
    }
    if (it.contains("ranges")) {
        const std::string rp = json_member(ip, "ranges");
        for (const auto &[name, range] : r.object(it["ranges"], rp, "{\"value\": [lo, hi], ...}").items()) {
            const std::string vp = json_member(rp, name);
            if (!range.is_array() || range.size() != 2) r.fail(vp, "expected [lo, hi], got " + Reader::shown(range));
            const double lo = r.number(range[0], json_element(vp, 0), "a number"), hi = r.number(range[1], json_element(vp, 1), "a number");
            if (lo == hi) r.fail(vp, "lo and hi are the same; give two different numbers");
            flight.ranges[name] = {lo, hi};
        }
    }
}

ImportEntry read_import_entry(const Reader &r, const json &it, const std::string &ip, const std::string &scene_path) {
    r.only_keys(it, ip, {"import", "animation", "radians", "distance_scale", "origin", "start", "offset", "smoothing", "ranges"},
                "import, animation, radians, distance_scale, and for flight logs origin, start, offset, smoothing "
                "and ranges");
    ImportEntry entry;
    entry.path = ip;
    entry.file = r.string(it["import"], json_member(ip, "import"), "the file to import (.glb, .gltf or .csv)");
    if (entry.file.empty()) r.fail(json_member(ip, "import"), "the file name is empty; give a .glb, .gltf or .csv file");
    ImportOptions options;
    if (it.contains("animation"))
        options.animation = r.string(it["animation"], json_member(ip, "animation"), "the name of a glTF animation");
    if (it.contains("radians")) {
        if (!it["radians"].is_boolean())
            r.fail(json_member(ip, "radians"), "expected true or false, got " + Reader::shown(it["radians"]));
        options.radians = it["radians"].get<bool>();
    }
    if (it.contains("distance_scale")) {
        options.distance_scale = r.number(it["distance_scale"], json_member(ip, "distance_scale"), "a number above 0");
        if (options.distance_scale <= 0)
            r.fail(json_member(ip, "distance_scale"), "distance_scale " + Reader::shown(it["distance_scale"]) +
                                                          " must be above 0");
    }
    read_flight_options(r, it, ip, options.flight);
    try {
        entry.source = read_import(beside_scene(entry.file, scene_path), options);
    } catch (const ImportError &e) {
        r.fail(json_member(ip, "import"), e.what());
    }
    return entry;
}

// The frames the sources' motion covers together, for a scene without `frames`.
void frames_of_imports(const Reader &r, const std::vector<ImportEntry> &entries, Scene &s) {
    std::optional<std::pair<int, int>> range;
    for (const ImportEntry &e : entries) {
        std::optional<std::pair<int, int>> f;
        try {
            f = e.source->frames(s.fps);
        } catch (const ImportError &err) {
            r.fail(json_member(e.path, "import"), err.what());
        }
        if (!f) continue;
        if (!range) range = f;
        range->first = std::min(range->first, f->first);
        range->second = std::max(range->second, f->second);
    }
    if (range) std::tie(s.first_frame, s.last_frame) = *range;
}

// A source's items added to the scene's, their parents moved along and
// their names and identifiers checked against the items there.
void add_imported_items(const Reader &r, const ImportEntry &e, Scene &s, ItemIndex &index,
                        std::vector<std::string> &parents, std::vector<std::string> &paths) {
    std::vector<Item> items;
    try {
        items = e.source->items(s.fps, s.first_frame, s.last_frame);
    } catch (const ImportError &err) {
        r.fail(json_member(e.path, "import"), err.what());
    }
    for (const std::string &note : e.source->notes()) s.import_notes.push_back(e.file + ": " + note);
    const int base = static_cast<int>(s.items.size());
    for (Item &item : items) {
        const int same_name = index.by_name(item.name);
        if (same_name >= 0)
            r.fail(json_member(e.path, "import"), e.file + " has an item " + quoted_excerpt(item.name) + ", the name of item " +
                                                      std::to_string(same_name) + " of the scene; rename one of them");
        const int same_id = index.by_id(item.id);
        if (same_id >= 0)
            r.fail(json_member(e.path, "import"), "identifier " + std::to_string(item.id) + " of " + quoted_excerpt(item.name) +
                                                      " from " + e.file + " is also the identifier of " +
                                                      quoted_excerpt(s.items[same_id].name) + "; give that item another id");
        if (item.parent >= 0) item.parent += base;
        index.add(item, static_cast<int>(s.items.size()));
        s.items.push_back(std::move(item));
        parents.emplace_back();
        paths.push_back(e.path);
    }
}

// The item list: items written out, and import sources ({"import": FILE}) in
// their places; `items` may also be one import source alone. Items written
// out get the identifiers of their type and place among them; imported
// items have their own (import_source.h).
void read_items(const Reader &r, const json &v, bool frames_given, Scene &s) {
    const bool one_source = v.is_object() && v.contains("import");
    const json list = one_source ? json::array({v}) : r.array(v, "items", "a list of items, or {\"import\": FILE}");
    const auto place = [&](std::size_t i) { return one_source ? std::string("items") : json_element("items", i); };

    // Written-out items are read first, each checked against those before it.
    Scene written;
    ItemIndex written_index;
    std::vector<std::string> written_parents;
    std::vector<ImportEntry> entries;
    std::vector<int> order;     // per element: index into written.items, or -1 - index into entries
    std::size_t per_type[3] = {0, 0, 0};
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].is_object() && list[i].contains("import")) {
            entries.push_back(read_import_entry(r, list[i], place(i), s.path()));
            order.push_back(-1 - static_cast<int>(entries.size() - 1));
        } else {
            written_parents.emplace_back();
            written.items.push_back(
                read_item(r, list[i], place(i), per_type, written, written_index, written_parents.back()));
            written_index.add(written.items.back(), static_cast<int>(written.items.size() - 1));
            order.push_back(static_cast<int>(written.items.size() - 1));
        }
    }
    if (!frames_given) frames_of_imports(r, entries, s);

    std::vector<std::string> parents, paths;
    ItemIndex index;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (order[i] < 0) {
            add_imported_items(r, entries[-1 - order[i]], s, index, parents, paths);
            continue;
        }
        Item &item = written.items[order[i]];
        const int same = index.by_name(item.name) >= 0 ? index.by_name(item.name) : index.by_id(item.id);
        if (same >= 0)
            r.fail(place(i), "item " + quoted_excerpt(item.name) + " has the name or identifier of the imported item " +
                                 quoted_excerpt(s.items[same].name) + "; rename it or give it another id");
        index.add(item, static_cast<int>(s.items.size()));
        s.items.push_back(std::move(item));
        parents.push_back(written_parents[order[i]]);
        paths.push_back(place(i));
    }
    link_parents(r, parents, paths, index, s);
    refuse_parent_cycles(r, paths, s);
}

// A filter's outline: {"width": N, "color": [r, g, b]} or [r, g, b, a]; a
// colour without alpha is drawn at 60 % opacity, no colour is black.
Outline read_outline(const Reader &r, const json &v, const std::string &path) {
    const std::string form = "{\"width\": N} with N from " + std::to_string(Outline::kMinWidth) + " to " +
                             std::to_string(Outline::kMaxWidth) + " and an optional \"color\": [r, g, b] or [r, g, b, a]";
    r.object(v, path, form);
    r.only_keys(v, path, {"width", "color"}, "width and color");
    if (!v.contains("width")) r.fail(path, "the outline has no width; give " + form);
    Outline o;
    o.width = static_cast<int>(r.integer(v["width"], json_member(path, "width"), Outline::kMinWidth, Outline::kMaxWidth,
                                         "a width in pixels from " + std::to_string(Outline::kMinWidth) + " to " +
                                             std::to_string(Outline::kMaxWidth)));
    if (v.contains("color")) r.colour(v["color"], json_member(path, "color"), o.colour);
    return o;
}

std::vector<FilterSpec> read_filters(const Reader &r, const json &v) {
    const json &filters = r.array(v, "filters", "a list of filters");
    std::vector<FilterSpec> out;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const std::string fp = json_element("filters", i);
        const json &f = r.object(filters[i], fp, "a filter object with a server");
        r.only_keys(f, fp, {"server", "settings", "outline"}, "server, settings and outline");
        FilterSpec spec;
        if (!f.contains("server")) r.fail(fp, "the filter has no server; give \"server\": \"Ovra_HUDBETA\"");
        spec.server = r.string(f["server"], json_member(fp, "server"), "the image filter's server name");
        if (f.contains("settings")) {
            spec.settings = r.string(f["settings"], json_member(fp, "settings"), "the settings text");
            // The HUD's own line is checked value by value; another
            // module's settings are its own affair.
            const auto fault = spec.server == kHudServer ? find_settings_fault(*spec.settings) : std::nullopt;
            if (fault)
                r.fail(json_member(fp, "settings"),
                       settings_field_label(fault->index) + ": " + quoted_excerpt(fault->value) + " " + fault->why +
                           "; the module would stop reading the line there and leave that field and every later "
                           "one at its default: write the value as " +
                           (settings_field_is_decimal(fault->index) ? "a number such as 1 or 0.5" : "a whole number such as 0 or 255") +
                           ", or leave settings out for the defaults");
        }
        if (f.contains("outline")) spec.outline = read_outline(r, f["outline"], json_member(fp, "outline"));
        out.push_back(std::move(spec));
    }
    return out;
}

}  // namespace

namespace {

// The scene's fields read from its document into `s`.
void read_fields(const json &doc, const std::string &text, const std::string &path, Scene &s) {
    const Reader r(path, text);
    r.object(doc, "", "a JSON object with the scene's fields");
    r.only_keys(doc, "", {"fps", "frames", "size", "background", "items", "filters"},
                "fps, frames, size, background, items and filters");
    if (doc.contains("fps")) {
        s.fps = read_fps(r, doc["fps"]);
        s.fps_given = true;
    }
    if (doc.contains("frames")) read_frames(r, doc["frames"], s);
    if (doc.contains("size")) s.size = read_size(r, doc["size"]);
    if (doc.contains("background")) s.background = read_background(r, doc["background"], path);
    if (doc.contains("items")) read_items(r, doc["items"], doc.contains("frames"), s);
    if (doc.contains("filters")) s.filters = read_filters(r, doc["filters"]);
}

}  // namespace

Scene Scene::parse(const std::string &text, const std::string &path) {
    // The parser and the locator recurse once per level: a text nested
    // deeper than any scene is refused before either meets it.
    if (const std::size_t deep = find_json_nesting_beyond(text, kMaxSceneDepth); deep != std::string::npos) {
        int line = 0, column = 0;
        JsonLocator::line_column(text, deep, line, column);
        throw SceneError("scene " + path + ":" + std::to_string(line) + ":" + std::to_string(column) +
                         ": values are nested more than " + std::to_string(kMaxSceneDepth) +
                         " levels deep; a scene needs only a few levels: check that this is a scene file");
    }
    bool duplicate_keys = false;
    json doc = parse_json(text, path, duplicate_keys);
    if (duplicate_keys) (void)locate(text, path);     // names the key given twice and its line
    Scene s;
    s.path_ = path;
    s.text_ = text;
    try {
        read_fields(doc, text, path, s);
    } catch (const std::bad_alloc &) {
        // Freed from its leaves: its destructor would allocate, and abort
        // when that fails too.
        dismantle_json(doc);
        throw;
    }
    return s;
}

int Scene::index_of(LWItemID id) const {
    if (id == 0) return -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id) return static_cast<int>(i);
    return -1;
}

int Scene::index_of(const std::string &n) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == n) return static_cast<int>(i);
    return -1;
}

namespace {

Affine local_matrix(const Item &item, double frame) {
    const Vec3 t = item.position.at(frame);
    const Vec3 r = item.rotation.at(frame);
    const Vec3 s = item.scale.at(frame);
    const double ch = std::cos(radians(r[0])), sh = std::sin(radians(r[0]));
    const double cp = std::cos(radians(r[1])), sp = std::sin(radians(r[1]));
    const double cb = std::cos(radians(r[2])), sb = std::sin(radians(r[2]));
    Affine ry, rx, rz, sc, tr;
    ry.m[0][0] = ch; ry.m[0][2] = sh; ry.m[2][0] = -sh; ry.m[2][2] = ch;
    rx.m[1][1] = cp; rx.m[1][2] = -sp; rx.m[2][1] = sp; rx.m[2][2] = cp;
    rz.m[0][0] = cb; rz.m[0][1] = -sb; rz.m[1][0] = sb; rz.m[1][1] = cb;
    sc.m[0][0] = s[0]; sc.m[1][1] = s[1]; sc.m[2][2] = s[2];
    tr.m[0][3] = t[0]; tr.m[1][3] = t[1]; tr.m[2][3] = t[2];
    return tr * ry * rx * rz * sc;
}

}  // namespace

Affine Scene::world(int index, double time) const {
    const double frame = time * fps;
    Affine m;
    for (int i = index; i >= 0; i = items[i].parent) m = local_matrix(items[i], frame) * m;
    return m;
}

double Scene::camera_bank(double time) const {
    const int cam = index_of(first(LWI_CAMERA));
    double bank = 0;
    for (int i = cam; i >= 0; i = items[i].parent) bank += items[i].rotation.at(time * fps)[2];
    return bank;
}

LWItemID Scene::first(int itemType) const {
    for (const Item &it : items)
        if (it.type == itemType) return it.id;
    return 0;
}

LWItemID Scene::next(LWItemID item) const {
    const int i = index_of(item);
    if (i < 0) return 0;
    for (std::size_t j = i + 1; j < items.size(); ++j)
        if (items[j].type == items[i].type) return items[j].id;
    return 0;
}

LWItemID Scene::firstChild(LWItemID parentId) const {
    const int p = parentId ? index_of(parentId) : -1;
    if (parentId && p < 0) return 0;
    for (const Item &it : items)
        if (it.parent == p) return it.id;
    return 0;
}

LWItemID Scene::nextChild(LWItemID parentId, LWItemID prev) const {
    const int p = parentId ? index_of(parentId) : -1;
    const int i = index_of(prev);
    if ((parentId && p < 0) || i < 0) return 0;
    for (std::size_t j = i + 1; j < items.size(); ++j)
        if (items[j].parent == p) return items[j].id;
    return 0;
}

LWItemID Scene::parent(LWItemID item) const {
    const int i = index_of(item);
    return i >= 0 && items[i].parent >= 0 ? items[items[i].parent].id : 0;
}

int Scene::type(LWItemID item) const {
    const int i = index_of(item);
    return i >= 0 ? items[i].type : -1;
}

const char *Scene::name(LWItemID item) const {
    const int i = index_of(item);
    return i >= 0 ? items[i].name.c_str() : nullptr;
}

void Scene::param(LWItemID item, int code, double time, double vec[3]) const {
    vec[0] = vec[1] = vec[2] = 0.0;
    const int i = index_of(item);
    if (i < 0) return;
    const double frame = time * fps;
    Vec3 v{};
    switch (code) {
        case LWIP_ROTATION: {
            const Vec3 r = items[i].rotation.at(frame);
            v = {radians(r[0]), radians(r[1]), radians(r[2])};
            break;
        }
        case LWIP_SCALING: v = items[i].scale.at(frame); break;
        case LWIP_W_POSITION: v = world(i, time).translation(); break;
        default: return;
    }
    vec[0] = v[0];
    vec[1] = v[1];
    vec[2] = v[2];
}

}  // namespace standin
