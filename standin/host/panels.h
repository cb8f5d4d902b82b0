// The host's panel services ("LWPanelServices"): panels and controls with
// positions, sizes and values, modal opens that hand the user's part to a
// driver, and a log of every panel opened.
//
// Text metrics. Sizes are fixed so that every layout can be predicted:
//   - a character is kCharWidth (8) pixels wide, a line kLineHeight (20)
//     pixels high; every control is one line high;
//   - a control's label is drawn left of its field and is 8 pixels per byte
//     of the label wide (its label width); a "BoolButtonControl" carries its
//     label on the button and has label width 0;
//   - field widths: "NumControl" 8 characters, "FloatControl" 10,
//     "MiniRGBControl" three fields of 4 characters (12), "LWListControl"
//     24, "FileButtonControl" its description's width in characters plus a
//     3-character browse button, "BoolButtonControl" its label plus 2
//     characters, "ChoiceControl" every entry's text plus 1 character,
//     side by side, "PopupControl" its longest entry plus 3 characters;
//   - a control's width is its label width plus its field width.
// Placement. The first control of a panel is put at (kMargin, kMargin); each
// further one at x kMargin, kGap pixels below the control added before it
// (its y plus its height plus kGap). A control stays where it was put until
// the module moves it. A panel is as wide as its rightmost control plus
// kMargin and, unless its height is set, as high as its lowest control plus
// kMargin.
//
// Values, by control type: "NumControl", "BoolButtonControl",
// "ChoiceControl", "PopupControl" an integer (a choice: the 0-based entry);
// "LWListControl" an item identifier, as an integer (0: none);
// "MiniRGBControl" three integers; "FloatControl" a double;
// "FileButtonControl" a file name. A value record whose tag does not fit the
// control is refused and noted as a fault, as is any other misuse of the
// services (an unknown type name or attribute, a description whose code does
// not fit the type name, an unknown panel or control).
//
// Events. Every user change of a value (a choice picked, even the entry
// already chosen; a number typed; a file name chosen, or the requester
// cancelled, which leaves the name empty) sets the value and then calls the
// control's event callback, when it has one, with its callback data.
//
// Opening a panel modally hands control to the driver until it answers OK
// or Cancel; callbacks may open further panels, which nest. When the driver
// gives up (an action it cannot play), every open panel closes as cancelled.
//
// The panel functions have no context argument, so they reach the services
// through one process-wide pointer: at most one PanelServices object lives
// per process at a time (constructing a second throws). Everything runs on
// the host's one calling thread.
#ifndef STANDIN_PANELS_H
#define STANDIN_PANELS_H

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/lwhost.h"
#include "host/lwpanel.h"

namespace standin {

inline constexpr int kCharWidth = 8;
inline constexpr int kLineHeight = 20;
inline constexpr int kMargin = 8;
inline constexpr int kGap = 4;

enum class ControlKind { FileButton, Num, Float, MiniRGB, Bool, Choice, Popup, ItemList };

// The type name the module passes for a kind ("NumControl", ...).
const char *type_name(ControlKind kind);

using Rgb = std::array<int, 3>;
// int: Num, Bool, Choice, Popup, ItemList; Rgb: MiniRGB; double: Float;
// std::string: FileButton.
using ControlValue = std::variant<int, Rgb, double, std::string>;

// The value as text: "12", "255 0 0", "2.5", a file name in double quotes.
std::string value_text(const ControlValue &value);

struct ItemEntry {
    LWItemID id;
    std::string name;
};

// A control as drivers and the log see it.
struct ControlInfo {
    ControlKind kind;
    std::string label;
    int occurrence = 1;             // among the panel's controls of the same label, from 1
    int x = 0, y = 0, w = 0, h = 0;
    int label_width = 0;
    ControlValue value;
    std::vector<std::string> entries;   // Choice, Popup
    std::vector<ItemEntry> items;       // ItemList: the scene's items of the description's type
    bool has_event = false;
};

struct PanelInfo {
    std::string title;
    int width = 0;
    int height = 0;
    int depth = 0;                  // 1 for a panel opened with none open, 2 nested in it, ...
    std::vector<ControlInfo> controls;

