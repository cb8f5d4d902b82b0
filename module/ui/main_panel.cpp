#include "ui/main_panel.h"

#include <new>

#include "persist/hud_file.h"
#include "shell/hudinst.h"
#include "shell/services.h"
#include "ui/animated_panels.h"
#include "ui/panel_values.h"
#include "ui/static_panels.h"

namespace ovra {

namespace {

const char *pixel_items[] = {" 1x1 ", " 3x3 ", " 5x5 ", " 7x7 ", " 9x9 ", nullptr};
const char *digit_items[] = {" 8x8 ", " 16x16", " 24x24 ", nullptr};
const char *static_items[] = {"  Lines  ", "  Boxes  ", " Circles ", " Crosses ", " TBox ", nullptr};
const char *animated_items[] = {" Blinkers ", " Meters ", " Radar ", " Co-ord ", nullptr};
const char *horizon_items[] = {" Line ", " Cross ", " Hairs ", " Diamond ", " HalfBox ", nullptr};
const char *base_items[] = {" Superlow ", " Low ", " Medium ", " High ", " Print ", nullptr};

constexpr int control_count = 12;
constexpr int aligned_count = 8;    // Pixel Expand to Horizon Width

// The record field each control shows, by position; null for the two menus
// and the two file buttons, which carry events instead.
int hudinst::*const shown_field[control_count] = {
    &hudinst::pixel,   &hudinst::digits,    nullptr,          nullptr,
    &hudinst::hz_item, &hudinst::hz_type,   &hudinst::hz_height, &hudinst::hz_width,
    nullptr,           nullptr,             &hudinst::toalpha, &hudinst::basesize,
};

LWCtlEventFunc *const event_of[control_count] = {
    nullptr, nullptr, LBC,        BLBC,       nullptr, nullptr,
    nullptr, nullptr, save_event, load_event, nullptr, nullptr,
};

LWControl *add_popup(const LWPanelFuncs *funcs, LWPanelID panel, const char **items,
                     const char *label) {
    desc = LWControlDesc{};
    desc.popup.type = LWCTL_CHOICE;
    desc.popup.items = items;
    return funcs->addControl(panel, "PopupControl", &desc, label);
}

LWControl *add_file_button(const LWPanelFuncs *funcs, LWPanelID panel, const char *label) {
    desc = LWControlDesc{};
    desc.fileButton.type = LWCTL_FILEBUTTON;
    desc.fileButton.widthChars = 30;
    return funcs->addControl(panel, "FileButtonControl", &desc, label);
}

// Adds the twelve controls; false when the services refused one.
bool add_controls(const LWPanelFuncs *f, LWPanelID p) {
    LWControl *c[control_count] = {
        add_choice(f, p, pixel_items, "Pixel Expand :"),
        add_choice(f, p, digit_items, "Digit Size :"),
        add_choice(f, p, static_items, "Static Items :"),
        add_choice(f, p, animated_items, "Animated Items :"),
        add_item_list(f, p, "Horizon Control :"),
        add_popup(f, p, horizon_items, "Horizon Type:"),
        add_plain(f, p, "NumControl", LWCTL_NUM, "Horizon Height :"),
        add_plain(f, p, "NumControl", LWCTL_NUM, "Horizon Width :"),
        add_file_button(f, p, "Save HUD"),
        add_file_button(f, p, "Load HUD"),
        add_plain(f, p, "BoolButtonControl", LWCTL_BOOL, "HUD to Alpha"),
        add_choice(f, p, base_items, "Base Size :"),
    };
    for (LWControl *one : c)
        if (!one) return false;
    return true;
}

// The panel's controls in creation order; false unless there are twelve.
bool main_controls(const hudpanel *hp, LWControl *(&c)[control_count]) {
    LWControl *walk = nullptr;
    for (auto &one : c) {
        walk = hp->funcs->nextControl(hp->panel, walk);
        if (!walk) return false;
        one = walk;
    }
    return true;
}

// Lines the labels of the first eight controls up in one column, so that
// their entry fields start at the same x.
void align_labels(const LWPanelFuncs *f, LWPanelID p) {
    int widest = 0;
    for (LWControl *c = f->nextControl(p, nullptr); c; c = f->nextControl(p, c)) {
        const int w = get_int(c, CTL_LABELWIDTH);
        if (w > widest) widest = w;
    }
    LWControl *c = nullptr;
    for (int i = 0; i < aligned_count; ++i) {
        c = f->nextControl(p, c);
        const int y = get_int(c, CTL_Y);
        const int w = get_int(c, CTL_LABELWIDTH);
        set_int(c, CTL_X, widest - w);
        set_int(c, CTL_Y, y);
    }
}

// Loads the shown values and attaches the four event callbacks, in one walk
// in creation order.
void load_controls(const LWPanelFuncs *f, LWPanelID p, const hudinst &inst, hudpanel *hp) {
    LWControl *c = nullptr;
    for (int i = 0; i < control_count; ++i) {
        c = f->nextControl(p, c);
        if (shown_field[i]) {
            set_int(c, CTL_VALUE, inst.*shown_field[i]);
        } else {
            set_int(c, CTL_EVENT, reinterpret_cast<intptr_t>(event_of[i]));
            set_int(c, CTL_USERDATA, reinterpret_cast<intptr_t>(hp));
        }
    }
}

// Reads the eight shown values back into a record, in creation order.
void read_shown(LWControl *const (&c)[control_count], hudinst &inst) {
    for (int i = 0; i < control_count; ++i)
        if (shown_field[i]) inst.*shown_field[i] = get_int(c[i], CTL_VALUE);
}

}  // namespace

void save_event(LWControl *control, void *context) {
    auto *hp = static_cast<hudpanel *>(context);
    // The file carries what the user sees: the eight values as they stand
    // in the panel, everything else from the record. The record itself
    // waits for the panel's OK or Cancel.
    hudinst shown = *hp->inst;
    LWControl *c[control_count];
    if (main_controls(hp, c)) read_shown(c, shown);
    hudpanel with_shown{hp->funcs, hp->panel, &shown};
    savehud(control, &with_shown);
}

void load_event(LWControl *control, void *context) {
    auto *hp = static_cast<hudpanel *>(context);
    if (loadhud(control, hp) != 1) return;
    // Show the loaded values, so that OK keeps them rather than writing the
    // ones from before the load back over them.
    LWControl *c[control_count];
    if (!main_controls(hp, c)) return;
    for (int i = 0; i < control_count; ++i)
        if (shown_field[i]) set_int(c[i], CTL_VALUE, hp->inst->*shown_field[i]);
    hp->funcs->draw(hp->panel, DR_REFRESH);
}

int theinterface(long, GlobalFunc *global, void *local, void *) {
    glob = global;
    message = static_cast<const MessageFuncs *>(global(LW_MESSAGE_SERVICE, 0));
    if (!message) return 2;
    const auto *funcs = static_cast<const LWPanelFuncs *>(global(LW_PANEL_SERVICE, 0));
    if (!funcs) {
        message->error("Unable to activate globalLWPanelServices", "   Please add plugin lwpanels.p");
        return 2;
    }
    auto *inst = static_cast<hudinst *>(local);

    auto *hp = new (std::nothrow) hudpanel{funcs, nullptr, inst};
    if (!hp) return 0;
    hp->panel = funcs->create("Ovra Head-Up-Display (v2.5)", nullptr);
    if (hp->panel) {
        if (add_controls(funcs, hp->panel)) {
            align_labels(funcs, hp->panel);
            load_controls(funcs, hp->panel, *inst, hp);
            if (funcs->open(hp->panel, PANF_BLOCKING | PANF_CANCEL)) {
                LWControl *c[control_count];
                if (main_controls(hp, c)) read_shown(c, *inst);
            }
        }
        funcs->destroy(hp->panel);
    }
    delete hp;
    return 0;
}

}  // namespace ovra
