#include "standin/scene/starter_hud.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace standin {

const char *const kDefaultHudSettings =
    "100 0 0 0 0 30 30 0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 0 0 0 0 0 0 0 0 255 0 0 "
    "0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 "
    "100 0 0 0 0 0 0 0 0 255 0 0 0 0 255 0 0 0 0 255 0 0 0 0 0 0 0 0 0 0 0 100 255 255 255 255 255 255 255 255 255 255 "
    "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 0 0 0 0 0 0 255 255 255 0 0 1 0 0 "
    "0 0 0 0 255 255 255 0 0 1 0 0 0 0 0 0 255 255 255 0 0 1 0 0 0 0 0 0 255 255 255 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
    "0 0 0 0 0 1 0 1";

namespace {

// Positions (from 1) of the settings line's values.
enum Position {
    kDigits = 3, kHorizonItem = 4, kHorizonType = 5, kHorizonHeight = 6, kHorizonWidth = 7,
    kCoordRed = 137, kCoordGreen = 143, kCoordBlue = 149,
    kMeter = 162,       // 12 a meter: on, x, y, m, t, d, r, g, b, item, axis, divisor
    kRadar = 198,       // on, cx, cy, r, sa, tl, r, g, b, axis, range, dot, 8 items
    kCoord = 218,       // per axis on, x, y; places, item, divisor
};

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
    const auto set = [&](int position, double value) { v[static_cast<std::size_t>(position - 1)] = number(value); };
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
    set(kDigits, 1);
    set(kHorizonItem, id(vehicle));
    set(kHorizonType, 2);
    set(kHorizonHeight, 60);
    set(kHorizonWidth, 120);

    // Meters at the top left, one under the other.
    const std::vector<std::vector<const char *>> choices = {
        {"airspeed", "ground_speed"}, {"altitude", "height"}, {"vertical_speed", "throttle", "battery"}};
    const int colours[3][3] = {{0, 255, 0}, {255, 255, 0}, {0, 255, 255}};
    int meter = 0;
    for (const auto &names : choices) {
        const Item *found = nullptr;
        for (const char *n : names)
            if (!found) found = value(n);
        if (!found) continue;
        const int at = kMeter + 12 * meter;
        const double values[] = {1, 8, 8.0 + 10 * meter, 80, 6, 0};
        for (int k = 0; k < 6; ++k) set(at + k, values[k]);
        for (int k = 0; k < 3; ++k) set(at + 6 + k, colours[meter][k]);
        set(at + 9, id(*found));
        set(at + 10, 0);
        set(at + 11, std::max(1.0, largest(found->scale, first, last)));
        ++meter;
    }

    // The radar at the bottom left: home and the other tracks around the
    // camera, north up, scaled so that the farthest of them from home fits.
    set(kRadar, 1);
    const double radar[] = {44, 196, 36, 6, 30, 0, 255, 0, 0};
    for (int k = 0; k < 9; ++k) set(kRadar + 1 + k, radar[k]);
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
    set(kRadar + 10, std::ceil(reach / 34));
    set(kRadar + 11, 3);
    for (std::size_t k = 0; k < targets.size(); ++k) set(kRadar + 12 + static_cast<int>(k), id(*targets[k]));

    // The read-out of the vehicle's position at the top right: east, up, north.
    for (int axis = 0; axis < 3; ++axis) {
        set(kCoord + 3 * axis, 1);
        set(kCoord + 3 * axis + 1, 250);
        set(kCoord + 3 * axis + 2, 8 + 14 * axis);
    }
    set(kCoord + 9, 1);
    set(kCoord + 10, id(vehicle));
    set(kCoordRed, 0);
    set(kCoordBlue, 0);
    (void)kCoordGreen;

    std::string line;
    for (const std::string &t : v) line += (line.empty() ? "" : " ") + t;
    return line;
}

}  // namespace standin
