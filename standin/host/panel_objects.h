// The panel services' own records of a panel and of a control, and the
// entry points through which a control handed to the module calls back.
#ifndef STANDIN_HOST_PANEL_OBJECTS_H
#define STANDIN_HOST_PANEL_OBJECTS_H

#include <memory>
#include <string>
#include <vector>

#include "host/lwpanel.h"
#include "standin/host/panels.h"

namespace standin {

struct PanelServices::Control {
    LWControl lw{};             // first: the module's LWControl* is this object's address
    Panel *panel = nullptr;
    ControlKind kind{};
    std::string label;
    int x = 0, y = 0, w = 0, h = 0, label_width = 0;
    ControlValue value;
    std::vector<std::string> entries;
    std::vector<ItemEntry> items;
    LWCtlEventFunc *event = nullptr;
    void *user_data = nullptr;
};

struct PanelServices::Panel {
    std::string title;
    std::vector<std::unique_ptr<Control>> controls;
    int height = -1;            // -1: fit the controls
    bool open = false;
    bool close_requested = false;
    int record = -1;            // index in the log of its current (or last) open
};

// Points a new control's draw, get and set at the active services.
void connect_control_calls(LWControl &lw);

}  // namespace standin

#endif
