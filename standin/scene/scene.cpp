// The scene file read: its text checked and parsed, its top-level fields
// (fps, frames, size, background) read, the item and filter lists handed on.
#include "standin/scene/scene.h"

#include <limits>
#include <new>
#include <utility>

#include <nlohmann/json.hpp>

#include "standin/frames/input_file.h"
#include "standin/frames/pattern.h"
#include "standin/scene/json_document.h"
#include "standin/scene/json_locate.h"
#include "standin/scene/json_nesting.h"
#include "standin/scene/scene_filters.h"
#include "standin/scene/scene_items.h"
#include "standin/scene/scene_reader.h"

namespace standin {

using json = nlohmann::json;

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

double read_fps(const SceneReader &r, const json &v) {
    const double fps = r.number(v, "fps", "frames per second (a number above 0)");
    if (fps <= 0) r.fail("fps", "fps " + SceneReader::shown(v) + " must be above 0");
    return fps;
}

void read_frames(const SceneReader &r, const json &f, Scene &s) {
    if (!f.is_array() || f.size() != 2)
        r.fail("frames", "expected [first, last], the inclusive frame range, got " + SceneReader::shown(f));
    const int lim = std::numeric_limits<int>::max();
    s.first_frame = static_cast<int>(r.integer(f[0], "frames[0]", -lim, lim, "a whole frame number"));
    s.last_frame = static_cast<int>(r.integer(f[1], "frames[1]", -lim, lim, "a whole frame number"));
    if (s.last_frame < s.first_frame)
        r.fail("frames", "last frame " + std::to_string(s.last_frame) + " comes before first frame " +
                             std::to_string(s.first_frame) + "; give [first, last]");
}

std::pair<int, int> read_size(const SceneReader &r, const json &z) {
    if (!z.is_array() || z.size() != 2)
        r.fail("size", "expected [width, height] in pixels, got " + SceneReader::shown(z));
    const int w = static_cast<int>(r.integer(z[0], "size[0]", 1, 65535, "a width from 1 to 65535"));
    const int h = static_cast<int>(r.integer(z[1], "size[1]", 1, 65535, "a height from 1 to 65535"));
    return {w, h};
}

// An image file or pattern, its path made relative to the scene's folder.
void read_background_images(const SceneReader &r, const json &v, const std::string &scene_path, Background &out) {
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

Background read_background(const SceneReader &r, const json &v, const std::string &scene_path) {
    const json &b = r.object(v, "background", "one of {\"color\": [r, g, b, a]}, {\"images\": \"file\"}, {\"sky\": {}}");
    r.only_keys(b, "background", {"color", "images", "sky"}, "color, images or sky (one of them)");
    if (b.size() != 1) r.fail("background", "give exactly one of color, images or sky, got " + SceneReader::shown(b));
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

// The scene's fields read from its document into `s`.
void read_fields(const json &doc, const std::string &text, const std::string &path, Scene &s) {
    const SceneReader r(path, text);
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
        s.index_items();
    } catch (const std::bad_alloc &) {
        // Freed from its leaves: its destructor would allocate, and abort
        // when that fails too.
        dismantle_json(doc);
        throw;
    }
    return s;
}

}  // namespace standin
