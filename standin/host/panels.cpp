#include "standin/host/panels.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "standin/host/bounded_history.h"

namespace standin {

namespace {

PanelServices *active = nullptr;

// Longest entry list or item list read from a description; anything longer
// means the list lacks its terminating null.
constexpr int kMaxEntries = 1000;
constexpr int kMaxItems = 100000;

struct TypeInfo {
    const char *name;
    ControlKind kind;
    int code;
};

const TypeInfo kTypes[] = {
    {"FileButtonControl", ControlKind::FileButton, LWCTL_FILEBUTTON},
    {"NumControl", ControlKind::Num, LWCTL_NUM},
    {"FloatControl", ControlKind::Float, LWCTL_FLOAT},
    {"MiniRGBControl", ControlKind::MiniRGB, LWCTL_MINIRGB},
    {"BoolButtonControl", ControlKind::Bool, LWCTL_BOOL},
    {"ChoiceControl", ControlKind::Choice, LWCTL_CHOICE},
    {"PopupControl", ControlKind::Popup, LWCTL_CHOICE},
    {"LWListControl", ControlKind::ItemList, LWCTL_LWLIST},
};

const TypeInfo *type_by_name(const char *name) {
    for (const auto &t : kTypes)
        if (std::strcmp(t.name, name) == 0) return &t;
    return nullptr;
}

std::string q(const std::string &s) { return "\"" + s + "\""; }

int text_width(const std::string &s) { return kCharWidth * static_cast<int>(s.size()); }

ControlValue initial_value(ControlKind kind) {
    switch (kind) {
    case ControlKind::MiniRGB: return Rgb{0, 0, 0};
    case ControlKind::Float: return 0.0;
    case ControlKind::FileButton: return std::string();
    default: return 0;
    }
}

// The tag a value record must carry for a control's value.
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

}  // namespace

const char *type_name(ControlKind kind) {
    for (const auto &t : kTypes)
        if (t.kind == kind) return t.name;
    return "?";
}

std::string value_text(const ControlValue &value) {
    struct Visitor {
        std::string operator()(int v) const { return std::to_string(v); }
        std::string operator()(const Rgb &v) const {
            return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
        }
        std::string operator()(double v) const {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            return std::string(buf, r.ptr);
        }
        std::string operator()(const std::string &v) const { return q(v); }
    };
    return std::visit(Visitor{}, value);
}

const ControlInfo *PanelInfo::find(const std::string &label, int occurrence) const {
    for (const auto &c : controls)
        if (c.label == label && c.occurrence == occurrence) return &c;
    return nullptr;
}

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

PanelServices::PanelServices() {
    if (active) throw std::logic_error("a PanelServices object is already active");
    active = this;
}

PanelServices::~PanelServices() {
    if (active == this) active = nullptr;
}

PanelServices *PanelServices::current() { return active; }

const LWPanelFuncs *PanelServices::funcs() const { return &Ops::funcs; }

void PanelServices::fault(std::string text) { faults_.push_back(std::move(text)); }

PanelServices::Panel *PanelServices::find_panel(LWPanelID id, const char *operation) {
    for (auto &p : panels_)
        if (p.get() == id) return p.get();
    fault(std::string(operation) + ": unknown panel handle");
    return nullptr;
}

PanelServices::Control *PanelServices::find_control(LWControl *control, const char *operation) {
    for (auto &p : panels_)
        for (auto &c : p->controls)
            if (&c->lw == control) return c.get();
    fault(std::string(operation) + ": unknown control");
    return nullptr;
}

LWPanelID PanelServices::create(const char *title) {
    auto p = std::make_unique<Panel>();
    p->title = title ? title : "";
    note("create " + q(p->title));
    panels_.push_back(std::move(p));
    ++created_;
    return panels_.back().get();
}

void PanelServices::destroy(LWPanelID id) {
    Panel *p = find_panel(id, "destroy");
    if (!p) return;
    if (p->open) {
        fault("destroy: panel " + q(p->title) + " is open");
        return;
    }
    note("destroy " + q(p->title));
    panels_.erase(std::find_if(panels_.begin(), panels_.end(),
                               [p](const std::unique_ptr<Panel> &q) { return q.get() == p; }));
}

LWControl *PanelServices::add_control(LWPanelID id, const char *type, LWControlDesc *desc,
                                      const char *label) {
    Panel *p = find_panel(id, "add control");
    if (!p) return nullptr;
    const std::string type_text = type ? type : "(null)";
    const TypeInfo *t = type ? type_by_name(type) : nullptr;
    if (!t) {
        fault("add control: unknown control type " + q(type_text));
        return nullptr;
    }
    if (!desc || desc->type != t->code) {
        fault("add control " + type_text + ": description code " +
              (desc ? std::to_string(desc->type) : std::string("(none)")) + ", expected " +
              std::to_string(t->code));
        return nullptr;
    }

    auto c = std::make_unique<Control>();
    c->lw.draw = Ops::control_draw;
    c->lw.get = Ops::control_get;
    c->lw.set = Ops::control_set;
    c->lw.priv = c.get();
    c->panel = p;
    c->kind = t->kind;
    c->label = label ? label : "";
    c->value = initial_value(t->kind);

    int field = 0;
    switch (t->kind) {
    case ControlKind::Num: field = 8 * kCharWidth; break;
    case ControlKind::Float: field = 10 * kCharWidth; break;
    case ControlKind::MiniRGB: field = 12 * kCharWidth; break;
    case ControlKind::ItemList: field = 24 * kCharWidth; break;
    case ControlKind::FileButton: {
        const int chars = desc->fileButton.widthChars;
        if (chars < 0 || chars > 1000) fault("add control FileButtonControl: width " + std::to_string(chars));
        field = (std::clamp(chars, 0, 1000) + 3) * kCharWidth;
        break;
    }
    case ControlKind::Bool: field = text_width(c->label) + 2 * kCharWidth; break;
    case ControlKind::Choice:
    case ControlKind::Popup: {
        const char **items = t->kind == ControlKind::Choice ? desc->choice.items : desc->popup.items;
        if (!items) {
            fault("add control " + type_text + " " + q(c->label) + ": no entry list");
        } else {
            int n = 0;
            for (; items[n] && n < kMaxEntries; ++n) c->entries.emplace_back(items[n]);
            if (n == kMaxEntries) fault("add control " + type_text + ": entry list without its null end");
        }
        if (t->kind == ControlKind::Choice) {
            if (desc->choice.vertical != 0)
                fault("add control ChoiceControl " + q(c->label) + ": only side-by-side choices are drawn");
            for (const auto &e : c->entries) field += text_width(e) + kCharWidth;
        } else {
            int longest = 0;
            for (const auto &e : c->entries) longest = std::max(longest, text_width(e));
            field = longest + 3 * kCharWidth;
        }
        break;
    }
    }
    if (t->kind == ControlKind::ItemList) {
        const auto &d = desc->itemList;
        const auto *info = d.global ? static_cast<const ItemInfo *>(d.global(LW_ITEMINFO_SERVICE, 0)) : nullptr;
        if (!d.global) fault("add control LWListControl " + q(c->label) + ": no global lookup");
        if (info) {
            int n = 0;
            for (LWItemID item = info->first(d.itemType, 0); item && n < kMaxItems; item = info->next(item), ++n) {
                const char *name = info->name(item);
                c->items.push_back({item, name ? name : ""});
            }
        }
    }

    c->label_width = t->kind == ControlKind::Bool ? 0 : text_width(c->label);
    c->w = c->label_width + field;
    c->h = kLineHeight;
    c->x = kMargin;
    c->y = p->controls.empty() ? kMargin : p->controls.back()->y + p->controls.back()->h + kGap;

    note("add " + q(p->title) + " " + type_text + " " + q(c->label));
    p->controls.push_back(std::move(c));
    return &p->controls.back()->lw;
}

LWControl *PanelServices::next_control(LWPanelID id, LWControl *control) {
    Panel *p = find_panel(id, "next control");
    if (!p) return nullptr;
    if (!control) return p->controls.empty() ? nullptr : &p->controls.front()->lw;
    for (std::size_t i = 0; i < p->controls.size(); ++i)
        if (&p->controls[i]->lw == control)
            return i + 1 < p->controls.size() ? &p->controls[i + 1]->lw : nullptr;
    fault("next control: the control is not on panel " + q(p->title));
    return nullptr;
}

void PanelServices::panel_get(LWPanelID id, int attribute, void *value) {
    Panel *p = find_panel(id, "get panel attribute");
    if (!p) return;
    if (attribute != PAN_H || !value) {
        fault("get panel attribute " + std::to_string(attribute) + ": unsupported");
        return;
    }
    *static_cast<int *>(value) = info(*p).height;
}

void PanelServices::panel_set(LWPanelID id, int attribute, void *value) {
    Panel *p = find_panel(id, "set panel attribute");
    if (!p) return;
    if (attribute != PAN_H || !value) {
        fault("set panel attribute " + std::to_string(attribute) + ": unsupported");
        return;
    }
    const int h = *static_cast<const int *>(value);
    if (h < 0) fault("set panel height " + std::to_string(h));
    p->height = std::max(h, 0);
}

void PanelServices::panel_draw(LWPanelID id, int mode) {
    Panel *p = find_panel(id, "draw");
    if (!p) return;
    if (mode != DR_REFRESH) fault("draw " + q(p->title) + ": mode " + std::to_string(mode));
    note("redraw " + q(p->title));
    if (p->open && p->record >= 0) ++log_[p->record].redraws;
}

void PanelServices::panel_close(LWPanelID id) {
    Panel *p = find_panel(id, "close");
    if (!p) return;
    if (p->open) p->close_requested = true;
}

void PanelServices::control_get(LWControl *control, int attribute, LWValue *value) {
    Control *c = find_control(control, "get");
    if (!c || !value) return;
    const std::string where = "get " + std::string(attribute_name(attribute)) + " of " + q(c->label);
    if (attribute == CTL_VALUE) {
        if (value->type != value_tag(c->kind)) {
            fault(where + ": value record tag " + std::to_string(value->type) + " for a " + type_name(c->kind));
            return;
        }
        switch (value_tag(c->kind)) {
        case LWT_INTEGER: value->intv.value = std::get<int>(c->value); break;
        case LWT_VINT: {
            const Rgb &rgb = std::get<Rgb>(c->value);
            for (int i = 0; i < 3; ++i) value->ivec.value[i] = rgb[i];
            break;
        }
        case LWT_FLOAT: value->flt.value = std::get<double>(c->value); break;
        case LWT_STRING: {
            const std::string &name = std::get<std::string>(c->value);
            if (!value->str.buf || value->str.bufLen <= 0) {
                fault(where + ": no text buffer");
                return;
            }
            const std::size_t n = std::min(name.size(), static_cast<std::size_t>(value->str.bufLen - 1));
            if (n < name.size()) fault(where + ": name of " + std::to_string(name.size()) + " bytes cut to the buffer");
            std::memcpy(value->str.buf, name.data(), n);
            value->str.buf[n] = '\0';
            break;
        }
        }
        return;
    }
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
    case CTL_EVENT: value->intv.value = reinterpret_cast<intptr_t>(c->event); break;
    case CTL_USERDATA: value->intv.value = reinterpret_cast<intptr_t>(c->user_data); break;
    default: fault("get attribute " + std::to_string(attribute) + " of " + q(c->label) + ": unsupported");
    }
}

