#include "standin/cli/items_command.h"

#include <algorithm>
#include <new>
#include <sstream>
#include <vector>

#include "standin/frames/excerpt.h"

#include "standin/scene/builtin_demo.h"

namespace standin {

namespace {

std::string shown(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// What an item's keyed scale carries: its range over the keys, X (the
// value of a flight log's instrument item, the same on every axis).
std::string scale_range(const Item &item) {
    if (item.scale.keys.empty()) return "-";
    double lo = item.scale.keys.front().second[0], hi = lo;
    for (const auto &[frame, v] : item.scale.keys) lo = std::min(lo, v[0]), hi = std::max(hi, v[0]);
    return "scale " + shown(lo) + " to " + shown(hi);
}

}  // namespace

void list_items(const Scene &scene, std::ostream &out) {
    // A column for what keyed scales carry, when any item has one.
    bool scales = false;
    for (const Item &item : scene.items) scales = scales || !item.scale.keys.empty();
    const std::size_t columns = scales ? 5 : 4;
    std::vector<std::vector<std::string>> rows = {{"id", "type", "name", "parent", "holds"}};
    for (const Item &item : scene.items) {
        // Names are escaped: a line break or a control character in one
        // would break the table's lines.
        rows.push_back({std::to_string(item.id), item_type_name(item.type), escaped(item.name),
                        item.parent >= 0 ? escaped(scene.items[item.parent].name) : "-", scale_range(item)});
    }
    std::vector<std::size_t> width(columns, 0);
    for (const auto &row : rows)
        for (std::size_t c = 0; c < columns; ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto &row : rows) {
        std::string line;
        for (std::size_t c = 0; c < columns; ++c) {
            line += row[c];
            if (c + 1 < columns) line += std::string(width[c] - row[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << "\n";
    }
    if (scene.items.empty()) out << "(the scene has no items)\n";
}

int run_items(const std::string &scene_path, std::ostream &out, std::ostream &err) {
    try {
        const Scene scene = scene_path.empty() ? builtin_demo_scene() : Scene::load(scene_path);
        list_items(scene, out);
    } catch (const SceneError &e) {
        err << "hud: " << e.what() << "\n";
        return 2;
    } catch (const std::bad_alloc &) {
        err << "hud items: out of memory while reading the scene " << scene_path
            << "; free memory or check that this is a scene file\n";
        return 1;
    }
    return 0;
}

}  // namespace standin
