// The C entry points of the panel records, each reaching the one active
// PanelServices object; its lifetime as the active one.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "standin/host/panel_objects.h"
#include "standin/host/panels.h"

namespace standin {

namespace {

PanelServices *active = nullptr;

}  // namespace

// The C entry points of the records: each finds the active services.
struct Ops {
    static PanelServices &s() {
        if (!active) {
            // A module kept the record past the services' life: a host bug,
            // and no way to answer it.
            std::fputs("hud: panel services called with none active\n", stderr);
            std::abort();
        }
        return *active;
    }
    static LWPanelID create(const char *title, void *) { return s().create(title); }
    static void destroy(LWPanelID panel) { s().destroy(panel); }
    static int open(LWPanelID panel, int flags) {
        auto *p = s().find_panel(panel, "open");
        return p ? s().play(*p, flags) : 0;
    }
    static int handle(LWPanelID panel, int) {
        s().find_panel(panel, "handle");
        s().fault("handle: only modal opens are supported");
        return 0;
    }
    static void draw(LWPanelID panel, int mode) { s().panel_draw(panel, mode); }
    static void close(LWPanelID panel) { s().panel_close(panel); }
    static void get(LWPanelID panel, int attribute, void *value) { s().panel_get(panel, attribute, value); }
    static void set(LWPanelID panel, int attribute, void *value) { s().panel_set(panel, attribute, value); }
    static LWControl *add(LWPanelID panel, const char *type, LWControlDesc *desc, const char *label) {
        return s().add_control(panel, type, desc, label);
    }
    static LWControl *next(LWPanelID panel, LWControl *control) { return s().next_control(panel, control); }

    static void control_draw(LWControl *, int) {}
    static void control_get(LWControl *c, int attribute, LWValue *value) {
        s().control_get(c, attribute, value);
    }
    static void control_set(LWControl *c, int attribute, LWValue *value) {
        s().control_set(c, attribute, value);
    }

    static const LWPanelFuncs funcs;
};

const LWPanelFuncs Ops::funcs = {
    Ops::create, Ops::destroy, Ops::open, Ops::handle, Ops::draw,
    Ops::close,  Ops::get,     Ops::set,  Ops::add,    Ops::next,
};

void connect_control_calls(LWControl &lw) {
    lw.draw = Ops::control_draw;
    lw.get = Ops::control_get;
    lw.set = Ops::control_set;
}

PanelServices::PanelServices() {
    if (active) throw std::logic_error("a PanelServices object is already active");
    active = this;
}

PanelServices::~PanelServices() {
    if (active == this) active = nullptr;
}

PanelServices *PanelServices::current() { return active; }

const LWPanelFuncs *PanelServices::funcs() const { return &Ops::funcs; }

}  // namespace standin
