/*
 * Turns a shot already read into the importer's items. gltf_items filters and renumbers the nodes,
 * checks the amount of sampling, then builds an item per kept node with three channels, each a
 * constant or one key per frame. GltfSource owns the shot, so one read serves calls with different
 * frame rates and ranges. Conversion to the host's axes happens on the way into the channels; the
 * shot itself stays in glTF's axes and in seconds.
 */
#include "standin/scene/import/gltf_import.h"

#include <set>

#include "standin/scene/import/gltf_axes.h"

namespace standin {

namespace {

// Which nodes become items: the typed ones and the nodes above them.
std::vector<bool> kept_nodes(const GltfShot &shot) {
    std::vector<bool> kept(shot.nodes.size(), false);
    for (std::size_t i = 0; i < shot.nodes.size(); ++i) {
        if (shot.nodes[i].type < 0) continue;
        // The climb ends at a root or at a node already kept, whose ancestors an earlier climb has
        // marked, so shared ancestors are not walked again.
        for (int n = static_cast<int>(i); n >= 0 && !kept[n]; n = shot.nodes[n].parent) kept[n] = true;
    }
    return kept;
}

Vec3 host_angles(const Quat &gltf, double held_bank) {
    return heading_pitch_bank(rotation_matrix(host_rotation(gltf)), held_bank);
}

// A channel sampled at every frame, or the constant when all samples agree.
template <typename At>
Channel sampled(double fps, int first, int last, At value_at) {
    Channel c;
    // At 24 fps frame 12 is sampled at 0.5 s. The keys so far go to value_at, so that a rotation
    // can follow on from the key before it. first must not exceed last, as front() below needs a
    // key.
    for (int f = first; f <= last; ++f) c.keys.emplace_back(f, value_at(f / fps, c.keys));
    c.constant = c.keys.front().second;
    bool moves = false;
    for (const auto &key : c.keys) moves = moves || key.second != c.constant;
    if (!moves) c.keys.clear();
    return c;
}

Channel position_of(const GltfNode &node, const GltfShot &shot, double fps, int first, int last) {
    if (node.translation < 0) return Channel{host_position(node.rest.translation), {}};
    const KeyframeSampler &s = shot.samplers[node.translation];
    return sampled(fps, first, last, [&](double t, const auto &) { return host_position(s.vector_at(t)); });
}

Channel rotation_of(const GltfNode &node, const GltfShot &shot, double fps, int first, int last) {
    if (node.rotation < 0) return Channel{host_angles(node.rest.rotation, 0), {}};
    const KeyframeSampler &s = shot.samplers[node.rotation];
    return sampled(fps, first, last, [&](double t, const auto &keys) {
        // The first frame has no key before it and holds bank 0. Later ones pass on the previous
        // key's bank and are unwrapped against that key, so frames must be sampled in order.
        if (keys.empty()) return host_angles(s.rotation_at(t), 0);
        const Vec3 &previous = keys.back().second;
        return unwrapped(host_angles(s.rotation_at(t), previous[2]), previous);
    });
}

Channel scale_of(const GltfNode &node, const GltfShot &shot, double fps, int first, int last) {
    if (node.scale < 0) return Channel{node.rest.scale, {}};
    const KeyframeSampler &s = shot.samplers[node.scale];
    return sampled(fps, first, last, [&](double t, const auto &) { return s.vector_at(t); });
}

class GltfSource : public ImportedSource {
public:
    GltfSource(GltfShot shot, std::string file) : shot_(std::move(shot)), file_(std::move(file)) {}
    std::optional<std::pair<int, int>> frames(double fps) const override {
        if (!shot_.span) return std::nullopt;
        return frames_of(shot_.span->first * fps, shot_.span->last * fps, file_);
    }
    std::vector<Item> items(double fps, int first, int last) const override {
        return gltf_items(shot_, file_, fps, first, last);
    }

private:
    GltfShot shot_;
    std::string file_;
};

}  // namespace

std::vector<Item> gltf_items(const GltfShot &shot, const std::string &file, double fps, int first, int last) {
    const std::vector<bool> kept = kept_nodes(shot);
    std::size_t animated = 0;
    for (std::size_t i = 0; i < shot.nodes.size(); ++i) {
        const GltfNode &n = shot.nodes[i];
        if (kept[i]) animated += (n.translation >= 0) + (n.rotation >= 0) + (n.scale >= 0);
    }
    // Counted before anything is sampled. The subtraction runs in long long, since last - first +
    // 1 can overflow an int.
    check_sample_count(file, static_cast<std::size_t>(static_cast<long long>(last) - first + 1), animated);

    // A parent may come after its children in the file.
    std::vector<int> item_of(shot.nodes.size(), -1);
    // Numbers follow the order of the push_back below: kept nodes yes, no, yes give 0, -1, 1.
    for (std::size_t i = 0, n = 0; i < shot.nodes.size(); ++i)
        if (kept[i]) item_of[i] = static_cast<int>(n++);

    std::vector<Item> items;
    UniqueNames names;
    std::set<LWItemID> ids;
    for (std::size_t i = 0; i < shot.nodes.size(); ++i) {
        if (!kept[i]) continue;
        const GltfNode &node = shot.nodes[i];
        Item item;
        item.type = node.type >= 0 ? node.type : LWI_OBJECT;
        item.name = names.take(node.name.empty() ? "node " + std::to_string(node.file_index) : node.name);
        item.id = imported_item_id(item.type, item.name, ids);
        // kept_nodes keeps the ancestors of a kept node, so a parent found here has an item index.
        item.parent = node.parent >= 0 ? item_of[node.parent] : -1;
        item.position = position_of(node, shot, fps, first, last);
        item.rotation = rotation_of(node, shot, fps, first, last);
        item.scale = scale_of(node, shot, fps, first, last);
        items.push_back(std::move(item));
    }
    return items;
}

std::unique_ptr<ImportedSource> import_gltf(const std::string &path, const std::string &animation) {
    return std::make_unique<GltfSource>(read_gltf(path, animation), path);
}

}  // namespace standin
