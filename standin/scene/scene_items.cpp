// A scene's item list: items written out, import sources, the hierarchy.
#include "standin/scene/scene_items.h"

#include <algorithm>
#include <string>
#include <vector>

#include "standin/frames/excerpt.h"
#include "standin/scene/item_index.h"
#include "standin/scene/json_locate.h"
#include "standin/scene/scene_imports.h"

namespace standin {

using json = nlohmann::json;

namespace {

int read_item_type(const SceneReader &r, const json &it, const std::string &ip, const std::string &name) {
    if (!it.contains("type"))
        r.fail(ip, "item " + quoted_excerpt(name) + " has no type; give \"type\": object, light or camera");
    const std::string type = r.string(it["type"], json_member(ip, "type"), "object, light or camera");
    if (type == "object") return LWI_OBJECT;
    if (type == "light") return LWI_LIGHT;
    if (type == "camera") return LWI_CAMERA;
    r.fail(json_member(ip, "type"), "unknown type " + quoted_excerpt(type) + "; use object, light or camera");
}

// The item's identifier: its `id`, else the one its type and place give;
// no two items share one.
LWItemID read_item_id(const SceneReader &r, const json &it, const std::string &ip, const Item &item,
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
Item read_item(const SceneReader &r, const json &v, const std::string &ip, std::size_t per_type[3], const Scene &s,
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
void link_parents(const SceneReader &r, const std::vector<std::string> &parents, const std::vector<std::string> &paths,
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
void refuse_parent_cycles(const SceneReader &r, const std::vector<std::string> &paths, const Scene &s) {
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

}  // namespace

// The item list: items written out, and import sources ({"import": FILE}) in
// their places; `items` may also be one import source alone. Items written
// out get the identifiers of their type and place among them; imported
// items have their own (import_source.h).
void read_items(const SceneReader &r, const json &v, bool frames_given, Scene &s) {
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
            entries.push_back(read_import_entry(r, list[i], place(i), s.path(), s.fps));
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

}  // namespace standin
