/*
 * Hands a browser's actions from server threads to the thread that runs the module, one at a time,
 * through a queue guarded by one mutex. submit() checks an action against the panel on top and
 * queues it; next_action() wakes, checks it again, records it in the history and returns it to be
 * played. The next call from the host, on_top(), next_action() or finish(), is the sign that the
 * action has been played, and settles it. Changes the page should see raise the state's version
 * and wake the waiters, which is how the waits here learn of them.
 */
#include "standin/edit/web_driver.h"

#include <cmath>

namespace standin {

namespace {

std::string q(const std::string &s) { return "\"" + s + "\""; }

// The kinds whose value is held as an int; check() refuses any other type for them.
bool takes_int(ControlKind kind) {
    return kind == ControlKind::Num || kind == ControlKind::Bool || kind == ControlKind::Choice ||
           kind == ControlKind::Popup || kind == ControlKind::ItemList;
}

}  // namespace

WebDriver::WebDriver(std::filesystem::path base_dir) : base_dir_(std::move(base_dir)) {}

WebDriver::~WebDriver() {
    // Release any server thread still waiting for a job or a change.
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    cv_.notify_all();
}

// Call this after the state has been altered and with the lock held. The waits compare versions,
// so a change made without it goes unnoticed until the next one.
void WebDriver::changed() {
    ++state_.version;
    cv_.notify_all();
}

// A panel comes on top. A panel deeper than any known is a new open; one at
// a depth already known is either back on top after the panels above it
// closed (more panels are known than its depth) or a new open in place of a
// sibling that closed without its parent coming back on top in between.
void WebDriver::place(const PanelInfo &panel, bool opened) {
    // A depth below 1 counts as 1, which keeps the unsigned depth - 1 below from wrapping.
    const std::size_t depth = panel.depth > 0 ? static_cast<std::size_t>(panel.depth) : 1;
    auto &open = state_.panels;
    const bool back_on_top = !opened || open.size() > depth;
    // With three panels known, on_top at depth 2 drops the third and keeps the second's serial, so
    // the page's actions for it stay valid. next_action() also comes through here, and merely
    // refreshes the panel's info.
    if (back_on_top && open.size() >= depth) {
        open.resize(depth);
        open.back().info = panel;
        return;
    }
    // With two panels known and one opened at depth 2, the old second panel goes and the new one
    // gets a fresh serial, which makes actions queued for the old one stale.
    if (open.size() >= depth) open.resize(depth - 1);
    while (open.size() + 1 < depth) open.push_back({0, {}});   // depths never seen: placeholders
    open.push_back({next_serial_++, panel});
}

// Notes a page shows arrive as they come; only the recent ones are kept, so
// that a session of any length holds no more of them.
constexpr std::size_t kNotesKept = 20;

void WebDriver::note(std::string text) {
    // Trimming waits until 40 notes are held, then leaves the newest 19 plus the new one, so 20 to
    // 40 remain and the erase is not paid for on each note.
    if (state_.notes.size() >= 2 * kNotesKept)
        state_.notes.erase(state_.notes.begin(), state_.notes.end() - (kNotesKept - 1));
    state_.notes.push_back(std::move(text));
    ++state_.note_count;
}

// The host may call on_top() and then next_action() after one action; played_ makes only the first
// of them count it. The preview generation therefore grows once per action, after it was played
// and not when it was handed out.
void WebDriver::settle() {
    file_press_.settled();
    if (!played_) return;
    history_.settled();
    played_ = false;
    ++state_.preview_generation;
}

// busy is left alone here: the module has shown a panel but does not ask for an action until
// next_action().
void WebDriver::on_top(const PanelInfo &panel) {
    std::lock_guard lock(mutex_);
    settle();
    place(panel, true);
    changed();
}

UserAction WebDriver::next_action(const PanelInfo &panel) {
    std::unique_lock lock(mutex_);
    settle();
    place(panel, false);
    // This must follow settle() and place(): the history is told of the main panel only once the
    // last action is settled and the closed panels are dropped.
    if (state_.panels.size() == 1) history_.at_main_panel();
    state_.busy = false;
    changed();

    for (;;) {
        // Neither flag is ever cleared, so each further call returns Cancel too and nested panels
        // close one after another.
        if (abandoned_ || state_.finished) return UserAction::cancel();
        // The wait releases the mutex, which lets the server's threads take snapshots and submit
        // while the module is idle.
        cv_.wait(lock, [&] { return abandoned_ || state_.finished || !queue_.empty(); });
        if (abandoned_ || state_.finished) return UserAction::cancel();

        Queued next = std::move(queue_.front());
        queue_.pop_front();

        const OpenPanel &top = state_.panels.back();
        // Several actions can be queued for one panel before the first is played. If the first
        // closes the panel, the rest end here instead of reaching the panel below.
        if (next.serial != top.serial) {
            note("an action meant for a panel that has closed was dropped");
            changed();
            continue;
        }
        // Checked when it was submitted; checked again against the panel as it
        // is now, in case an earlier action of the queue changed it.
        if (std::string why = check(top.info, next.action); !why.empty()) {
            note(why);
            changed();
            continue;
        }
        // The history gets the panel as it was before the action, while the lock is still held, so
        // no reader can see the action gone from the queue but not yet recorded.
        history_.played(top.info, next.action);
        played_ = true;
        file_press_.played(top.info, next.action);
        state_.busy = true;
        changed();
        return next.action;
    }
}

void WebDriver::finish(std::string outcome) {
    std::lock_guard lock(mutex_);
    // Settles before the panels are cleared, so that the action which closed the main panel still
    // counts towards the preview generation.
    settle();
    state_.finished = true;
    state_.busy = false;
    state_.outcome = std::move(outcome);
    state_.panels.clear();
    queue_.clear();
    changed();
}

WebSnapshot WebDriver::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

WebSnapshot WebDriver::wait_for_change(std::uint64_t since, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Returns at once when the version is already past `since`, so a change made between two calls
    // is not missed.
    cv_.wait_for(lock, timeout, [&] { return state_.version > since || abandoned_; });
    return state_;
}

WebSnapshot WebDriver::wait_played(std::uint64_t version, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] {
        // All three conditions are needed. Right after submit() the module is not busy yet but the
        // queue holds the action; once it is taken, the queue is empty but busy is set. An action
        // dropped by next_action() also ends the wait, as its note raises the version.
        return state_.finished || abandoned_ || (state_.version > version && !state_.busy && queue_.empty());
    });
    return state_;
}

