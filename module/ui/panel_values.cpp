/*
 * Moves values between panel controls and C++ variables on behalf of the panel code. A call fills
 * one of the shared records, passes its address to the control's get or set, and for a get copies
 * the result out before returning. The binding calls build on this, pairing controls with record
 * fields purely by position in creation order. Since the records are shared, code that reads one
 * directly must do so before the next call that uses the same record.
 */
#include "ui/panel_values.h"

#include "shell/services.h"

namespace ovra {

namespace {

LWValue tagged(int tag) {
    LWValue v{};
    v.type = tag;
    return v;
}

}  // namespace

LWValue ival = tagged(LWT_INTEGER);
LWValue ivecval = tagged(LWT_VINT);
LWValue fval = tagged(LWT_FLOAT);
LWValue sval = tagged(LWT_STRING);
LWControlDesc desc{};

int get_int(LWControl *control, int attribute) {
    ival.intv.type = LWT_INTEGER;
    // Zeroed first, so that a get which writes nothing yields 0 and not the number left by the
    // previous call.
    ival.intv.value = 0;
    control->get(control, attribute, &ival);
    return static_cast<int>(ival.intv.value);
}

// The value is intptr_t wide because main_panel.cpp also passes callbacks and the hudpanel's
// address through here; get_int narrows to int, so it suits plain numbers only.
void set_int(LWControl *control, int attribute, intptr_t value) {
    ival.intv.type = LWT_INTEGER;
    ival.intv.value = value;
    control->set(control, attribute, &ival);
}

void move_to(LWControl *control, int x, int y) {
    set_int(control, CTL_X, x);
    set_int(control, CTL_Y, y);
}

void get_rgb(LWControl *control, int rgb[3]) {
    ivecval.ivec.type = LWT_VINT;
    control->get(control, CTL_VALUE, &ivecval);
    for (int c = 0; c < 3; ++c) rgb[c] = ivecval.ivec.value[c];
}

void set_rgb(LWControl *control, const int rgb[3]) {
    ivecval.ivec.type = LWT_VINT;
    for (int c = 0; c < 3; ++c) ivecval.ivec.value[c] = rgb[c];
    control->set(control, CTL_VALUE, &ivecval);
}

double get_double(LWControl *control) {
    fval.flt.type = LWT_FLOAT;
    control->get(control, CTL_VALUE, &fval);
    return fval.flt.value;
}

void set_double(LWControl *control, double value) {
    fval.flt.type = LWT_FLOAT;
    fval.flt.value = value;
    control->set(control, CTL_VALUE, &fval);
}

LWControl *add_plain(const LWPanelFuncs *funcs, LWPanelID panel, const char *type_name, int code,
                     const char *label) {
    // Cleared first, as the shared description still holds the fields of the control added before.
    desc = LWControlDesc{};
    desc.none.type = code;
    return funcs->addControl(panel, type_name, &desc, label);
}

LWControl *add_choice(const LWPanelFuncs *funcs, LWPanelID panel, const char **items,
                      const char *label) {
    desc = LWControlDesc{};
    desc.choice.type = LWCTL_CHOICE;
    desc.choice.items = items;
    desc.choice.vertical = 0;
    return funcs->addControl(panel, "ChoiceControl", &desc, label);
}

LWControl *add_item_list(const LWPanelFuncs *funcs, LWPanelID panel, const char *label) {
    desc = LWControlDesc{};
    desc.itemList.type = LWCTL_LWLIST;
    // theinterface stores the host's lookup in glob before it creates the main panel, so it is set
    // by the time a list is added.
    desc.itemList.global = glob;
    desc.itemList.itemType = LWI_OBJECT;
    desc.itemList.itemFilter = nullptr;
    desc.itemList.reserved1 = 0;
    desc.itemList.reserved2 = 0;
    return funcs->addControl(panel, "LWListControl", &desc, label);
}

void set_panel_height(const LWPanelFuncs *funcs, LWPanelID panel, int height) {
    // This attribute goes to the panel as a pointer to a plain int, not through ival.
    funcs->set(panel, PAN_H, &height);
}

// The kind decides how the untyped field pointer is cast, so it must match the field's real type;
// the bind overloads derive it from their argument. For Rgb the pointer leads to the first of
// three ints.
void load_value(LWControl *control, const Binding &binding) {
    switch (binding.kind) {
    case Binding::Int:
        set_int(control, CTL_VALUE, *static_cast<int *>(binding.field));
        break;
    case Binding::Rgb:
        set_rgb(control, static_cast<int *>(binding.field));
        break;
    case Binding::Double:
        set_double(control, *static_cast<double *>(binding.field));
        break;
    }
}

void store_value(LWControl *control, const Binding &binding) {
    switch (binding.kind) {
    case Binding::Int:
        *static_cast<int *>(binding.field) = get_int(control, CTL_VALUE);
        break;
    case Binding::Rgb:
        get_rgb(control, static_cast<int *>(binding.field));
        break;
    case Binding::Double:
        *static_cast<double *>(binding.field) = get_double(control);
        break;
    }
}

bool load_all(const LWPanelFuncs *funcs, LWPanelID panel, const Binding *bindings, int count) {
    LWControl *c = nullptr;
    for (int i = 0; i < count; ++i) {
        c = funcs->nextControl(panel, c);
        // Controls before this position have already been loaded; nothing is undone.
        if (!c) return false;
        load_value(c, bindings[i]);
    }
    return true;
}

bool store_all(const LWPanelFuncs *funcs, LWPanelID panel, const Binding *bindings, int count) {
    LWControl *c = nullptr;
    for (int i = 0; i < count; ++i) {
        c = funcs->nextControl(panel, c);
        // With three bindings and two controls, the first two fields are already overwritten when
        // this returns false.
        if (!c) return false;
        store_value(c, bindings[i]);
    }
    return true;
}

}  // namespace ovra
