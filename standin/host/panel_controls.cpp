// The control types of the panel services, their values and text widths.
#include "standin/host/panel_controls.h"

#include <charconv>
#include <cstring>
#include <variant>

namespace standin {

namespace {

// Choice and Popup share one description code, so the type name, not the code, tells them apart.
// Each kind has one row, which lets type_name go back from kind to name.
const ControlType kTypes[] = {
    {"FileButtonControl", ControlKind::FileButton, LWCTL_FILEBUTTON},
    {"NumControl", ControlKind::Num, LWCTL_NUM},
    {"FloatControl", ControlKind::Float, LWCTL_FLOAT},
    {"MiniRGBControl", ControlKind::MiniRGB, LWCTL_MINIRGB},
    {"BoolButtonControl", ControlKind::Bool, LWCTL_BOOL},
    {"ChoiceControl", ControlKind::Choice, LWCTL_CHOICE},
    {"PopupControl", ControlKind::Popup, LWCTL_CHOICE},
    {"LWListControl", ControlKind::ItemList, LWCTL_LWLIST},
};

}  // namespace

const ControlType *control_type_by_name(const char *name) {
    for (const auto &t : kTypes)
        if (std::strcmp(t.name, name) == 0) return &t;
    return nullptr;
}

std::string in_quotes(const std::string &s) { return "\"" + s + "\""; }

// Counts bytes, so "Size" is four character widths, and a UTF-8 character of two bytes counts as
// two.
int text_width(const std::string &s) { return kCharWidth * static_cast<int>(s.size()); }

// The variant alternative picked here is the control's value type for good: apply compares driver
// values with it, and control_get reads it by the tag from value_tag. Change the two switches
// together; the kinds under default hold an int in both.
ControlValue initial_value(ControlKind kind) {
    switch (kind) {
    case ControlKind::MiniRGB: return Rgb{0, 0, 0};
    case ControlKind::Float: return 0.0;
    case ControlKind::FileButton: return std::string();
    default: return 0;
    }
}

int value_tag(ControlKind kind) {
    switch (kind) {
    case ControlKind::MiniRGB: return LWT_VINT;
    case ControlKind::Float: return LWT_FLOAT;
    case ControlKind::FileButton: return LWT_STRING;
    default: return LWT_INTEGER;
    }
}

const char *attribute_name(int attribute) {
    switch (attribute) {
    case CTL_X: return "x";
    case CTL_Y: return "y";
    case CTL_W: return "width";
    case CTL_H: return "height";
    case CTL_VALUE: return "value";
    case CTL_LABELWIDTH: return "label width";
    case CTL_EVENT: return "event";
    case CTL_USERDATA: return "user data";
    default: return "unknown attribute";
    }
}

const char *type_name(ControlKind kind) {
    for (const auto &t : kTypes)
        if (t.kind == kind) return t.name;
    return "?";
}

std::string value_text(const ControlValue &value) {
    // One overload for each type a control can hold; the colour 255, 0, 128 becomes "255 0 128".
    struct Visitor {
        std::string operator()(int v) const { return std::to_string(v); }
        std::string operator()(const Rgb &v) const {
            return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
        }
        std::string operator()(double v) const {
            char buf[64];
            // to_chars writes the shortest digits that read back as the same double, whatever the
            // locale. It adds no terminating null, so the string is built from the end pointer.
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            return std::string(buf, r.ptr);
        }
        std::string operator()(const std::string &v) const { return in_quotes(v); }
    };
    return std::visit(Visitor{}, value);
}

}  // namespace standin
