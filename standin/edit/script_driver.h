// The script driver: plays a list of user actions, one a line, against the
// panel on top (docs/panels.md describes the format).
//
//   # a comment line; blank lines are skipped
//   set "Horizon Height :" 45          a number, a toggle, a colour, a double,
//   set "X :"#2 10                     a choice or pop-up entry, an item
//   set "RGB :" 255 0 0
//   set "HUD to Alpha" on
//   set "Horizon Control :" Jet        item by name, by identifier, or none
//   pick "Static Items :" "  Boxes  "  a choice entry by its text
//   file "Save HUD" out.hud            press a file button and choose a name
//   file "Load HUD" --cancel           ... or cancel its requester
//   ok
//   cancel
//
// A label is a double-quoted text (\" and \\ escape a quote and a backslash)
// or a bare word; `#N` right after it picks the N-th control of that label on
// the panel, counted from 1 in creation order. Every change raises the
// control's event, as a user's would.
//
// Syntax errors are found before anything is played. An action that does
// not fit the panel on top (no such control, a value that the control does
// not take) stops the play: the driver gives up and every open panel is
// cancelled; error() names the script, the line and the label. A script that
// ends while a panel is open cancels that panel and reports it.
#ifndef STANDIN_SCRIPT_DRIVER_H
#define STANDIN_SCRIPT_DRIVER_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/host/panels.h"

namespace standin {

// A script that cannot be read or parsed; the text names the file and line.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScriptAction {
    enum Verb { Set, Pick, File, Ok, Cancel };
    Verb verb = Ok;
    std::string label;
    int occurrence = 1;
    std::vector<std::string> args;
    int line = 0;
};

// The largest script read: a million actions, far more than any edit.
constexpr std::uintmax_t kMaxScriptBytes = std::uintmax_t{64} << 20;

class ScriptDriver : public PanelDriver {
public:
    // Parses the text of a script. `name` is how messages name it; relative
    // file names in `file` actions are taken relative to `base_dir` (empty:
    // the working directory). Throws ScriptError.
    ScriptDriver(const std::string &text, std::string name, std::filesystem::path base_dir = {});

    // Reads and parses a script file (a regular file of at most
    // kMaxScriptBytes; a named pipe or a device is refused unopened); its
    // file names are relative to its folder. Throws ScriptError.
    static ScriptDriver from_file(const std::filesystem::path &path);

    void on_top(const PanelInfo &panel) override;
    UserAction next_action(const PanelInfo &panel) override;

    // When the script ends while panels are open, close each with OK (the
    // panel on top first) instead of cancelling and reporting it: the state
    // "as if the user pressed OK on every open panel now".
    void finish_with_ok() { ok_at_end_ = true; }

    const std::vector<ScriptAction> &actions() const { return actions_; }
    std::size_t played() const { return next_; }
    std::size_t remaining() const { return actions_.size() - next_; }

    // The first action that could not be played, with file, line and label.
    const std::optional<std::string> &error() const { return error_; }
    // Notes of the play: panels cancelled because the script ended.
    const std::vector<std::string> &reports() const { return reports_; }

    // Longest file name a `file` action may choose: the module reads names
    // into 128 bytes and refuses one that fills them.
    static constexpr std::size_t kMaxFileName = 126;

private:
    UserAction fail(const ScriptAction &a, const std::string &why);
    std::string where(const ScriptAction &a) const;
    // The steps of one action on the control at `index` of the panel.
    UserAction press_file_button(const ScriptAction &a, int index, const ControlInfo &c);
    UserAction pick_entry(const ScriptAction &a, int index, const ControlInfo &c);
    UserAction set_value(const ScriptAction &a, int index, const ControlInfo &c);

    std::string name_;
    std::filesystem::path base_dir_;
    std::vector<ScriptAction> actions_;
    std::size_t next_ = 0;
    std::optional<std::string> error_;
    std::vector<std::string> reports_;
    bool ok_at_end_ = false;
};

// One line of the script format that plays `action` on `control` (ignored
// for OK and Cancel) exactly: the label quoted with its occurrence, a
// choice by its entry's text, an item by its identifier, a double with every
// digit it needs, an empty file name as --cancel.
std::string script_line(const ControlInfo &control, const UserAction &action);

}  // namespace standin

#endif
