/*
 * Runs four modal sub-panels that edit the blinker, meter, radar and coordinate settings of one
 * hudinst. Each builder creates a panel, adds its controls, binds them to fields, lays them out,
 * loads the values and opens the panel; the fields are written only when it is confirmed. Controls
 * and bindings are matched by position alone, so the adds, the binding array and the layout walk
 * must keep one order. If a control cannot be created, the panel is destroyed unopened.
 */
#include "ui/animated_panels.h"

#include "persist/hud_file.h"
#include "render/numeric.h"
#include "shell/hudinst.h"
#include "ui/panel_values.h"

namespace ovra {

namespace {

const char *direction_items[] = {" H ", " V ", nullptr};
const char *axis_items[] = {" X ", " Y ", " Z ", nullptr};
// The position in the list is the stored number: radar_axis takes 0 for X/Z, 1 for X/Y and 2 for
// Y/Z, so reordering the labels would change what existing records mean.
const char *scan_axis_items[] = {" X/Z ", " X/Y ", " Y/Z ", nullptr};
const char *places_items[] = {" 0000 ", " 000000 ", " 00000000 ", nullptr};

LWControl *add_toggle(const LWPanelFuncs *f, LWPanelID p, const char *label) {
    return add_plain(f, p, "BoolButtonControl", LWCTL_BOOL, label);
}
LWControl *add_number(const LWPanelFuncs *f, LWPanelID p, const char *label) {
    return add_plain(f, p, "NumControl", LWCTL_NUM, label);
}
LWControl *add_colour(const LWPanelFuncs *f, LWPanelID p, const char *label) {
    return add_plain(f, p, "MiniRGBControl", LWCTL_MINIRGB, label);
}
LWControl *add_float(const LWPanelFuncs *f, LWPanelID p, const char *label) {
    return add_plain(f, p, "FloatControl", LWCTL_FLOAT, label);
}

// Places controls line by line: `own` keeps the x the services gave the
// control, `at` puts it at a given x, `after` right after the control placed
// last (its x plus its width).
struct Placer {
    // Left edge for the next `after`. It is 0 until the first put, so a line starts with `own` or
    // `at`. A control put at x = 60 with a width of 90 leaves 150 here.
    int next_x = 0;

    void put(LWControl *c, int x, int y) {
        move_to(c, x, y);
        next_x = x + get_int(c, CTL_W);
    }
    void own(LWControl *c, int y) { put(c, get_int(c, CTL_X), y); }
    void at(LWControl *c, int x, int y) { put(c, x, y); }
    void after(LWControl *c, int y) { put(c, next_x, y); }
};

// A panel under construction: adds controls, remembers whether every add
// succeeded, then walks the controls in creation order.
struct Build {
    const LWPanelFuncs *f;
    LWPanelID panel;
    bool complete = true;
    LWControl *walk = nullptr;

