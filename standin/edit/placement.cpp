/*
 * Finds, for an item panel, the controls that hold each element's position, and reads the base
 * size those positions are measured in. A fixed table gives the labels for each panel title;
 * handles_of looks them up in the panel and hands out indices into its controls. The indices fit
 * only a panel with the same controls in the same order.
 */
#include "standin/edit/placement.h"

namespace standin {

namespace {

struct Point {
    const char *x_label;
    const char *y_label;
    const char *suffix;     // after the element's name when it has two points
};

// One kind of item panel: its title, its elements' toggles and the points of
// each element. Element k's fields are the k-th occurrence of their labels.
struct PanelPlaces {
    const char *title;
    std::vector<std::string> toggles;
    std::vector<Point> points;
};

std::vector<std::string> numbered(const std::string &name, int count) {
    std::vector<std::string> out;
    for (int k = 1; k <= count; ++k) out.push_back(name + " " + std::to_string(k));
    return out;
}

// Built once, on the first call, and kept for the program's life. The order of the toggles
// matters: an element's place in its list tells which occurrence of the coordinate labels belongs
// to it.
const std::vector<PanelPlaces> &panel_places() {
    static const std::vector<PanelPlaces> places = {
        {"H.U.D Lines", numbered("Line", 4), {{"SX :", "SY :", " start"}, {"EX :", "EY :", " end"}}},
        {"H.U.D Boxes", numbered("Box", 4), {{"X :", "Y :", ""}}},
        {"H.U.D Circles", numbered("Circle", 4), {{"X :", "Y :", ""}}},
        {"H.U.D Crosses", numbered("Cross", 4), {{"X :", "Y :", ""}}},
        {"H.U.D Transparent Boxes", numbered("TBox", 4), {{"X :", "Y :", ""}}},
        {"H.U.D Animated Blinkers", numbered("Blinker", 4), {{"X :", "Y :", ""}}},
        {"H.U.D Meters", numbered("Meter", 3), {{"X :", "Y :", ""}}},
        {"H.U.D Radar", {"Activate Radar"}, {{"CX :", "CY :", ""}}},
        {"H.U.D Coordinate display", {"X Coord", "Y Coord", "Z Coord"}, {{"X :", "Y :", ""}}},
    };
    return places;
}

// The subtraction needs find to return a pointer into panel.controls itself. -1 means there is no
// such label.
int index_of(const PanelInfo &panel, const std::string &label, int occurrence) {
    const ControlInfo *c = panel.find(label, occurrence);
    return c ? static_cast<int>(c - panel.controls.data()) : -1;
}

}  // namespace

std::vector<Handle> handles_of(const PanelInfo &panel) {
    std::vector<Handle> out;
    for (const PanelPlaces &kind : panel_places()) {
        if (panel.title != kind.title) continue;
        for (std::size_t k = 0; k < kind.toggles.size(); ++k) {
            // Toggles have labels of their own, so the first occurrence is the right one, unlike
            // the coordinates below.
            const int toggle = index_of(panel, kind.toggles[k], 1);
            for (const Point &p : kind.points) {
                Handle h;
                h.name = kind.toggles[k] + (kind.points.size() > 1 ? p.suffix : "");
                h.x_control = index_of(panel, p.x_label, static_cast<int>(k) + 1);
                h.y_control = index_of(panel, p.y_label, static_cast<int>(k) + 1);
                h.toggle = toggle;
                // A missing toggle, or one whose value is not an int, leaves `on` false; the
                // handle is still listed.
                if (toggle >= 0)
                    if (const int *v = std::get_if<int>(&panel.controls[toggle].value)) h.on = *v != 0;
                // The index tests must come first, as -1 may not be used on controls. An element
                // lacking either field, or with one that is not a number, gets no handle.
                const bool numbers = h.x_control >= 0 && h.y_control >= 0 &&
                                     panel.controls[h.x_control].kind == ControlKind::Num &&
                                     panel.controls[h.y_control].kind == ControlKind::Num;
                if (numbers) out.push_back(h);
            }
        }
    }
    return out;
}

std::pair<int, int> base_size(const PanelInfo &main_panel) {
    static const std::pair<int, int> sizes[] = {{160, 120}, {320, 240}, {640, 480}, {1280, 960}, {2560, 1920}};
    const ControlInfo *c = main_panel.find("Base Size :");
    const int *v = c ? std::get_if<int>(&c->value) : nullptr;
    // The value is an index into the sizes, so 2 gives 640 x 480. A missing control or a value
    // that is not an int also falls back to the first size.
    if (!v || *v < 0 || *v > 4) return sizes[0];
    return sizes[*v];
}

}  // namespace standin
