// Where the HUD's elements stand, as the module's item panels show them:
// the drag handles of the web editor's preview. Each element of an item
// panel is a pair of its number fields (a box's "X :" and "Y :", a line's
// "SX :" and "SY :" for its start and "EX :" and "EY :" for its end, the
// radar's "CX :" and "CY :") switched by its toggle ("Box 1", "Line 2",
// "Activate Radar", "X Coord"). Positions are in units of the base size that
// the main panel's "Base Size :" chooses; the module draws a unit u at pixel
// trunc(u * frame width / base width) across, likewise down.
#ifndef STANDIN_PLACEMENT_H
#define STANDIN_PLACEMENT_H

#include <string>
#include <utility>
#include <vector>

#include "standin/host/panels.h"

namespace standin {

struct Handle {
    std::string name;       // "Box 1", "Line 2 end"
    int x_control = -1;     // index of the panel's control holding its x
    int y_control = -1;     // ... and its y
    int toggle = -1;        // index of the toggle that switches the element
    bool on = false;        // the toggle's value
};

// The handles of an item panel, every element whether on or not, in the
// panel's order; none for a panel that places nothing (the main panel).
std::vector<Handle> handles_of(const PanelInfo &panel);

// The base size in force on the main panel (its "Base Size :" choice): 160 x
// 120, 320 x 240, 640 x 480, 1280 x 960 or 2560 x 1920; a value outside the
// choice acts as 160 x 120, as the module draws it.
std::pair<int, int> base_size(const PanelInfo &main_panel);

}  // namespace standin

#endif