    // A failed add does not stop the later ones; it clears the flag, which cannot become true
    // again. The builders test it once, after the last add.
    void add(LWControl *c) { complete &= c != nullptr; }
    // A null walk asks for the first control, and later calls continue from the one returned last,
    // so layout code must call this exactly once per control.
    LWControl *next() { return walk = f->nextControl(panel, walk); }
    void rewind() { walk = nullptr; }
};

constexpr int ok_cancel = PANF_BLOCKING | PANF_CANCEL;

// Opens the built panel, stores the values on OK and destroys it.
void run(Build &b, const Binding *bindings, int count) {
    // PANF_BLOCKING keeps open from returning until the user closes the panel, so the bindings,
    // local arrays of the caller, are still alive when the values are stored. A cancel stores
    // nothing. Destroying the panel is left to the caller, on both paths.
    if (b.f->open(b.panel, ok_cancel)) store_all(b.f, b.panel, bindings, count);
}

void blinkers(const hudpanel &hp) {
    const LWPanelFuncs *f = hp.funcs;
    static const char *toggles[4] = {"Blinker 1", "Blinker 2", "Blinker 3", "Blinker 4"};
    LWPanelID panel = f->create("H.U.D Animated Blinkers", nullptr);
    if (!panel) return;
    Build b{f, panel};
    for (const char *toggle : toggles) {
        b.add(add_toggle(f, panel, toggle));
        b.add(add_number(f, panel, "X :"));
        b.add(add_number(f, panel, "Y :"));
        b.add(add_number(f, panel, "S :"));
        b.add(add_number(f, panel, "Blink Rate :"));
        b.add(add_colour(f, panel, "RGB :"));
    }
    // One missing control would shift the later ones against their bindings, so an incomplete
    // panel is neither walked nor opened; it goes straight to destroy.
    if (b.complete) {
        hudinst &h = *hp.inst;
        // Six per blinker, in the order of the adds: toggle, X, Y, S, rate, colour; 4 x 6 = 24.
        Binding bindings[24];
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            bindings[n++] = bind(h.blink_on[k]);
            for (int i = 0; i < 4; ++i) bindings[n++] = bind(h.blink[k][i]);
            bindings[n++] = bind(h.blink_rgb[k]);
        }

        // One walk: each control gets its value, then its place. Every
        // blinker takes two lines of the first toggle's height.
        LWControl *first = f->nextControl(panel, nullptr);
        // The first control was fetched without moving b.walk, so the loop below still begins at
        // this toggle.
        const int line = get_int(first, CTL_H);
        const int top = get_int(first, CTL_Y);
        Placer p;
        n = 0;
        for (int k = 0; k < 4; ++k) {
            // With top = 4 and a line of 20, blinker 4 (k = 3) has its fields at y = 124 and its
            // colour control at 144.
            const int y = top + 2 * k * line;
            LWControl *c = b.next();
            load_value(c, bindings[n++]);
            p.own(c, y);
            c = b.next();
            load_value(c, bindings[n++]);
            // Right edge of the toggle, taken before the next `after` moves it on; the colour
            // control returns to this x on the second line, under the X field.
            const int fields_x = p.next_x;
            p.after(c, y);
            for (int i = 1; i < 4; ++i) {
                c = b.next();
                load_value(c, bindings[n++]);
                p.after(c, y);
            }
            c = b.next();
            load_value(c, bindings[n++]);
            p.at(c, fields_x, y + line);
        }
        set_panel_height(f, panel, saturate_trunc(line * 10.5));
        run(b, bindings, n);
    }
    f->destroy(panel);
}

void meters(const hudpanel &hp) {
    const LWPanelFuncs *f = hp.funcs;
    static const char *toggles[3] = {"Meter 1", "Meter 2", "Meter 3"};
    LWPanelID panel = f->create("H.U.D Meters", nullptr);
    if (!panel) return;
    Build b{f, panel};
    for (const char *toggle : toggles) {
        b.add(add_toggle(f, panel, toggle));
        b.add(add_number(f, panel, "X :"));
        b.add(add_number(f, panel, "Y :"));
        b.add(add_number(f, panel, "M :"));
        b.add(add_number(f, panel, "T :"));
        b.add(add_choice(f, panel, direction_items, "D :"));
        b.add(add_colour(f, panel, "RGB :"));
        b.add(add_item_list(f, panel, "Meter Control :"));
        b.add(add_choice(f, panel, axis_items, "Axis :"));
        b.add(add_float(f, panel, "Divide by :"));
    }
    if (b.complete) {
        hudinst &h = *hp.inst;
        // Ten per meter, 3 x 10 = 30. The inner loop over meter[j] covers X, Y, M, T and, as its
        // fifth number, the direction choice D.
        Binding bindings[30];
        int n = 0;
        for (int j = 0; j < 3; ++j) {
            bindings[n++] = bind(h.meter_on[j]);
            for (int i = 0; i < 5; ++i) bindings[n++] = bind(h.meter[j][i]);
            bindings[n++] = bind(h.meter_rgb[j]);
            bindings[n++] = bind(h.meter_ctl[j][0]);
            bindings[n++] = bind(h.meter_ctl[j][1]);
            bindings[n++] = bind(h.meter_div[j]);
        }

        // The first toggle gives the panel its height; then every meter takes
        // three lines of its own toggle's height.
        LWControl *first = f->nextControl(panel, nullptr);
        const int line = get_int(first, CTL_H);
        int y = get_int(first, CTL_Y);
        set_panel_height(f, panel, 12 * line);
        Placer p;
        for (int j = 0; j < 3; ++j) {
            LWControl *c = b.next();
            const int own_line = get_int(c, CTL_H);
            p.own(c, y);
            for (int i = 0; i < 5; ++i) p.after(b.next(), y);
            p.at(b.next(), 0, y + own_line);
            p.at(b.next(), 0, y + 2 * own_line);
            p.after(b.next(), y + 2 * own_line);
            p.after(b.next(), y + 2 * own_line);
            y += 3 * own_line;
        }
        load_all(f, panel, bindings, n);
        run(b, bindings, n);
    }
    f->destroy(panel);
}

void radar(const hudpanel &hp) {
    const LWPanelFuncs *f = hp.funcs;
    static const char *scans[8] = {"Scan 1:", "Scan 2:", "Scan 3:", "Scan 4:",
                                   "Scan 5:", "Scan 6:", "Scan 7:", "Scan 8:"};
    LWPanelID panel = f->create("H.U.D Radar", nullptr);
    if (!panel) return;
    Build b{f, panel};
    b.add(add_toggle(f, panel, "Activate Radar"));
    b.add(add_number(f, panel, "CX :"));
    b.add(add_number(f, panel, "CY :"));
    b.add(add_number(f, panel, "R :"));
    b.add(add_number(f, panel, "SA :"));
    b.add(add_number(f, panel, "TL :"));
    b.add(add_colour(f, panel, "RGB :"));
    b.add(add_choice(f, panel, scan_axis_items, "Scan Axis :"));
    b.add(add_float(f, panel, "Scan Range (Unit Divide) :"));
    for (const char *scan : scans) b.add(add_item_list(f, panel, scan));
    b.add(add_number(f, panel, "Scan Dot Size:"));
    if (b.complete) {
        hudinst &h = *hp.inst;
        // Eighteen entries in add order: nine listed here, the eight scan items at 9 to 16, and
        // the dot size at 17 because that control is added last.
        Binding bindings[18] = {
            bind(h.radar_on),  bind(h.radar_cx),   bind(h.radar_cy),    bind(h.radar_r),
            bind(h.radar_sa),  bind(h.radar_tl),   bind(h.radar_rgb),   bind(h.radar_axis),
            bind(h.radar_range),
        };
        for (int i = 0; i < 8; ++i) bindings[9 + i] = bind(h.radar_item[i]);
        bindings[17] = bind(h.radar_dot);

        LWControl *first = f->nextControl(panel, nullptr);
        const int line = get_int(first, CTL_H);
        const int top = get_int(first, CTL_Y);
        set_panel_height(f, panel, 11 * line);
        Placer p;
        p.own(b.next(), top);
        for (int i = 0; i < 5; ++i) p.after(b.next(), top);
        p.at(b.next(), 0, top + line);
        p.at(b.next(), 0, top + 2 * line);
        p.after(b.next(), top + 2 * line);
        for (int pair = 0; pair < 4; ++pair) {
            const int y = top + (3 + pair) * line;
            p.at(b.next(), 0, y);
            p.after(b.next(), y);
        }
        p.at(b.next(), 0, top + 7 * line);
        load_all(f, panel, bindings, 18);
        run(b, bindings, 18);
    }
    f->destroy(panel);
}

void coordinates(const hudpanel &hp) {
    const LWPanelFuncs *f = hp.funcs;
    static const char *axes[3] = {"X Coord", "Y Coord", "Z Coord"};
    LWPanelID panel = f->create("H.U.D Coordinate display", nullptr);
    if (!panel) return;
    Build b{f, panel};
    b.add(add_item_list(f, panel, "Control Obj :"));
    b.add(add_float(f, panel, "Divide by :"));
    b.add(add_choice(f, panel, places_items, "Decimal Places :"));
    b.add(add_colour(f, panel, "RGB :"));
    for (const char *axis : axes) {
        b.add(add_toggle(f, panel, axis));
        b.add(add_number(f, panel, "X :"));
        b.add(add_number(f, panel, "Y :"));
    }
    if (b.complete) {
        hudinst &h = *hp.inst;
        Binding bindings[13] = {
            bind(h.coord_item),
            bind(h.coord_div),
            bind(h.coord_places),
            bind(h.coord_rgb),
        };
        // Slots 0 to 3 hold the shared settings, then come three per axis: on, X, Y. The Y
        // position of the Z axis (a = 2, i = 2) lands in 4 + 6 + 2 = 12, the last slot.
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i < 3; ++i) bindings[4 + 3 * a + i] = bind(h.coord[a][i]);

        LWControl *first = f->nextControl(panel, nullptr);
        const int line = get_int(first, CTL_H);
        const int top = get_int(first, CTL_Y);
        set_panel_height(f, panel, 9 * line);
        Placer p;
        p.own(b.next(), top);
        p.after(b.next(), top);
        p.at(b.next(), 0, top + line);
        p.at(b.next(), 0, top + 2 * line);
        for (int a = 0; a < 3; ++a) {
            const int y = top + (3 + a) * line;
            p.at(b.next(), 0, y);
            p.after(b.next(), y);
            p.after(b.next(), y);
        }
        load_all(f, panel, bindings, 13);
        run(b, bindings, 13);
    }
    f->destroy(panel);
}

}  // namespace

// The context must point to a hudpanel whose inst and panel stay valid until the sub-panel has
// closed. A control value outside 0 to 3 opens nothing.
void BLBC(LWControl *control, void *context) {
    const auto *hp = static_cast<const hudpanel *>(context);
    const int chosen = get_int(control, CTL_VALUE);
    if (chosen == 0) blinkers(*hp);
    if (chosen == 1) meters(*hp);
    if (chosen == 2) radar(*hp);
    if (chosen == 3) coordinates(*hp);
    // Reached after the sub-panel has closed, whatever was chosen and whether or not values were
    // stored.
    hp->funcs->draw(hp->panel, DR_REFRESH);
}

}  // namespace ovra
