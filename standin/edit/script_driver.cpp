/*
 * Parses a script of panel actions once, up front, and then plays it back one action each time a
 * panel asks what to do. The constructor splits every line into tokens and checks its form, so a
 * malformed script throws before any action is played. Whether a label or value fits is known only
 * when a panel is open: next_action finds the control on it, and a helper checks the value against
 * the control's kind. A mismatch there does not throw but is kept in error_ and aborts that panel
 * and later ones. script_line goes the other way, writing an action in the syntax the parser
 * reads.
 */
#include "standin/edit/script_driver.h"

#include "standin/frames/excerpt.h"
#include "standin/frames/input_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

// One word of a line, with quotes, escapes and a trailing #N already taken off its text.
struct Token {
    std::string text;
    // Keeps a quoted "ok" or "set" at the start of a line from being read as a verb.
    bool quoted = false;
    int occurrence = 0;     // 0: none given
    // Recorded instead of thrown here, so that the constructor can name the label in its message.
    bool occurrence_bad = false;
};

// A script's or a panel's text in a message: quoted, escaped, cut short.
std::string q(const std::string &s) { return quoted_excerpt(s); }

// Reads `#N` at s[i]; returns the number or 0 when there is none or it is bad.
int read_occurrence(const std::string &s, std::size_t &i, bool &bad) {
    // The caller stands on the '#'; i is left just past the digits, where the tokenizer goes on.
    ++i;  // '#'
    const std::size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    int n = 0;
    auto r = std::from_chars(s.data() + start, s.data() + i, n);
    // No digits, a number too large for int and #0 are all bad: occurrences count from 1, which
    // leaves 0 free to mean none given.
    if (start == i || r.ec != std::errc() || n < 1) {
        bad = true;
        return 0;
    }
    return n;
}

