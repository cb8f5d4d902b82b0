// The control types of the panel services: type names and description codes,
// the value each holds and the tag its value records carry, text widths.
#ifndef STANDIN_HOST_PANEL_CONTROLS_H
#define STANDIN_HOST_PANEL_CONTROLS_H

#include <string>

#include "standin/host/panels.h"

namespace standin {

struct ControlType {
    const char *name;           // the type name the module passes ("NumControl", ...)
    ControlKind kind;
    int code;                   // the description's type code (LWCTL_NUM, ...)
};

// The type of this name, or null.
const ControlType *control_type_by_name(const char *name);

// A text in double quotes, as the trace and the faults show names.
std::string in_quotes(const std::string &s);

// The width of a text drawn in the panels' fixed-width characters.
int text_width(const std::string &s);

// A new control's value: 0, black, 0.0 or an empty name.
ControlValue initial_value(ControlKind kind);

// The tag a value record must carry for a control's value.
int value_tag(ControlKind kind);

// A control attribute's name for faults ("x", "value", ...).
const char *attribute_name(int attribute);

}  // namespace standin

#endif
