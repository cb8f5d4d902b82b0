// A scene's motion and the item queries it answers: channels between keys,
// world matrices, the camera's bank, items by identifier, type, parent and name.
#include "standin/scene/scene.h"

#include <cmath>
#include <cstdint>

namespace standin {

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

// The rotation is in degrees: r[0] turns about y, r[1] about x and r[2] about z. With r[0] at 90,
// the point (0, 0, 1) goes to (1, 0, 0). Only the entries that differ from the identity are set,
// so a new Affine must start as the identity.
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
    // The rightmost matrix acts first: scale, then the turns about z, x and y, then the move.
    // Another order would let the scale stretch the offset or skew the turned axes.
    return tr * ry * rx * rz * sc;
}


}  // namespace

// Keys must rise strictly by frame, as SceneReader::channel enforces; the search and the division
// below depend on it.
Vec3 Channel::at(double frame) const {
    if (keys.empty()) return constant;
    // Outside the keys the nearest one holds, with no extrapolation. These two lines also settle a
    // channel with a single key, so the loop has a pair to work on.
    if (frame <= keys.front().first) return keys.front().second;
    if (frame >= keys.back().first) return keys.back().second;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (frame < keys[i].first) {
            const auto &[f0, v0] = keys[i - 1];
            const auto &[f1, v1] = keys[i];
            // Between keys at frames 10 and 20, frame 15 gives u = 0.5, halfway between the two
            // values. Strictly rising frames keep the divisor above 0.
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
            // The matrices have three rows, with a fourth of 0, 0, 0, 1 implied. That row adds
            // this matrix's own translation to the last column and nothing to the others.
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
    // The type fills the top bits and the index the low 28: type 2 with index 3 gives 0x30000003.
    // Adding 1 to the type keeps the result away from 0, which means no item. The index must stay
    // below 2^28, as read_item_id checks, or it would run into the next type's range.
    return static_cast<LWItemID>((static_cast<uint64_t>(type) + 1) << 28) +
           static_cast<LWItemID>(index_in_type);
}

// Each query answers from the precomputed tables while they cover the list,
// else by searching the list (a list changed since, not indexed again).

int Scene::index_of(LWItemID id) const {
    if (queries_.covers(items.size())) return queries_.index_of(id);
    if (id == 0) return -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id) return static_cast<int>(i);
    return -1;
}

int Scene::index_of(const std::string &n) const {
    if (queries_.covers(items.size())) return queries_.index_of(n);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].name == n) return static_cast<int>(i);
    return -1;
}

// Walks from the item to its root and puts each parent's matrix on the left, so the root's acts
// last. A negative index gives the starting matrix. The walk ends only if the parents form no
// cycle, which refuse_parent_cycles makes sure of for a scene that was read.
Affine Scene::world(int index, double time) const {
    const double frame = time * fps;
    Affine m;
    for (int i = index; i >= 0; i = items[i].parent) m = local_matrix(items[i], frame) * m;
    return m;
}

double Scene::camera_bank(double time) const {
    const int cam = index_of(first(LWI_CAMERA));
    double bank = 0;
    // Adds up the third rotation angle, in degrees, along the parent chain. It is not taken from
    // the world matrix, so the turns about the other axes have no effect on it.
    for (int i = cam; i >= 0; i = items[i].parent) bank += items[i].rotation.at(time * fps)[2];
    return bank;
}

LWItemID Scene::first(int itemType) const {
    if (queries_.covers(items.size())) {
        const int i = queries_.first_of_type(itemType);
        return i >= 0 ? items[i].id : 0;
    }
    for (const Item &it : items)
        if (it.type == itemType) return it.id;
    return 0;
}

LWItemID Scene::next(LWItemID item) const {
    const int i = index_of(item);
    if (i < 0) return 0;
    if (queries_.covers(items.size())) {
        const int j = queries_.next_of_type(i);
        return j >= 0 ? items[j].id : 0;
    }
    for (std::size_t j = i + 1; j < items.size(); ++j)
        if (items[j].type == items[i].type) return items[j].id;
    return 0;
}

// The first child of an item (0: of none, the roots) after `after` (-1:
// from the start).
LWItemID Scene::child_after(LWItemID parentId, int after) const {
    const int p = parentId ? index_of(parentId) : -1;
    // An unknown parent has to be told from 0 here: both leave p at -1, and the search would
    // otherwise answer with the scene's roots.
    if (parentId && p < 0) return 0;
    if (queries_.covers(items.size())) {
        const int j = queries_.child_after(p, after);
        return j >= 0 ? items[j].id : 0;
    }
    // With `after` at -1 the sum is made as an int and gives 0, so the search starts at the first
    // item.
    for (std::size_t j = after + 1; j < items.size(); ++j)
        if (items[j].parent == p) return items[j].id;
    return 0;
}

LWItemID Scene::firstChild(LWItemID parentId) const { return child_after(parentId, -1); }

LWItemID Scene::nextChild(LWItemID parentId, LWItemID prev) const {
    const int i = index_of(prev);
    // An unknown `prev` ends the listing. Passing its -1 on would start again from the first
    // child, and a caller looping until 0 would never finish.
    return i < 0 ? 0 : child_after(parentId, i);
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
    // The pointer belongs to the item's string, so it holds only while that item stays in place
    // with its name unchanged.
    return i >= 0 ? items[i].name.c_str() : nullptr;
}

void Scene::param(LWItemID item, int code, double time, double vec[3]) const {
    // Cleared first, so that an unknown item or an unsupported code leaves zeros and not the
    // caller's old values.
    vec[0] = vec[1] = vec[2] = 0.0;
    const int i = index_of(item);
    if (i < 0) return;
    const double frame = time * fps;
    Vec3 v{};
    switch (code) {
        case LWIP_ROTATION: {
            const Vec3 r = items[i].rotation.at(frame);
            // Channels hold degrees, while the caller gets radians.
            v = {radians(r[0]), radians(r[1]), radians(r[2])};
            break;
        }
        case LWIP_SCALING: v = items[i].scale.at(frame); break;
        // The position is carried through all parents, whereas rotation and scaling above are the
        // item's own.
        case LWIP_W_POSITION: v = world(i, time).translation(); break;
        default: return;
    }
    vec[0] = v[0];
    vec[1] = v[1];
    vec[2] = v[2];
}

}  // namespace standin
