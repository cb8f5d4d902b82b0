// The scene: frame range and rate, frame size, background, items with their
// keyframed channels and hierarchy, and the image filters with their stored
// settings; read from a JSON scene file. The scene answers "LW Item Info".
//
// Item conventions: X right, Y up, Z ahead. An item's world matrix is
// parent's world x T(position) x Ry(heading) x Rx(pitch) x Rz(bank) x S(scale).
// Identifiers: an item's `id`, or (type code + 1) * 2^28 + its index among
// the scene's items of its type written out in the file, counted from 1.
// Items may also come from import sources ({"import": "shot.glb"}, read
// through import/import_source.h), whose identifiers follow their names.
#ifndef STANDIN_SCENE_H
#define STANDIN_SCENE_H

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/lwhost.h"
#include "standin/host/services.h"
#include "standin/scene/item_queries.h"

namespace standin {

// A scene file that cannot be used. The text names the file, the line and
// JSON path, the value and what to do.
class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Vec3 = std::array<double, 3>;

// One channel: a constant triple, or keys at ascending frames, linear between
// keys and held before the first and after the last.
struct Channel {
    Vec3 constant{};
    std::vector<std::pair<double, Vec3>> keys;     // empty: constant
    Vec3 at(double frame) const;
};

// A 3 x 4 affine matrix: rows of a rotation-scale block and a translation column.
struct Affine {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    Affine operator*(const Affine &o) const;
    Vec3 translation() const { return {m[0][3], m[1][3], m[2][3]}; }
};

struct Item {
    std::string name;
    int type = LWI_OBJECT;      // LWI_OBJECT, LWI_LIGHT, LWI_CAMERA
    LWItemID id = 0;
    int parent = -1;            // index into the scene's items, -1 for none
    Channel position;           // world units
    Channel rotation;           // heading, pitch, bank in degrees
    Channel scale{{1, 1, 1}, {}};
};

struct Background {
    enum Kind { Color, Images, Sky };
    Kind kind = Color;
    std::array<uint8_t, 4> color{0, 0, 0, 255};
    std::string images;         // as written in the scene
    std::string images_path;    // resolved against the scene's folder
    std::string colorspace;     // the colour space of the images' values; empty: each file's own
};

// A dark border around a filter's HUD pixels, drawn under the HUD and over
// what the filter was given (standin/render/outline.h draws it).
struct Outline {
    static constexpr int kMinWidth = 1;
    static constexpr int kMaxWidth = 16;
    static constexpr uint8_t kDefaultAlpha = 153;   // 60 % of 255
    int width = 2;                                  // pixels, kMinWidth to kMaxWidth
    std::array<uint8_t, 4> colour{0, 0, 0, kDefaultAlpha};   // straight RGBA

    bool operator==(const Outline &) const = default;
};

struct FilterSpec {
    std::string server;
    std::optional<std::string> settings;    // none: the module's defaults
    std::optional<Outline> outline;         // none: the filter is not outlined
};

// The largest scene file read: far beyond any scene written by hand or by
// hud import (a million keyframes take some 60 MB), short of what would
// exhaust the memory while it is parsed.
constexpr std::uintmax_t kMaxSceneBytes = std::uintmax_t{512} << 20;

class Scene : public ItemSource {
public:
    // Reads a scene file: a regular file (a named pipe or a device is
    // refused unopened) of at most kMaxSceneBytes. Throws SceneError.
    static Scene load(const std::string &path);
    // Reads scene text; `path` names it in errors and its folder resolves
    // relative paths.
    static Scene parse(const std::string &text, const std::string &path);

    const std::string &path() const { return path_; }
    const std::string &text() const { return text_; }  // the text it was read from

    double fps = 30;
    bool fps_given = false;     // the scene file gives its fps (a video's own rate is used otherwise)
    int first_frame = 0;
    int last_frame = 0;
    std::optional<std::pair<int, int>> size;    // as given in the scene
    Background background;
    // Changed after the scene was read: call index_items() before the next
    // query (a list of another length is searched item by item until then; a
    // list changed in place without it gets answers for the list as it was).
    std::vector<Item> items;
    std::vector<FilterSpec> filters;
    // What the import sources had to say (a flight log cut short, records
    // skipped, attitude derived), each line naming its file.
    std::vector<std::string> import_notes;

    // Frame size when the background has none of its own: `size`, else 640 x 480.
    int width() const { return size ? size->first : 640; }
    int height() const { return size ? size->second : 480; }

    double time_of(int frame) const { return frame / fps; }

    // Makes the item queries answer from `items` as it is now, each in
    // constant time; done when a scene is read.
    void index_items() { queries_ = ItemQueries(items); }

    // Index of the item with this identifier, or -1.
    int index_of(LWItemID id) const;
    int index_of(const std::string &name) const;
    Affine world(int index, double time) const;
    // Sum of the banks (degrees) of the first camera and its parents at a
    // time; 0 when the scene has no camera.
    double camera_bank(double time) const;

    // ItemSource.
    LWItemID first(int itemType) const override;
    LWItemID next(LWItemID item) const override;
    LWItemID firstChild(LWItemID parent) const override;
    LWItemID nextChild(LWItemID parent, LWItemID prev) const override;
    LWItemID parent(LWItemID item) const override;
    bool known(LWItemID item) const override { return index_of(item) >= 0; }
    int type(LWItemID item) const override;
    const char *name(LWItemID item) const override;
    void param(LWItemID item, int code, double time, double vec[3]) const override;

private:
    LWItemID child_after(LWItemID parentId, int after) const;

    std::string path_;
    std::string text_;
    ItemQueries queries_;
};

const char *item_type_name(int type);    // "object", "light", "camera"

// The identifier an item gets without an `id`.
LWItemID default_item_id(int type, std::size_t index_in_type);

}  // namespace standin

#endif