std::string WebDriver::check(const PanelInfo &panel, UserAction &a) const {
    if (a.kind == UserAction::Ok || a.kind == UserAction::Cancel) return {};
    if (a.kind == UserAction::Abort) return "the browser cannot abort the play";
    // The index is tested before it is used below, and the order of the tests matters: the
    // controls are read only after this line.
    if (a.control < 0 || a.control >= static_cast<int>(panel.controls.size()))
        return "the panel " + q(panel.title) + " has no control " + std::to_string(a.control);
    const ControlInfo &c = panel.controls[a.control];
    const std::string what = q(c.label) + " (" + type_name(c.kind) + ")";

    if (a.kind == UserAction::PressFile) {
        if (c.kind != ControlKind::FileButton) return what + " is not a file button";
        const std::string *name = std::get_if<std::string>(&a.value);
        if (!name) return what + " takes a file name";
        if (name->empty()) return {};  // the requester was cancelled
        // The bytes are read as unsigned so that UTF-8 names pass: 0xC3 is 195 here, but as a
        // signed char it would be -61 and count as a control character.
        for (unsigned char ch : *name)
            if (ch < 0x20 || ch == 0x7f) return "the file name for " + what + " holds a control character";
        std::filesystem::path path(*name);
        if (!base_dir_.empty() && path.is_relative()) path = base_dir_ / path;
        std::string chosen = path.string();
        // The limit applies to the whole path in bytes, folder included: 126 passes and 127 is
        // refused.
        if (chosen.size() > kMaxFileName)
            return "the file name " + q(chosen) + " is " + std::to_string(chosen.size()) +
                   " bytes long; the module takes at most " + std::to_string(kMaxFileName) +
                   ": choose a shorter path";
        a.value = std::move(chosen);
        return {};
    }

    if (c.kind == ControlKind::FileButton) return what + " is a file button: press it with a file name";
    if (takes_int(c.kind)) {
        const int *v = std::get_if<int>(&a.value);
        if (!v) return what + " takes an integer";
        if (c.kind == ControlKind::Bool && *v != 0 && *v != 1) return what + " takes on or off";
        if ((c.kind == ControlKind::Choice || c.kind == ControlKind::Popup) &&
            (*v < 0 || *v >= static_cast<int>(c.entries.size())))
            return what + " has no entry " + std::to_string(*v);
        // Zero and the value the control already holds pass without being listed. Identifiers are
        // compared as ints, so one above 2147483647 matches through its negative form, and the
        // message turns it back to unsigned.
        if (c.kind == ControlKind::ItemList && *v != 0 && *v != std::get<int>(c.value)) {
            bool listed = false;
            for (const auto &item : c.items) listed = listed || static_cast<int>(item.id) == *v;
            if (!listed) return what + " lists no item " + std::to_string(static_cast<std::uint32_t>(*v));
        }
        return {};
    }
    if (c.kind == ControlKind::Float) {
        const double *v = std::get_if<double>(&a.value);
        if (!v) return what + " takes a number";
        // JSON text has no infinity or NaN, but this check serves every caller, and a UserAction
        // can hold either.
        if (!std::isfinite(*v)) return what + " takes a finite number";
        return {};
    }
    if (c.kind == ControlKind::MiniRGB && !std::holds_alternative<Rgb>(a.value))
        return what + " takes three integers: red, green and blue";
    return {};
}