void PanelServices::control_set(LWControl *control, int attribute, LWValue *value) {
    Control *c = find_control(control, "set");
    if (!c || !value) return;
    const std::string where = "set " + std::string(attribute_name(attribute)) + " of " + q(c->label);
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
            if (!value->str.buf || value->str.bufLen < 0) {
                c->value = std::string();
                break;
            }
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
    switch (attribute) {
    case CTL_X: c->x = static_cast<int>(v); break;
    case CTL_Y: c->y = static_cast<int>(v); break;
    case CTL_W: c->w = static_cast<int>(v); break;
    case CTL_H: c->h = static_cast<int>(v); break;
    case CTL_EVENT: c->event = reinterpret_cast<LWCtlEventFunc *>(v); break;
    case CTL_USERDATA: c->user_data = reinterpret_cast<void *>(v); break;
    default: fault(where + ": unsupported");
    }
}

PanelInfo PanelServices::info(const Panel &p) const {
    PanelInfo out;
    out.title = p.title;
    int right = 0, bottom = 0;
    for (const auto &c : p.controls) {
        ControlInfo ci;
        ci.kind = c->kind;
        ci.label = c->label;
        ci.occurrence = 1;
        for (const auto &prior : out.controls)
            if (prior.label == c->label) ++ci.occurrence;
        ci.x = c->x;
        ci.y = c->y;
        ci.w = c->w;
        ci.h = c->h;
        ci.label_width = c->label_width;
        ci.value = c->value;
        ci.entries = c->entries;
        ci.items = c->items;
        ci.has_event = c->event != nullptr;
        right = std::max(right, c->x + c->w);
        bottom = std::max(bottom, c->y + c->h);
        out.controls.push_back(std::move(ci));
    }
    out.width = right + kMargin;
    out.height = p.height >= 0 ? p.height : bottom + kMargin;
    for (std::size_t i = 0; i < stack_.size(); ++i)
        if (stack_[i] == &p) out.depth = static_cast<int>(i) + 1;
    return out;
}