    // The control with this label and occurrence, or null.
    const ControlInfo *find(const std::string &label, int occurrence = 1) const;
};

// One modal open of a panel: as it was when opened and when closed.
struct PanelRecord {
    PanelInfo opened;
    PanelInfo closed;
    bool ok = false;
    int redraws = 0;                // redraw calls while it was open
};

// What the user does to the panel on top.
struct UserAction {
    enum Kind { SetValue, PressFile, Ok, Cancel, Abort };
    Kind kind = Cancel;
    int control = -1;               // SetValue, PressFile: index in PanelInfo::controls
    ControlValue value;             // SetValue: the new value; PressFile: the name, "" when cancelled
    std::string reason;             // Abort: why the driver gives up

    static UserAction set(int control, ControlValue value) { return {SetValue, control, std::move(value), {}}; }
    static UserAction file(int control, std::string name) { return {PressFile, control, std::move(name), {}}; }
    static UserAction ok() { return {Ok, -1, 0, {}}; }
    static UserAction cancel() { return {Cancel, -1, 0, {}}; }
    static UserAction abort(std::string why) { return {Abort, -1, 0, std::move(why)}; }
};

// Plays the user's part. The services ask it for one action at a time for
// the panel on top, and tell it when a panel comes on top (opened, or again
// after a nested panel closed).
class PanelDriver {
public:
    virtual ~PanelDriver() = default;
    virtual void on_top(const PanelInfo &panel) = 0;
    virtual UserAction next_action(const PanelInfo &panel) = 0;
};

class PanelServices {
public:
    PanelServices();    // becomes the process's active panel services; throws if one is active
    ~PanelServices();   // frees every panel the module left behind
    PanelServices(const PanelServices &) = delete;
    PanelServices &operator=(const PanelServices &) = delete;

    static PanelServices *current();

    // The record handed out as "LWPanelServices".
    const LWPanelFuncs *funcs() const;

    // The driver plays every modal open; without one an open is cancelled
    // at once (and noted as a fault).
    void set_driver(PanelDriver *driver) { driver_ = driver; }

    // Every modal open, in the order the panels were opened.
    const std::vector<PanelRecord> &log() const { return log_; }
    // What happened, one line each: create, add, open, user actions, events,
    // redraws, close, destroy.
    const std::vector<std::string> &trace() const { return trace_; }

    // Bounds the log and the trace for a session of any length (an edit in
    // the browser may open thousands of panels): past twice the bound, the
    // oldest records of closed panels and the oldest trace lines are dropped
    // down to the bound. The records of open panels always stay, so the
    // first panel opened stays first while it is open. 0 (the default):
    // everything is kept.
    void keep_recent(std::size_t records, std::size_t trace_lines) {
        record_limit_ = records;
        trace_limit_ = trace_lines;
    }
    // Misuse of the services by the module.
    const std::vector<std::string> &faults() const { return faults_; }

    int live_panels() const { return static_cast<int>(panels_.size()); }
    int panels_created() const { return created_; }
    int open_depth() const { return static_cast<int>(stack_.size()); }

    // Set when the driver gave up; every open panel was cancelled.
    bool aborted() const { return aborted_; }
    const std::string &abort_reason() const { return abort_reason_; }

    struct Panel;
    struct Control;

private:
    friend struct Ops;

    Panel *find_panel(LWPanelID id, const char *operation);
    Control *find_control(LWControl *control, const char *operation);
    void fault(std::string text);
    void note(std::string text);
    void drop_old_history();
    PanelInfo info(const Panel &panel) const;
    int play(Panel &panel, int flags);
    bool apply(Panel &panel, const UserAction &action);

    LWPanelID create(const char *title);
    void destroy(LWPanelID id);
    LWControl *add_control(LWPanelID id, const char *type, LWControlDesc *desc, const char *label);
    LWControl *next_control(LWPanelID id, LWControl *control);
    void panel_get(LWPanelID id, int attribute, void *value);
    void panel_set(LWPanelID id, int attribute, void *value);
    void panel_draw(LWPanelID id, int mode);
    void panel_close(LWPanelID id);
    void control_get(LWControl *control, int attribute, LWValue *value);
    void control_set(LWControl *control, int attribute, LWValue *value);

    PanelDriver *driver_ = nullptr;
    std::vector<std::unique_ptr<Panel>> panels_;
    std::vector<Panel *> stack_;
    std::vector<PanelRecord> log_;
    std::vector<std::string> trace_;
    std::vector<std::string> faults_;
    std::size_t record_limit_ = 0;
    std::size_t trace_limit_ = 0;
    long opens_ = 0;
    int created_ = 0;
    bool aborted_ = false;
    std::string abort_reason_;
};

}  // namespace standin

#endif
