// The checks of one scene text's JSON values and the errors that place them.
#include "standin/scene/scene_reader.h"

#include <cmath>
#include <filesystem>
#include <sstream>

#include "standin/frames/excerpt.h"

namespace standin {

using json = nlohmann::json;

// A JSON path in an error: it holds the file's keys, so it is escaped and
// cut like any quoted text.
std::string shown_path(const std::string &path) {
    // The cut is made before the escaping, so it cannot fall in the middle of an escape sequence;
    // the text shown may therefore be longer than this limit.
    constexpr std::size_t kLongest = 4 * kExcerptChars;
    return path.size() > kLongest ? escaped(path.substr(0, kLongest)) + "..." : escaped(path);
}

// A path written in the scene, relative to the scene file's folder.
std::string beside_scene(const std::string &written, const std::string &scene_path) {
    const std::filesystem::path p(written);
    // With the scene at shots/a.json, models/x.glb becomes shots/models/x.glb. A scene path
    // without a folder has an empty parent, which leaves the written path as it is.
    return p.is_absolute() ? p.string() : (std::filesystem::path(scene_path).parent_path() / p).string();
}

// Never returns. The checks in this class and its callers rely on that and use a value straight
// after the test that might have failed.
void SceneReader::fail(const std::string &path, const std::string &what) const {
    std::string place = "scene " + file_;
    // Indexed only when an error names a place: the index of every value
    // of a large scene takes many times the text's size.
    if (!where_) {
        try {
            where_.emplace(text_);
        } catch (const JsonLocateError &) {
            // An index of the text "null" stands in, so the error being reported still goes out,
            // without a line number, and is not replaced by one about locating it.
            where_.emplace("null");     // refused before the reading began; no lines then
        }
    }
    const int line = where_->line(path);
    if (line > 0) place += ":" + std::to_string(line);
    throw SceneError(place + ": " + (path.empty() ? "top level" : shown_path(path)) + ": " + what);
}

std::string SceneReader::shown(const json &v) {
    if (v.is_string()) return quoted_excerpt(v.get_ref<const std::string &>());
    std::string s = v.dump();
    // The three dots count towards the limit, so the text is at most kExcerptChars long before it
    // is escaped.
    if (s.size() > kExcerptChars) s = s.substr(0, kExcerptChars - 3) + "...";
    return escaped(s);
}

void SceneReader::only_keys(const json &obj, const std::string &path, const std::set<std::string> &keys,
                            const std::string &list) const {
    // The JSON library keeps an object's keys sorted, so of several unknown fields the first in
    // that order is reported, not the first in the file.
    for (const auto &[k, v] : obj.items()) {
        if (!keys.count(k))
            fail(json_member(path, k), "unknown field " + quoted_excerpt(k) + "; the fields here are " + list);
    }
}

double SceneReader::number(const json &v, const std::string &path, const std::string &what) const {
    if (!v.is_number()) fail(path, "expected " + what + ", got " + shown(v));
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(path, "number " + shown(v) + " is out of range");
    return d;
}

// Both bounds are inclusive. A number written with a fraction part is accepted if it is whole, so
// 3.0 reads as 3 and 3.5 is refused.
long long SceneReader::integer(const json &v, const std::string &path, long long lo, long long hi,
                               const std::string &what) const {
    if (!v.is_number()) fail(path, "expected " + what + ", got " + shown(v));
    double d = v.get<double>();
    if (v.is_number_integer() || v.is_number_unsigned()) {
        // Compared while still unsigned: 18446744073709551615 would turn into -1 in the cast below
        // and could then pass a range that allows negative numbers.
        if (v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(hi))
            fail(path, shown(v) + " is out of range; give " + what);
        const long long i = v.is_number_unsigned() ? static_cast<long long>(v.get<unsigned long long>())
                                                   : v.get<long long>();
        if (i < lo || i > hi) fail(path, shown(v) + " is out of range; give " + what);
        return i;
    }
    if (!std::isfinite(d) || d != std::floor(d))
        fail(path, "expected " + what + ", got " + shown(v));
    // The range is tested as a double first, because converting a double that long long cannot
    // hold is undefined.
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi))
        fail(path, shown(v) + " is out of range; give " + what);
    return static_cast<long long>(d);
}

std::string SceneReader::string(const json &v, const std::string &path, const std::string &what) const {
    if (!v.is_string()) fail(path, "expected " + what + " (a text in quotes), got " + shown(v));
    return v.get<std::string>();
}

// Returns the very reference it was given, not a copy, so the result lives only as long as the
// caller's document. object() does the same.
const json &SceneReader::array(const json &v, const std::string &path, const std::string &what) const {
    if (!v.is_array()) fail(path, "expected " + what + ", got " + shown(v));
    return v;
}

const json &SceneReader::object(const json &v, const std::string &path, const std::string &what) const {
    if (!v.is_object()) fail(path, "expected " + what + ", got " + shown(v));
    return v;
}

Vec3 SceneReader::triple(const json &v, const std::string &path) const {
    if (!v.is_array() || v.size() != 3)
        fail(path, "expected a triple [x, y, z] of numbers, got " + shown(v));
    Vec3 t{};
    for (std::size_t i = 0; i < 3; ++i) t[i] = number(v[i], json_element(path, i), "a number");
    return t;
}

Channel SceneReader::channel(const json &v, const std::string &path) const {
    const std::string form = "a triple [x, y, z] or a list of [frame, [x, y, z]] keys";
    if (!v.is_array() || v.empty()) fail(path, "expected " + form + ", got " + shown(v));
    Channel c;
    // The first element decides the form: [1, 2, 3] is a constant, [[0, [1, 2, 3]]] a list of
    // keys. The test for an empty list above makes v[0] valid here.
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
        // Frames must rise strictly, since Channel::at divides by the gap between neighbouring
        // keys. After a key at 10, another at 10 "repeats" and one at 5 "comes after".
        if (!c.keys.empty() && frame <= c.keys.back().first) {
            // Streams print a frame of 12 as "12", where std::to_string would give "12.000000".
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
    // Channel::at does not read the constant while there are keys; it is set to the first key's
    // value so that it still holds one from the channel.
    c.constant = c.keys.front().second;
    return c;
}

void SceneReader::colour(const json &c, const std::string &path, std::array<uint8_t, 4> &out) const {
    if (!c.is_array() || (c.size() != 3 && c.size() != 4))
        fail(path, "expected [r, g, b] or [r, g, b, a] of 0 to 255, got " + shown(c));
    // Only the entries given are written, so with three numbers out[3] keeps the caller's alpha.
    // The range check comes before the cast, which would otherwise wrap 256 to 0.
    for (std::size_t i = 0; i < c.size(); ++i)
        out[i] = static_cast<uint8_t>(integer(c[i], json_element(path, i), 0, 255, "a whole number from 0 to 255"));
}

}  // namespace standin
