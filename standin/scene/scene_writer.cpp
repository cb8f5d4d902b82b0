/*
 * Splices new settings into the scene's own text at byte positions instead of parsing and dumping
 * it again, which would lose the file's layout. scene_text_with_settings finds the places with a
 * JsonLocator, gathers one Edit per changed filter and applies them together; write_scene_settings
 * then puts the result on disk.
 */
#include "standin/scene/scene_writer.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "standin/frames/atomic_file.h"
#include "standin/scene/json_locate.h"

namespace standin {

namespace {

// A replacement of the bytes from begin up to, not including, end of the original text; begin
// equal to end inserts.
struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// dump adds the quotes and escapes, and throws type_error on invalid UTF-8, which becomes an error
// naming the filter.
std::string json_string(const std::string &text, const Scene &scene, std::size_t filter) {
    try {
        return nlohmann::json(text).dump();
    } catch (const nlohmann::json::type_error &) {
        throw SceneError("scene " + scene.path() + ": filters[" + std::to_string(filter) +
                         "].settings: the filter's settings text is not valid UTF-8, so the scene "
                         "file cannot hold it; the scene was not written");
    }
}

}  // namespace

std::string scene_text_with_settings(const Scene &scene,
                                     const std::vector<std::optional<std::string>> &settings) {
    // A shorter list is fine: filters past its end keep their settings.
    if (settings.size() > scene.filters.size()) {
        throw SceneError("scene " + scene.path() + ": " + std::to_string(settings.size()) +
                         " settings given for " + std::to_string(scene.filters.size()) + " filters");
    }
    const std::string &text = scene.text();
    const JsonLocator where(text);
    std::vector<Edit> edits;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (!settings[i]) continue;
        const std::string value = json_string(*settings[i], scene, i);
        const std::string path = json_element("filters", i);
        // Only the value's span is replaced, so the key and the spacing around it stay.
        if (const JsonSpan *s = where.find(json_member(path, "settings"))) {
            edits.push_back({s->begin, s->end, value});
            continue;
        }
        const JsonSpan *f = where.find(path);
        if (!f || f->end == 0 || text[f->end - 1] != '}')
            throw SceneError("scene " + scene.path() + ": " + path + " is not where it was read from");
        // After the last member, before the closing brace and its white space.
        std::size_t at = f->end - 1;
        while (at > f->begin && std::isspace(static_cast<unsigned char>(text[at - 1]))) --at;
        // With {"a": 1 } the insertion point is right after the 1, giving {"a": 1, "settings":
        // ...}; in {} it follows the brace, where a comma would break the JSON.
        const bool empty = text[at - 1] == '{';
        edits.push_back({at, at, std::string(empty ? "" : ", ") + "\"settings\": " + value});
    }
    // Positions refer to the unedited text, so the last edit goes first: a change at byte 100
    // leaves one at byte 40 in place, but not the other way round.
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin > b.begin; });
    std::string out = text;
    for (const Edit &e : edits) out.replace(e.begin, e.end - e.begin, e.text);
    return out;
}

std::string write_scene_settings(const Scene &scene,
                                 const std::vector<std::optional<std::string>> &settings) {
    // The text is complete before the file is touched, so a SceneError from building it leaves the
    // file as it was.
    std::string text = scene_text_with_settings(scene, settings);
    write_file_atomically(scene.path(), text);
    return text;
}

}  // namespace standin
