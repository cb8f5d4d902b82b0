#include "standin/scene/starter_hud.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "standin/scene/settings_fields.h"

namespace standin {

const char *const kDefaultHudSettings =
    "100 0 0 0 0 30 30 0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 0 0 0 0 0 0 0 0 255 0 0 "
    "0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 "
    "100 0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 255 255 255 255 255 255 255 255 255 255 "
    "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 0 0 0 0 0 0 255 255 255 0 0 1 0 0 "
    "0 0 0 0 255 255 255 0 0 1 0 0 0 0 0 0 255 255 255 0 0 1 0 0 0 0 0 0 255 255 255 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
    "0 0 0 0 0 1 0 1";

namespace {

// Whole numbers (identifiers, positions) in full; fractions as an output
// stream writes a double.
std::string number(double v) {
    if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    std::ostringstream s;
    s << v;
    return s.str();
}

// The largest magnitude a channel reaches over the frames.
double largest(const Channel &c, int first, int last) {
    double m = std::abs(c.constant[0]);
    for (const auto &[frame, v] : c.keys)
        if (frame >= first && frame <= last) m = std::max(m, std::abs(v[0]));
    return m;
}

}  // namespace

std::string starter_hud_settings(const std::vector<Item> &items, int first, int last) {
    std::vector<std::string> v;
    {
        std::istringstream in(kDefaultHudSettings);
        for (std::string token; in >> token;) v.push_back(token);
    }
    const std::vector<std::string> &names = settings_field_names();
    // A field by its name ("hz_item", "meter[1][2]").
    const auto set = [&](const std::string &field, double value) {
        const auto it = std::find(names.begin(), names.end(), field);
        v.at(static_cast<std::size_t>(it - names.begin())) = number(value);
    };
    const auto at = [](const char *name, int i) { return std::string(name) + "[" + std::to_string(i) + "]"; };
    const auto at2 = [&](const char *name, int i, int j) { return at(name, i) + "[" + std::to_string(j) + "]"; };
    const auto id = [](const Item &i) { return static_cast<double>(static_cast<int32_t>(i.id)); };

    const Item *camera = nullptr;
    for (const Item &i : items)
        if (i.type == LWI_CAMERA && i.parent >= 0 && i.name == items[i.parent].name + ".camera") {
            camera = &i;
            break;
        }
    if (!camera) return {};
    const Item &vehicle = items[camera->parent];
    const auto value = [&](const std::string &name) -> const Item * {
        for (const Item &i : items)
            if (i.name == vehicle.name + "." + name) return &i;
        return nullptr;
    };

    // Base size Low, 320 x 240: the horizon's hairs at the centre.
    set("digits", 1);
    set("hz_item", id(vehicle));
    set("hz_type", 2);
    set("hz_height", 60);
    set("hz_width", 120);

    // Meters at the top left, one under the other.
    const std::vector<std::vector<const char *>> choices = {
        {"airspeed", "ground_speed"}, {"altitude", "height"}, {"vertical_speed", "throttle", "battery"}};
    const int colours[3][3] = {{0, 255, 0}, {255, 255, 0}, {0, 255, 255}};
    int meter = 0;
    for (const auto &value_names : choices) {
        const Item *found = nullptr;
        for (const char *n : value_names)
            if (!found) found = value(n);
        if (!found) continue;
        set(at("meter_on", meter), 1);
        const double place[] = {8, 8.0 + 10 * meter, 80, 6, 0};     // x, y, length, thickness, horizontal
        for (int k = 0; k < 5; ++k) set(at2("meter", meter, k), place[k]);
        for (int k = 0; k < 3; ++k) set(at2("meter_rgb", meter, k), colours[meter][k]);
        set(at2("meter_ctl", meter, 0), id(*found));
        set(at2("meter_ctl", meter, 1), 0);
        set(at("meter_div", meter), std::max(1.0, largest(found->scale, first, last)));
        ++meter;
    }

    // The radar at the bottom left: home and the other tracks around the
    // camera, north up, scaled so that the farthest of them from home fits.
    set("radar_on", 1);
    set("radar_cx", 44);
    set("radar_cy", 196);
    set("radar_r", 36);
    set("radar_sa", 6);
    set("radar_tl", 30);
    for (int c = 0; c < 3; ++c) set(at("radar_rgb", c), c == 1 ? 255 : 0);
    set("radar_axis", 0);
    double reach = 1;
    std::vector<const Item *> targets;
    for (const Item &i : items) {
        // Places: the objects that are not some item's value (ITEM.NAME).
        if (i.type != LWI_OBJECT) continue;
        bool is_value = false;
        for (const Item &other : items)
            if (&other != &i && i.name.rfind(other.name + ".", 0) == 0) is_value = true;
        if (is_value) continue;
        for (const auto &[frame, p] : i.position.keys)
            if (frame >= first && frame <= last) reach = std::max(reach, std::hypot(p[0], p[2]));
        if (&i != &vehicle && targets.size() < 8) targets.push_back(&i);
    }
    set("radar_range", std::ceil(reach / 34));
    set("radar_dot", 3);
    for (std::size_t k = 0; k < targets.size(); ++k) set(at("radar_item", static_cast<int>(k)), id(*targets[k]));

    // The read-out of the vehicle's position at the top right: east, up, north.
    for (int axis = 0; axis < 3; ++axis) {
        set(at2("coord", axis, 0), 1);
        set(at2("coord", axis, 1), 250);
        set(at2("coord", axis, 2), 8 + 14 * axis);
    }
    set("coord_places", 1);
    set("coord_item", id(vehicle));
    set(at("coord_rgb", 0), 0);
    set(at("coord_rgb", 2), 0);

    std::string line;
    for (const std::string &t : v) line += (line.empty() ? "" : " ") + t;
    return line;
}

}  // namespace standin