bool PanelServices::apply(Panel &p, const UserAction &a) {
    if (a.control < 0 || a.control >= static_cast<int>(p.controls.size())) {
        aborted_ = true;
        abort_reason_ = "the driver named control " + std::to_string(a.control) + " of panel " +
                        q(p.title) + ", which has " + std::to_string(p.controls.size());
        return false;
    }
    Control &c = *p.controls[a.control];
    const bool is_file = c.kind == ControlKind::FileButton;
    if ((a.kind == UserAction::PressFile) != is_file ||
        a.value.index() != initial_value(c.kind).index()) {
        aborted_ = true;
        abort_reason_ = "the driver's action does not fit the " + std::string(type_name(c.kind)) + " " +
                        q(c.label) + " of panel " + q(p.title);
        return false;
    }
    c.value = a.value;
    note(std::string(is_file ? "file " : "user sets ") + q(c.label) + " " + value_text(c.value));
    if (c.event) {
        note("event " + q(c.label));
        c.event(&c.lw, c.user_data);
    }
    return true;
}

int PanelServices::play(Panel &p, int flags) {
    if (p.open) {
        fault("open: panel " + q(p.title) + " is already open");
        return 0;
    }
    if ((flags & PANF_BLOCKING) == 0) {
        fault("open " + q(p.title) + ": flags " + std::to_string(flags) + ", only modal opens are supported");
        return 0;
    }
    drop_old_history();
    stack_.push_back(&p);
    p.open = true;
    p.close_requested = false;
    p.record = static_cast<int>(log_.size());
    log_.push_back({info(p), {}, false, 0});
    ++opens_;
    note("open " + q(p.title));

    int result = 0;
    if (!driver_) fault("open " + q(p.title) + ": no driver plays the user's part; cancelled");
    if (driver_ && !aborted_) {
        driver_->on_top(info(p));
        for (;;) {
            if (aborted_ || p.close_requested) break;
            const long opened_before = opens_;
            const UserAction a = driver_->next_action(info(p));
            if (a.kind == UserAction::Ok) {
                result = 1;
                break;
            }
            if (a.kind == UserAction::Cancel) break;
            if (a.kind == UserAction::Abort) {
                aborted_ = true;
                abort_reason_ = a.reason;
                break;
            }
            if (!apply(p, a)) break;
            if (opens_ != opened_before && !aborted_) driver_->on_top(info(p));
        }
    }

    stack_.pop_back();
    p.open = false;
    log_[p.record].closed = info(p);
    log_[p.record].ok = result != 0;
    note(std::string(result ? "ok " : "cancel ") + q(p.title));
    return result;
}

void PanelServices::note(std::string text) {
    trace_.push_back(std::move(text));
    drop_oldest(trace_, trace_limit_);
}

void PanelServices::drop_old_history() {
    if (record_limit_ == 0 || log_.size() < 2 * record_limit_) return;
    const std::size_t recent = log_.size() - record_limit_;
    std::vector<int> moved_to(log_.size(), -1);
    for (const Panel *open : stack_) moved_to[static_cast<std::size_t>(open->record)] = 0;
    std::vector<PanelRecord> kept;
    for (std::size_t i = 0; i < log_.size(); ++i) {
        if (i < recent && moved_to[i] < 0) continue;
        moved_to[i] = static_cast<int>(kept.size());
        kept.push_back(std::move(log_[i]));
    }
    for (Panel *open : stack_) open->record = moved_to[static_cast<std::size_t>(open->record)];
    log_ = std::move(kept);
}

}  // namespace standin
