#include "standin/cli/items_command.h"

#include <algorithm>
#include <new>
#include <vector>

#include "standin/frames/excerpt.h"

#include "standin/scene/builtin_demo.h"

namespace standin {

void list_items(const Scene &scene, std::ostream &out) {
    std::vector<std::vector<std::string>> rows = {{"id", "type", "name", "parent"}};
    for (const Item &item : scene.items) {
        // Names are escaped: a line break or a control character in one
        // would break the table's lines.
        rows.push_back({std::to_string(item.id), item_type_name(item.type), escaped(item.name),
                        item.parent >= 0 ? escaped(scene.items[item.parent].name) : "-"});
    }
    std::vector<std::size_t> width(4, 0);
    for (const auto &row : rows)
        for (std::size_t c = 0; c < 4; ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto &row : rows) {
        std::string line;
        for (std::size_t c = 0; c < 4; ++c) {
            line += row[c];
            if (c + 1 < 4) line += std::string(width[c] - row[c].size() + 2, ' ');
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