WebDriver::Verdict WebDriver::submit(std::uint64_t serial, const UserAction &action) {
    std::lock_guard lock(mutex_);
    Verdict v;
    // Taken before queueing, and queueing does not raise it. wait_played() can thus tell the state
    // before the action from any later one.
    v.version = state_.version;
    if (state_.finished || abandoned_) {
        v.kind = Verdict::Finished;
        v.message = "the editor has closed";
        return v;
    }
    if (state_.panels.empty() || state_.panels.back().serial != serial) {
        v.kind = Verdict::Stale;
        v.message = state_.panels.empty() ? "no panel is open yet"
                                          : "that panel is no longer on top: " +
                                                q(state_.panels.back().info.title) + " is";
        return v;
    }
    // check() may rewrite the file name, so it works on a copy and the caller's action stays as it
    // was.
    UserAction checked = action;
    if (std::string why = check(state_.panels.back().info, checked); !why.empty()) {
        v.kind = Verdict::Invalid;
        v.message = why;
        return v;
    }
    queue_.push_back({serial, std::move(checked)});
    // Wakes next_action() only; the version stays, since the state the page sees has not changed
    // yet.
    cv_.notify_all();
    return v;
}

std::string WebDriver::script(std::uint64_t *generation) const {
    std::lock_guard lock(mutex_);
    // Read under the same lock as the script, so the two belong together.
    if (generation) *generation = state_.preview_generation;
    return history_.script();
}

std::optional<std::string> WebDriver::file_failure(const Message &m) {
    std::lock_guard lock(mutex_);
    // The watch decides whether the message belongs to the file press being played; if not,
    // nothing is noted and the state is unchanged.
    const auto press = file_press_.failed(m);
    if (!press) return std::nullopt;
    std::string text = "\"" + press->button + "\" failed on the file " + press->file + ": " + m.line1;
    if (!m.line2.empty()) text += " " + m.line2;
    text += ". Check that the file's folder exists and is writable, that the disk has room, and for a load that "
            "the file exists.";
    note(text);
    changed();
    return text;
}

WebDriver::EditSoFar WebDriver::edit_so_far() const {
    std::lock_guard lock(mutex_);
    EditSoFar e;
    e.base = history_.base();
    e.script = history_.script();
    e.actions = history_.actions();
    e.at_rest = history_.at_rest();
    e.generation = state_.preview_generation;
    return e;
}

// No version change is raised, because the history is not part of the snapshot. `actions` is the
// count from the edit_so_far() that was replayed, as more may have been played since.
void WebDriver::rest(std::size_t actions, std::string settings) {
    std::lock_guard lock(mutex_);
    history_.rest(actions, std::move(settings));
}

void WebDriver::abandon(std::string why) {
    std::lock_guard lock(mutex_);
    // Only the first reason is noted. Raising the version afterwards wakes next_action(), which
    // then cancels the panel on top.
    if (abandoned_) return;
    abandoned_ = true;
    note(std::move(why));
    changed();
}

bool WebDriver::abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

}  // namespace standin
