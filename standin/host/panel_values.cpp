// Control attributes and values read and set through the module's value
// records, each record's tag checked against the control.
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

#include "standin/host/panel_controls.h"
#include "standin/host/panel_objects.h"
#include "standin/host/panels.h"

namespace standin {

// The caller sets the record's type beforehand, and it selects which union member is filled; a
// mismatch is recorded as a fault and leaves the record untouched.
void PanelServices::control_get(LWControl *control, int attribute, LWValue *value) {
    Control *c = find_control(control, "get");
    // find_control has already recorded the fault for an unknown control; a null record is ignored
    // without one.
    if (!c || !value) return;
    const std::string where = "get " + std::string(attribute_name(attribute)) + " of " + in_quotes(c->label);
    if (attribute == CTL_VALUE) {
        if (value->type != value_tag(c->kind)) {
            fault(where + ": value record tag " + std::to_string(value->type) + " for a " + type_name(c->kind));
            return;
        }
        switch (value_tag(c->kind)) {
        // std::get finds the right alternative because initial_value, apply and control_set keep
        // the value's type in step with value_tag.
        case LWT_INTEGER: value->intv.value = std::get<int>(c->value); break;
        case LWT_VINT: {
            const Rgb &rgb = std::get<Rgb>(c->value);
            for (int i = 0; i < 3; ++i) value->ivec.value[i] = rgb[i];
            break;
        }
        case LWT_FLOAT: value->flt.value = std::get<double>(c->value); break;
        case LWT_STRING: {
            const std::string &name = std::get<std::string>(c->value);
            // At least one byte is needed for the terminating null, and bufLen - 1 below must not
            // go negative.
            if (!value->str.buf || value->str.bufLen <= 0) {
                fault(where + ": no text buffer");
                return;
            }
            // With a bufLen of 8, a name of 10 bytes is cut to 7 and the null goes at index 7. The
            // cut is recorded as a fault, but the shortened name is still delivered.
            const std::size_t n = std::min(name.size(), static_cast<std::size_t>(value->str.bufLen - 1));
            if (n < name.size()) fault(where + ": name of " + std::to_string(name.size()) + " bytes cut to the buffer");
            std::memcpy(value->str.buf, name.data(), n);
            value->str.buf[n] = '\0';
            break;
        }
        }
        return;
    }
    // Attributes other than the value travel as integers, whatever the control's kind.
    if (value->type != LWT_INTEGER) {
        fault(where + ": value record tag " + std::to_string(value->type) + ", expected an integer");
        return;
    }
    switch (attribute) {
    case CTL_X: value->intv.value = c->x; break;
    case CTL_Y: value->intv.value = c->y; break;
    case CTL_W: value->intv.value = c->w; break;
    case CTL_H: value->intv.value = c->h; break;
    case CTL_LABELWIDTH: value->intv.value = c->label_width; break;
    // The handler and its user data are pointers carried in the integer member, which control_set
    // turns back.
    case CTL_EVENT: value->intv.value = reinterpret_cast<intptr_t>(c->event); break;
    case CTL_USERDATA: value->intv.value = reinterpret_cast<intptr_t>(c->user_data); break;
    default: fault("get attribute " + std::to_string(attribute) + " of " + in_quotes(c->label) + ": unsupported");
    }
}

// A value set by the module is stored without a trace line and without calling the event handler,
// unlike one set by the driver in apply. A handler can therefore set its own control's value
// without being called again.
void PanelServices::control_set(LWControl *control, int attribute, LWValue *value) {
    Control *c = find_control(control, "set");
    if (!c || !value) return;
    const std::string where = "set " + std::string(attribute_name(attribute)) + " of " + in_quotes(c->label);
    if (attribute == CTL_VALUE) {
        if (value->type != value_tag(c->kind)) {
            fault(where + ": value record tag " + std::to_string(value->type) + " for a " + type_name(c->kind));
            return;
        }
        switch (value_tag(c->kind)) {
        case LWT_INTEGER: c->value = static_cast<int>(value->intv.value); break;
        case LWT_VINT: c->value = Rgb{value->ivec.value[0], value->ivec.value[1], value->ivec.value[2]}; break;
        case LWT_FLOAT: c->value = value->flt.value; break;
        case LWT_STRING: {
            // A missing buffer or negative length clears the name instead of recording a fault.
            if (!value->str.buf || value->str.bufLen < 0) {
                c->value = std::string();
                break;
            }
            // The search stays within bufLen, so the text needs no terminating null: six bytes
            // holding "ab", a null and three more give "ab", while four bytes without a null are
            // all taken. A length of 0 gives an empty name.
            const char *end = static_cast<const char *>(std::memchr(value->str.buf, 0, value->str.bufLen));
            c->value = std::string(value->str.buf, end ? static_cast<std::size_t>(end - value->str.buf) : static_cast<std::size_t>(value->str.bufLen));
            break;
        }
        }
        return;
    }
    if (value->type != LWT_INTEGER) {
        fault(where + ": value record tag " + std::to_string(value->type) + ", expected an integer");
        return;
    }
    const intptr_t v = value->intv.value;
    // Positions and sizes are stored as given and the other controls are not laid out again; info
    // works out the panel's extent from them. The label width can be read but is not settable
    // here.
    switch (attribute) {
    case CTL_X: c->x = static_cast<int>(v); break;
    case CTL_Y: c->y = static_cast<int>(v); break;
    case CTL_W: c->w = static_cast<int>(v); break;
    case CTL_H: c->h = static_cast<int>(v); break;
    // A zero leaves the control without a handler, and apply then skips the event call.
    case CTL_EVENT: c->event = reinterpret_cast<LWCtlEventFunc *>(v); break;
    case CTL_USERDATA: c->user_data = reinterpret_cast<void *>(v); break;
    default: fault(where + ": unsupported");
    }
}

}  // namespace standin