// Splits one line into tokens; throws ScriptError (with `where`) on a bad quote.
std::vector<Token> tokenize(const std::string &s, const std::string &where) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
        // A '#' where a token would begin starts a comment that runs to the end of the line.
        // Inside a word, or right after a closing quote, it does not.
        if (i >= s.size() || s[i] == '#') break;
        Token t;
        if (s[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                const char ch = s[i++];
                if (ch == '"') {
                    closed = true;
                    break;
                }
                // A backslash escapes only a quote or another backslash and otherwise stands for
                // itself, so "C:\new" keeps its text. A quoted text that ends in a backslash needs
                // it doubled, or the closing quote is taken as part of the text.
                if (ch == '\\' && i < s.size() && (s[i] == '"' || s[i] == '\\')) {
                    t.text += s[i++];
                    continue;
                }
                t.text += ch;
            }
            if (!closed) throw ScriptError(where + ": a quoted text is not closed: add the closing \"");
            if (i < s.size() && s[i] == '#') t.occurrence = read_occurrence(s, i, t.occurrence_bad);
            // Also catches what follows an occurrence, as in "X"#2abc.
            if (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r')
                throw ScriptError(where + ": text right after the quoted " + q(t.text) +
                                  ": separate it with a blank");
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') t.text += s[i++];
            // A bare label may carry its occurrence too: X#2.
            const auto hash = t.text.rfind('#');
            // Only digits after the last '#' count as an occurrence: X#2 becomes the label X with
            // occurrence 2, while a#b and C# stay whole. A label that itself ends in '#' and
            // digits has to be quoted.
            if (hash != std::string::npos && hash > 0 && hash + 1 < t.text.size() &&
                std::all_of(t.text.begin() + hash + 1, t.text.end(),
                            [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
                std::size_t j = hash;
                const std::string full = t.text;
                t.occurrence = read_occurrence(full, j, t.occurrence_bad);
                t.text.resize(hash);
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 are where
    // char is signed.
    for (char &ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string trim(const std::string &s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool parse_int(const std::string &s, long long &out) {
    const char *b = s.data(), *e = s.data() + s.size();
    // from_chars accepts a minus sign but no plus, so a plus is skipped by hand.
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    auto r = std::from_chars(b, e, out);
    // The whole text has to be the number: "12px" stops before the end and fails, as does a value
    // that overflows.
    return r.ec == std::errc() && r.ptr == e;
}

bool parse_int32(const std::string &s, int &out) {
    long long v = 0;
    // Going through long long lets 3000000000 parse first and then be refused by the range,
    // instead of being cut down to 32 bits.
    if (!parse_int(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool parse_double(const std::string &s, double &out) {
    const char *b = s.data(), *e = s.data() + s.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    auto r = std::from_chars(b, e, out);
    // from_chars also reads "inf" and "nan"; neither may reach a control.
    return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

std::string list_of(const std::vector<std::string> &texts) {
    std::string out;
    for (const auto &t : texts) out += (out.empty() ? "" : ", ") + q(t);
    return out;
}

}  // namespace

ScriptDriver::ScriptDriver(const std::string &text, std::string name, std::filesystem::path base_dir)
    : name_(std::move(name)), base_dir_(std::move(base_dir)) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before empty and comment lines are skipped, so that messages give the line as an
        // editor shows it.
        ++number;
        const std::string here = name_ + ":" + std::to_string(number);
        const auto tokens = tokenize(line, here);
        if (tokens.empty()) continue;
        ScriptAction a;
        a.line = number;
        const std::string verb = tokens[0].quoted ? std::string() : lower(tokens[0].text);
        if (verb == "ok" || verb == "cancel") {
            a.verb = verb == "ok" ? ScriptAction::Ok : ScriptAction::Cancel;
            if (tokens.size() != 1)
                throw ScriptError(here + ": " + verb + " takes nothing after it");
            actions_.push_back(a);
            continue;
        }
        if (verb == "set") a.verb = ScriptAction::Set;
        else if (verb == "pick") a.verb = ScriptAction::Pick;
        else if (verb == "file") a.verb = ScriptAction::File;
        else
            throw ScriptError(here + ": unknown action " + q(tokens[0].text) +
                              ": use set, pick, file, ok or cancel");
        if (tokens.size() < 2) throw ScriptError(here + ": " + verb + " needs a control's label");
        const Token &label = tokens[1];
        if (label.occurrence_bad)
            throw ScriptError(here + ": the occurrence after " + q(label.text) +
                              " must be #1, #2, ...");
        a.label = label.text;
        // No occurrence means the first control of that label: X and X#1 address the same one.
        a.occurrence = label.occurrence ? label.occurrence : 1;
        for (std::size_t i = 2; i < tokens.size(); ++i) {
            // A bare value such as take#2 was split by the tokenizer and would lose its ending;
            // written as "take#2" it stays whole.
            if (tokens[i].occurrence) throw ScriptError(here + ": only a label takes #N");
            a.args.push_back(tokens[i].text);
        }
        if (a.args.empty()) throw ScriptError(here + ": " + verb + " " + q(a.label) + " needs a value");
        // Only set may have several values, for a colour's three numbers. How many fit depends on
        // the control, so set_value checks that once the panel is known.
        if (a.verb != ScriptAction::Set && a.args.size() != 1)
            throw ScriptError(here + ": " + verb + " takes one value after the label (quote texts with blanks)");
        actions_.push_back(std::move(a));
    }
}

ScriptDriver ScriptDriver::from_file(const std::filesystem::path &path) {
    std::string text;
    try {
        text = read_regular_file(path.string(), "script", kMaxScriptBytes);
    } catch (const InputFileError &e) {
        throw ScriptError(e.what());
    }
    // Relative file names in the script are taken from the script's own folder, not from the
    // working directory.
    return ScriptDriver(text, path.string(), path.parent_path());
}

std::string ScriptDriver::where(const ScriptAction &a) const { return name_ + ":" + std::to_string(a.line); }

UserAction ScriptDriver::fail(const ScriptAction &a, const std::string &why) {
    // The error stays set, so next_action answers every later panel with the same abort and plays
    // no further action.
    error_ = where(a) + ": " + why;
    return UserAction::abort(*error_);
}

void ScriptDriver::on_top(const PanelInfo &) {}

namespace {

// How messages name the control an action addresses: its label, and #N
// when it is not the first of that label.
std::string label_text(const ScriptAction &a) {
    return q(a.label) + (a.occurrence > 1 ? "#" + std::to_string(a.occurrence) : std::string());
}

// The index of the control the action addresses, or -1 with `why` set.
int find_control(const PanelInfo &panel, const ScriptAction &a, std::string &why) {
    int index = -1;
    int same_label = 0;
    for (std::size_t i = 0; i < panel.controls.size(); ++i) {
        if (panel.controls[i].label != a.label) continue;
        // The loop goes on after a match so that same_label ends as the total for the message.
        // With labels X, Y, X, the action X#2 gives index 2; X#3 finds nothing and is told that
        // there are 2.
        if (++same_label == a.occurrence) index = static_cast<int>(i);
    }
    if (index >= 0) return index;
    if (same_label > 0) {
        why = "the panel " + q(panel.title) + " has " + std::to_string(same_label) + " control(s) labelled " +
              q(a.label) + ", not " + label_text(a);
        return -1;
    }
    std::vector<std::string> labels;
    for (const auto &c : panel.controls)
        if (std::find(labels.begin(), labels.end(), c.label) == labels.end()) labels.push_back(c.label);
    why = "no control labelled " + q(a.label) + " on the panel " + q(panel.title) + "; its labels are " +
          list_of(labels);
    return -1;
}

// The entry of a choice that `v` names: its exact text, else its text
// without surrounding blanks when only one entry matches so, else its
// number. False when none.
bool entry_of(const ControlInfo &c, const std::string &v, int &out) {
    // Exact text goes first, so an entry that looks like a number wins over the position: with
    // entries "10", "20", "1", the value 1 gives index 2, not 1.
    for (std::size_t i = 0; i < c.entries.size(); ++i)
        if (c.entries[i] == v) return out = static_cast<int>(i), true;
    int found = -1, matches = 0;
    for (std::size_t i = 0; i < c.entries.size(); ++i)
        if (trim(c.entries[i]) == trim(v)) found = static_cast<int>(i), ++matches;
    // Entries that differ only in surrounding blanks are ambiguous: for " Low" and "Low ", the
    // value Low matches twice and is not guessed at. Such an entry needs its exact text or its
    // number, counted from 0.
    if (matches == 1) return out = found, true;
    int n = 0;
    if (parse_int32(v, n) && n >= 0 && n < static_cast<int>(c.entries.size())) return out = n, true;
    return false;
}

std::string control_text(const ScriptAction &a, const ControlInfo &c) {
    return label_text(a) + " (" + type_name(c.kind) + ")";
}

}  // namespace

// Each call uses up one action, whichever panel asks, so the script has to follow the order in
// which the module opens its panels. An earlier error comes before everything else.
UserAction ScriptDriver::next_action(const PanelInfo &panel) {
    if (error_) return UserAction::abort(*error_);
    if (next_ >= actions_.size()) {
        // With ok_at_end_ set, every panel still open when the script runs out is closed with OK.
        // Otherwise each is cancelled and leaves a report, which is not an error.
        if (ok_at_end_) return UserAction::ok();
        reports_.push_back(name_ + ": the script ended while the panel " + q(panel.title) +
                           " was open; it was cancelled");
        return UserAction::cancel();
    }
    const ScriptAction &a = actions_[next_++];
    if (a.verb == ScriptAction::Ok) return UserAction::ok();
    if (a.verb == ScriptAction::Cancel) return UserAction::cancel();

    std::string why;
    const int index = find_control(panel, a, why);
    if (index < 0) return fail(a, why);
    const ControlInfo &c = panel.controls[index];
    if (a.verb == ScriptAction::File) return press_file_button(a, index, c);
    if (a.verb == ScriptAction::Pick) return pick_entry(a, index, c);
    return set_value(a, index, c);
}

UserAction ScriptDriver::press_file_button(const ScriptAction &a, int index, const ControlInfo &c) {
    const std::string &v = a.args[0];
    if (c.kind != ControlKind::FileButton)
        return fail(a, "file presses a file button, but " + control_text(a, c) + " is not one: use set or pick");
    // An empty name stands for a cancelled file dialog; script_line writes it back as --cancel.
    if (v == "--cancel") return UserAction::file(index, "");
    std::filesystem::path name(v);
    if (!base_dir_.empty() && name.is_relative()) name = base_dir_ / name;
    const std::string chosen = name.string();
    // Measured after the folder is joined on, since the full path is what the module gets: a short
    // relative name can still be too long.
    if (chosen.size() > kMaxFileName)
        return fail(a, "the file name " + q(chosen) + " is " + std::to_string(chosen.size()) +
                           " bytes long; the module takes at most " + std::to_string(kMaxFileName) +
                           ": use a shorter path");
    return UserAction::file(index, chosen);
}

// Does for a choice or popup what set does, but refuses every other kind of control.
UserAction ScriptDriver::pick_entry(const ScriptAction &a, int index, const ControlInfo &c) {
    const std::string &v = a.args[0];
    const std::string what = control_text(a, c);
    if (c.kind != ControlKind::Choice && c.kind != ControlKind::Popup)
        return fail(a, "pick chooses an entry of a choice, but " + what + " is not one: use set");
    int n = 0;
    if (!entry_of(c, v, n)) return fail(a, q(v) + " is not an entry of " + what + "; its entries are " + list_of(c.entries));
    return UserAction::set(index, n);
}

UserAction ScriptDriver::set_value(const ScriptAction &a, int index, const ControlInfo &c) {
    // The constructor refuses an action without a value, so the first one is there.
    const std::string &v = a.args[0];
    const std::string what = control_text(a, c);
    const bool one = a.args.size() == 1;
    switch (c.kind) {
    case ControlKind::FileButton:
        return fail(a, what + " is a file button: use file " + q(a.label) + " NAME or --cancel");
    case ControlKind::Num: {
        int n = 0;
        if (!one || !parse_int32(v, n)) return fail(a, what + " takes one integer, not " + q(v));
        return UserAction::set(index, n);
    }
    case ControlKind::Bool: {
        const std::string b = lower(v);
        if (one && (b == "1" || b == "on" || b == "true" || b == "yes")) return UserAction::set(index, 1);
        if (one && (b == "0" || b == "off" || b == "false" || b == "no")) return UserAction::set(index, 0);
        return fail(a, what + " takes on or off (1 or 0), not " + q(v));
    }
    case ControlKind::Float: {
        double d = 0;
        if (!one || !parse_double(v, d)) return fail(a, what + " takes one number, not " + q(v));
        return UserAction::set(index, d);
    }
    case ControlKind::MiniRGB: {
        Rgb rgb{};
        // The count is tested first, so the second and third values are read only when they exist.
        if (a.args.size() != 3 || !parse_int32(a.args[0], rgb[0]) || !parse_int32(a.args[1], rgb[1]) ||
            !parse_int32(a.args[2], rgb[2]))
            return fail(a, what + " takes three integers: red, green and blue");
        return UserAction::set(index, rgb);
    }
    case ControlKind::Choice:
    case ControlKind::Popup: {
        int n = 0;
        if (!one || !entry_of(c, v, n))
            return fail(a, q(v) + " is not an entry of " + what + "; its entries are " + list_of(c.entries));
        return UserAction::set(index, n);
    }
    case ControlKind::ItemList: {
        if (!one) return fail(a, what + " takes one item: its name, its identifier or none");
        // The order decides what a text means: none first, then an item's name, then an
        // identifier. An item named "5" therefore wins over identifier 5, and one named "none" can
        // only be set by its identifier. Where items share a name, the first is taken.
        if (lower(v) == "none") return UserAction::set(index, 0);
        for (const auto &item : c.items)
            if (item.name == v) return UserAction::set(index, static_cast<int>(item.id));
        long long id = 0;
        // Identifiers are unsigned 32-bit numbers carried in an int with the same bits: 4026531840
        // travels as -268435456.
        if (parse_int(v, id) && id >= 0 && id <= static_cast<long long>(UINT32_MAX))
            return UserAction::set(index, static_cast<int>(static_cast<uint32_t>(id)));
        std::vector<std::string> names;
        for (const auto &item : c.items) names.push_back(item.name);
        return fail(a, "no item " + q(v) + " for " + what + "; the items are " +
                           (names.empty() ? std::string("none") : list_of(names)));
    }
    }
    return fail(a, "cannot set " + what);
}

namespace {

std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "\"";
}

}  // namespace

// The action's value must hold the type that belongs to the control's kind, such as a double for
// Float; std::get throws when it does not.
std::string script_line(const ControlInfo &control, const UserAction &action) {
    if (action.kind == UserAction::Ok) return "ok";
    // The script has no verb for an abort, so it is written as a cancel.
    if (action.kind == UserAction::Cancel || action.kind == UserAction::Abort) return "cancel";
    std::string label = quoted(control.label);
    if (control.occurrence > 1) label += "#" + std::to_string(control.occurrence);
    if (action.kind == UserAction::PressFile) {
        const std::string &name = std::get<std::string>(action.value);
        return "file " + label + " " + (name.empty() ? std::string("--cancel") : quoted(name));
    }
    std::string value;
    switch (control.kind) {
    case ControlKind::Bool: value = std::get<int>(action.value) ? "on" : "off"; break;
    case ControlKind::Choice:
    case ControlKind::Popup: {
        const int entry = std::get<int>(action.value);
        // An entry goes by its text, which still finds it if the entries change places; an index
        // outside the entries has no text and is written as a number.
        value = entry >= 0 && entry < static_cast<int>(control.entries.size()) ? quoted(control.entries[entry])
                                                                               : std::to_string(entry);
        break;
    }
    // Written unsigned because set_value refuses negative identifiers: -268435456 becomes
    // 4026531840 again.
    case ControlKind::ItemList: value = std::to_string(static_cast<uint32_t>(std::get<int>(action.value))); break;
    case ControlKind::Float: {
        char digits[32];
        // Seventeen significant digits bring back exactly the same double, at the price of 0.1
        // reading 0.10000000000000001. The longest results, such as -1.7976931348623157e+308, fit
        // the buffer.
        std::snprintf(digits, sizeof digits, "%.17g", std::get<double>(action.value));
        value = digits;
        break;
    }
    case ControlKind::MiniRGB: {
        const Rgb &rgb = std::get<Rgb>(action.value);
        // Left unquoted and separated by blanks, so that the parser sees the three values
        // set_value asks for.
        value = std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
        break;
    }
    default: value = std::to_string(std::get<int>(action.value));
    }
    return "set " + label + " " + value;
}

}  // namespace standin
