// Panels and controls made, found, laid out and destroyed; panel attributes,
// and the panel as drivers see it.
#include "standin/host/panels.h"

#include <algorithm>
#include <string>

#include "standin/host/panel_controls.h"
#include "standin/host/panel_objects.h"

namespace standin {

namespace {

// Longest entry list or item list read from a description; anything longer
// means the list lacks its terminating null.
constexpr int kMaxEntries = 1000;
constexpr int kMaxItems = 100000;

}  // namespace

// Occurrences count from 1, so the second control labelled "Size" is found with 2. The pointer
// leads into this PanelInfo's own list and is good only as long as that list is unchanged.
const ControlInfo *PanelInfo::find(const std::string &label, int occurrence) const {
    for (const auto &c : controls)
        if (c.label == label && c.occurrence == occurrence) return &c;
    return nullptr;
}

// Faults are collected and the call carries on or returns a neutral result; nothing is thrown into
// the module.
void PanelServices::fault(std::string text) { faults_.push_back(std::move(text)); }

PanelServices::Panel *PanelServices::find_panel(LWPanelID id, const char *operation) {
    // The handle is only compared with the addresses of live panels and not followed, so a handle
    // to a destroyed panel can be reported without touching freed memory.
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

// The handle is the Panel's own address. Panels are held by unique_ptr, so it stays the same when
// panels_ grows.
LWPanelID PanelServices::create(const char *title) {
    auto p = std::make_unique<Panel>();
    p->title = title ? title : "";
    note("create " + in_quotes(p->title));
    panels_.push_back(std::move(p));
    ++created_;
    return panels_.back().get();
}

void PanelServices::destroy(LWPanelID id) {
    Panel *p = find_panel(id, "destroy");
    if (!p) return;
    // play holds a reference to an open panel and stack_ a pointer to it, so it must outlive its
    // open.
    if (p->open) {
        fault("destroy: panel " + in_quotes(p->title) + " is open");
        return;
    }
    note("destroy " + in_quotes(p->title));
    // Erasing the panel frees its controls too, which ends the use of their LWControl pointers.
    panels_.erase(std::find_if(panels_.begin(), panels_.end(),
                               [p](const std::unique_ptr<Panel> &q) { return q.get() == p; }));
}

// Makes a control in three steps: the name and description code are checked, the width of the part
// beside the label is worked out from the kind, and the control is placed under the last one. Only
// an unknown panel, an unknown type or a wrong code returns null; later faults are recorded and
// the control is still made.
LWControl *PanelServices::add_control(LWPanelID id, const char *type, LWControlDesc *desc,
                                      const char *label) {
    Panel *p = find_panel(id, "add control");
    if (!p) return nullptr;
    const std::string type_text = type ? type : "(null)";
    const ControlType *t = type ? control_type_by_name(type) : nullptr;
    if (!t) {
        fault("add control: unknown control type " + in_quotes(type_text));
        return nullptr;
    }
    // The code must be checked before the kind-specific parts of the description are read below,
    // since it says which of them the module filled in.
    if (!desc || desc->type != t->code) {
        fault("add control " + type_text + ": description code " +
              (desc ? std::to_string(desc->type) : std::string("(none)")) + ", expected " +
              std::to_string(t->code));
        return nullptr;
    }

    auto c = std::make_unique<Control>();
    connect_control_calls(c->lw);
    c->lw.priv = c.get();
    c->panel = p;
    c->kind = t->kind;
    c->label = label ? label : "";
    c->value = initial_value(t->kind);

    // The width beside the label, in the same units as text_width.
    int field = 0;
    switch (t->kind) {
    case ControlKind::Num: field = 8 * kCharWidth; break;
    case ControlKind::Float: field = 10 * kCharWidth; break;
    case ControlKind::MiniRGB: field = 12 * kCharWidth; break;
    case ControlKind::ItemList: field = 24 * kCharWidth; break;
    case ControlKind::FileButton: {
        const int chars = desc->fileButton.widthChars;
        if (chars < 0 || chars > 1000) fault("add control FileButtonControl: width " + std::to_string(chars));
        // A width of 20 gives 23 character widths; -5 is recorded as a fault and gives 3.
        field = (std::clamp(chars, 0, 1000) + 3) * kCharWidth;
        break;
    }
    // The label counts as part of the field here, which is why label_width is 0 below: "Show"
    // takes 4 + 2 character widths in all.
    case ControlKind::Bool: field = text_width(c->label) + 2 * kCharWidth; break;
    case ControlKind::Choice:
    case ControlKind::Popup: {
        const char **items = t->kind == ControlKind::Choice ? desc->choice.items : desc->popup.items;
        if (!items) {
            fault("add control " + type_text + " " + in_quotes(c->label) + ": no entry list");
        } else {
            int n = 0;
            // The entries are copied, so the control does not depend on the module's list after
            // this call.
            for (; items[n] && n < kMaxEntries; ++n) c->entries.emplace_back(items[n]);
            if (n == kMaxEntries) fault("add control " + type_text + ": entry list without its null end");
        }
        if (t->kind == ControlKind::Choice) {
            if (desc->choice.vertical != 0)
                fault("add control ChoiceControl " + in_quotes(c->label) + ": only side-by-side choices are drawn");
            // Each choice takes its text and one more character: "On" and "Off" give 3 + 4 = 7
            // widths. The popup below needs only its longest entry and three more, so the same two
            // give 6.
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
        // Items come from the host's item service, reached through the lookup function in the
        // description. If the lookup returns null, the list stays empty.
        const auto *info = d.global ? static_cast<const ItemInfo *>(d.global(LW_ITEMINFO_SERVICE, 0)) : nullptr;
        if (!d.global) fault("add control LWListControl " + in_quotes(c->label) + ": no global lookup");
        if (info) {
            int n = 0;
            // Ends at the first null item, and the count bounds the walk if next never returns
            // one.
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
    // Placed from the last control's present position and height, so a module that moves that
    // control before adding another moves the new one as well.
    c->y = p->controls.empty() ? kMargin : p->controls.back()->y + p->controls.back()->h + kGap;

    note("add " + in_quotes(p->title) + " " + type_text + " " + in_quotes(c->label));
    p->controls.push_back(std::move(c));
    return &p->controls.back()->lw;
}

LWControl *PanelServices::next_control(LWPanelID id, LWControl *control) {
    Panel *p = find_panel(id, "next control");
    if (!p) return nullptr;
    // A null control starts the walk at the first one. Passing each result back visits them in the
    // order added, and null after the last ends the walk without a fault.
    if (!control) return p->controls.empty() ? nullptr : &p->controls.front()->lw;
    for (std::size_t i = 0; i < p->controls.size(); ++i)
        if (&p->controls[i]->lw == control)
            return i + 1 < p->controls.size() ? &p->controls[i + 1]->lw : nullptr;
    fault("next control: the control is not on panel " + in_quotes(p->title));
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
    // For the height attribute, value points to an int.
    const int h = *static_cast<const int *>(value);
    if (h < 0) fault("set panel height " + std::to_string(h));
    // Negative heights become 0, because -1 in this field means that the height fits the controls;
    // -5 is recorded as a fault and stored as 0. Once set, the height no longer follows the
    // controls.
    p->height = std::max(h, 0);
}

void PanelServices::panel_draw(LWPanelID id, int mode) {
    Panel *p = find_panel(id, "draw");
    if (!p) return;
    if (mode != DR_REFRESH) fault("draw " + in_quotes(p->title) + ": mode " + std::to_string(mode));
    note("redraw " + in_quotes(p->title));
    // Redraws are counted on the record of the current open; those of a closed panel appear only
    // in the trace.
    if (p->open && p->record >= 0) ++log_[p->record].redraws;
}

void PanelServices::panel_close(LWPanelID id) {
    Panel *p = find_panel(id, "close");
    if (!p) return;
    // Only asks for the close: play sees the flag before its next driver request and does the
    // closing itself. On a panel that is not open this does nothing.
    if (p->open) p->close_requested = true;
}

// Builds a snapshot that owns copies of everything, so drivers and the log can keep it while the
// panel changes.
PanelInfo PanelServices::info(const Panel &p) const {
    PanelInfo out;
    out.title = p.title;
    int right = 0, bottom = 0;
    for (const auto &c : p.controls) {
        ControlInfo ci;
        ci.kind = c->kind;
        ci.label = c->label;
        ci.occurrence = 1;
        // Counts the earlier controls with this label, so "Size", "Size", "Color" get 1, 2 and 1.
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
    // Without a set height, the panel ends one margin below its lowest control; an empty panel is
    // one margin high.
    out.height = p.height >= 0 ? p.height : bottom + kMargin;
    // Depth is 1 for the outermost open panel and 2 for one opened from its handler. A panel that
    // is not on the stack keeps the default depth.
    for (std::size_t i = 0; i < stack_.size(); ++i)
        if (stack_[i] == &p) out.depth = static_cast<int>(i) + 1;
    return out;
}

}  // namespace standin
