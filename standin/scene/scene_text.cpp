/*
 * Puts a scene's JSON text together by hand, which fixes the line layout that a plain dump of a
 * JSON value would not give. scene_json writes the top-level keys and hands each item to
 * item_json, which writes its channels through channel, triple and number. Names and the
 * ready-made background and filter values go through the JSON library's dump, which does their
 * quoting and escaping.
 */
#include "standin/scene/scene_text.h"

#include <charconv>

namespace standin {

namespace {

// to_chars picks the shortest digits that read back the same and ignores the locale: 30.0 gives
// 30, 0.1 gives 0.1. Such a form takes at most 24 characters, so 32 are enough.
std::string number(double v) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

std::string triple(const Vec3 &v) { return "[" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + "]"; }

std::string channel(const Channel &c) {
    if (c.keys.empty()) return triple(c.constant);
    std::string out = "[";
    for (std::size_t k = 0; k < c.keys.size(); ++k)
        out += std::string(k ? ",\n" : "\n") + "        [" + number(c.keys[k].first) + ", " + triple(c.keys[k].second) + "]";
    return out + "\n      ]";
}

// A keyed channel never matches, even when each key holds v, so its keys are still written.
bool is(const Channel &c, const Vec3 &v) { return c.keys.empty() && c.constant == v; }

std::string item_json(const Item &item, const std::vector<Item> &items) {
    std::string out = "    {\"name\": " + nlohmann::json(item.name).dump() + ", \"type\": \"" + item_type_name(item.type) +
                      "\", \"id\": " + std::to_string(item.id);
    // The parent is an index into the whole item list, negative for none, but the text refers to
    // it by name.
    if (item.parent >= 0) out += ", \"parent\": " + nlohmann::json(items[item.parent].name).dump();
    const std::pair<const char *, const Channel *> channels[] = {
        {"position", &item.position}, {"rotation", &item.rotation}, {"scale", &item.scale}};
    for (const auto &[name, c] : channels) {
        if (is(*c, std::string_view(name) == "scale" ? Vec3{1, 1, 1} : Vec3{0, 0, 0})) continue;
        out += ",\n      \"" + std::string(name) + "\": " + channel(*c);
    }
    return out + "}";
}

}  // namespace

std::string scene_json(const SceneText &s) {
    std::string out = "{\n  \"fps\": " + number(s.fps) + ",\n  \"frames\": [" + std::to_string(s.first_frame) + ", " +
                      std::to_string(s.last_frame) + "]";
    if (s.size) out += ",\n  \"size\": [" + std::to_string(s.size->first) + ", " + std::to_string(s.size->second) + "]";
    if (s.background) out += ",\n  \"background\": " + s.background->dump();
    out += ",\n  \"items\": [";
    // The separator goes before each item but the first, so no comma trails; an empty list closes
    // as [].
    for (std::size_t i = 0; i < s.items.size(); ++i) out += std::string(i ? ",\n" : "\n") + item_json(s.items[i], s.items);
    out += s.items.empty() ? "]" : "\n  ]";
    if (s.filters) {
        out += ",\n  \"filters\": [";
        for (std::size_t i = 0; i < s.filters->size(); ++i)
            out += std::string(i ? ",\n" : "\n") + "    " + (*s.filters)[i].dump();
        out += s.filters->empty() ? "]" : "\n  ]";
    }
    return out + "\n}\n";
}

}  // namespace standin
