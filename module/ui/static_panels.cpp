/*
 * Runs the modal panel for one kind of static HUD element, chosen by the entry of the menu that
 * raised the event. The kinds differ only in a table of labels and record accessors, so one
 * routine builds, fills, lays out, opens and stores them all. Creation, the binding list and the
 * layout walk must go through the controls in the same order: colour, then for each row its toggle
 * and its number fields. OK writes straight into the instance's record, and a later Cancel of the
 * main panel does not take that back.
 */
#include "ui/static_panels.h"

#include "persist/hud_file.h"
#include "render/numeric.h"
#include "shell/hudinst.h"
#include "ui/panel_values.h"

namespace ovra {

namespace {

// One kind of static element: a shared colour and four rows, each a toggle
// followed by `fields` number fields.
struct StaticKind {
    const char *title;
    const char *colour_label;
    const char *toggle_labels[4];
    // At most 5, and the first `fields` entries of field_labels must be non-null, since each
    // becomes a control's label.
    int fields;
    const char *field_labels[5];
    // Accessors rather than addresses, because the table is constant while the record is known
    // only when a panel runs. Each returns the first int of its array; `row` does so for element
    // k.
    int *(*colour)(hudinst &);
    int *(*on)(hudinst &);
    int *(*row)(hudinst &, int k);
};

// The index is the menu entry's value, so the order must follow static_items in main_panel.cpp: 0
// lines, 1 boxes, 2 circles, 3 crosses, 4 transparent boxes.
const StaticKind kinds[5] = {
    {"H.U.D Lines", "Lines RGB :", {"Line 1", "Line 2", "Line 3", "Line 4"}, 4,
     {"SX :", "SY :", "EX :", "EY :", nullptr},
     [](hudinst &h) { return h.line_rgb; }, [](hudinst &h) { return h.line_on; },
     [](hudinst &h, int k) { return h.line[k]; }},
    {"H.U.D Boxes", "Boxes RGB :", {"Box 1", "Box 2", "Box 3", "Box 4"}, 4,
     {"X :", "Y :", "H :", "W :", nullptr},
     [](hudinst &h) { return h.box_rgb; }, [](hudinst &h) { return h.box_on; },
     [](hudinst &h, int k) { return h.box[k]; }},
    {"H.U.D Circles", "Circles RGB :", {"Circle 1", "Circle 2", "Circle 3", "Circle 4"}, 3,
     {"X :", "Y :", "R :", nullptr, nullptr},
     [](hudinst &h) { return h.circle_rgb; }, [](hudinst &h) { return h.circle_on; },
     [](hudinst &h, int k) { return h.circle[k]; }},
    {"H.U.D Crosses", "Cross RGB :", {"Cross 1", "Cross 2", "Cross 3", "Cross 4"}, 4,
     {"X :", "Y :", "H :", "W :", nullptr},
     [](hudinst &h) { return h.cross_rgb; }, [](hudinst &h) { return h.cross_on; },
     [](hudinst &h, int k) { return h.cross[k]; }},
    {"H.U.D Transparent Boxes", "T/box RGB :", {"TBox 1", "TBox 2", "TBox 3", "TBox 4"}, 5,
     {"X :", "Y :", "H :", "W :", "T% :"},
     [](hudinst &h) { return h.tbox_rgb; }, [](hudinst &h) { return h.tbox_on; },
     [](hudinst &h, int k) { return h.tbox[k]; }},
};

// One colour plus four rows of a toggle and up to five fields: 25, reached by the transparent
// boxes. Lines use 21 and circles 17. A kind with more fields needs this raised, as it sizes the
// binding array.
constexpr int max_controls = 1 + 4 * (1 + 5);

// The record fields of the panel's controls, in creation order.
int bindings_of(const StaticKind &kind, hudinst &inst, Binding (&b)[max_controls]) {
    int n = 0;
    int *colour = kind.colour(inst);
    // Built by hand because the accessor returns a plain pointer, which has lost the array size
    // that bind needs to choose Rgb.
    b[n++] = {Binding::Rgb, colour};
    for (int k = 0; k < 4; ++k) {
        b[n++] = bind(kind.on(inst)[k]);
        for (int i = 0; i < kind.fields; ++i) b[n++] = bind(kind.row(inst, k)[i]);
    }
    return n;
}

void run_panel(const hudpanel &hp, const StaticKind &kind) {
    const LWPanelFuncs *f = hp.funcs;
    LWPanelID panel = f->create(kind.title, nullptr);
    if (!panel) return;

    // The results are gathered with &=, so adding goes on after a refusal and the outcome is
    // judged once at the end.
    bool complete = add_plain(f, panel, "MiniRGBControl", LWCTL_MINIRGB, kind.colour_label) != nullptr;
    for (int k = 0; k < 4; ++k) {
        complete &= add_plain(f, panel, "BoolButtonControl", LWCTL_BOOL, kind.toggle_labels[k]) != nullptr;
        for (int i = 0; i < kind.fields; ++i)
            complete &= add_plain(f, panel, "NumControl", LWCTL_NUM, kind.field_labels[i]) != nullptr;
    }
    // One absent control would shift every later one against its binding, so an incomplete panel
    // is never opened.
    if (!complete) {
        f->destroy(panel);
        return;
    }

    Binding b[max_controls];
    const int count = bindings_of(kind, *hp.inst, b);

    // Colour first, where the services put it; its height is the line
    // height and its y the top of the rows.
    LWControl *c = f->nextControl(panel, nullptr);
    // Counts in step with the walk: for lines, 0 is the colour, 1 the first toggle, 2 to 5 its
    // fields and 6 the second toggle.
    int n = 0;
    load_value(c, b[n++]);
    const int line = get_int(c, CTL_H);
    const int top = get_int(c, CTL_Y);
    const int height = saturate_trunc(line * 7.5);

    // Each row on its own line: the toggle keeps its x, the number fields
    // follow it side by side.
    for (int k = 0; k < 4; ++k) {
        const int y = top + (k + 1) * line;
        c = f->nextControl(panel, c);
        load_value(c, b[n++]);
        int x = get_int(c, CTL_X);
        const int w = get_int(c, CTL_W);
        move_to(c, x, y);
        x += w;
        for (int i = 0; i < kind.fields; ++i) {
            c = f->nextControl(panel, c);
            load_value(c, b[n++]);
            move_to(c, x, y);
            // Each field starts where the previous one ends: a toggle at 5 that is 60 wide puts
            // the first field at 65, and a field 50 wide puts the next at 115.
            x += get_int(c, CTL_W);
        }
    }
    set_panel_height(f, panel, height);

    // The blocking open returns once the user has closed the panel; the bindings point into the
    // record itself, so storing changes it at once.
    if (f->open(panel, PANF_BLOCKING | PANF_CANCEL)) store_all(f, panel, b, count);
    f->destroy(panel);
}

}  // namespace

void LBC(LWControl *control, void *context) {
    const auto *hp = static_cast<const hudpanel *>(context);
    const int chosen = get_int(control, CTL_VALUE);
    for (int v = 0; v < 5; ++v)
        if (chosen == v) run_panel(*hp, kinds[v]);
    hp->funcs->draw(hp->panel, DR_REFRESH);
}

}  // namespace ovra
