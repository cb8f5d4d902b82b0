// The module-level value records and control description through which every
// panel attribute and every control description passes, and the few calls
// the panel code makes through them.
//
// Each record keeps its type tag for good: ival an integer (also positions,
// item identifiers and pointers), ivecval an integer triple (a colour), fval
// a double, sval text. A get leaves its result in the record, a set takes its
// value from it. `desc` is filled before each control is added.
#ifndef OVRA_UI_PANEL_VALUES_H
#define OVRA_UI_PANEL_VALUES_H

#include <cstdint>

#include "host/lwpanel.h"

namespace ovra {

extern LWValue ival;
extern LWValue ivecval;
extern LWValue fval;
extern LWValue sval;
extern LWControlDesc desc;

// Integer attribute of a control (position, size, label width, integer value).
int get_int(LWControl *control, int attribute);
void set_int(LWControl *control, int attribute, intptr_t value);

// Moves a control: x first, then y.
void move_to(LWControl *control, int x, int y);

// Colour value of a "MiniRGBControl".
void get_rgb(LWControl *control, int rgb[3]);
void set_rgb(LWControl *control, const int rgb[3]);

// Value of a "FloatControl".
double get_double(LWControl *control);
void set_double(LWControl *control, double value);

// Adds a control whose description is the type code alone.
LWControl *add_plain(const LWPanelFuncs *funcs, LWPanelID panel, const char *type_name, int code,
                     const char *label);

// Adds a "ChoiceControl" (side by side) over a null-terminated list.
LWControl *add_choice(const LWPanelFuncs *funcs, LWPanelID panel, const char **items,
                      const char *label);

// Adds an "LWListControl" of the scene's objects, through the kept global lookup.
LWControl *add_item_list(const LWPanelFuncs *funcs, LWPanelID panel, const char *label);

// The panel's height in pixels.
void set_panel_height(const LWPanelFuncs *funcs, LWPanelID panel, int height);

// Where a control's value lives in the record: one int, an int triple or a
// double. The item panels load and store their controls through a list of
// these, in creation order.
struct Binding {
    enum Kind { Int, Rgb, Double } kind;
    void *field;
};

inline Binding bind(int &field) { return {Binding::Int, &field}; }
inline Binding bind(int (&field)[3]) { return {Binding::Rgb, field}; }
inline Binding bind(double &field) { return {Binding::Double, &field}; }

void load_value(LWControl *control, const Binding &binding);
void store_value(LWControl *control, const Binding &binding);

// Walks the panel's controls from the first and loads (or stores) each one's
// value from (into) the binding of the same position. Returns false when the
// panel holds fewer controls than there are bindings.
bool load_all(const LWPanelFuncs *funcs, LWPanelID panel, const Binding *bindings, int count);
bool store_all(const LWPanelFuncs *funcs, LWPanelID panel, const Binding *bindings, int count);

}  // namespace ovra

#endif
