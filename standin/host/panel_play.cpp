// A modal open played: the driver's actions applied to the panel on top
// until OK, Cancel or its giving up; the trace and the log kept bounded.
#include <string>
#include <utility>
#include <vector>

#include "standin/host/bounded_history.h"
#include "standin/host/panel_controls.h"
#include "standin/host/panel_objects.h"
#include "standin/host/panels.h"

namespace standin {

// Carries out one driver action as if the user had made it. A false result means the action did
// not fit the panel; aborted_ is then set, which ends this open and any it is nested in.
bool PanelServices::apply(Panel &p, const UserAction &a) {
    if (a.control < 0 || a.control >= static_cast<int>(p.controls.size())) {
        aborted_ = true;
        abort_reason_ = "the driver named control " + std::to_string(a.control) + " of panel " +
                        in_quotes(p.title) + ", which has " + std::to_string(p.controls.size());
        return false;
    }
    Control &c = *p.controls[a.control];
    const bool is_file = c.kind == ControlKind::FileButton;
    // A file press must go to a file button and to no other kind, and the value must hold the same
    // variant alternative as the control. A double for a NumControl, which holds an int, is
    // refused.
    if ((a.kind == UserAction::PressFile) != is_file ||
        a.value.index() != initial_value(c.kind).index()) {
        aborted_ = true;
        abort_reason_ = "the driver's action does not fit the " + std::string(type_name(c.kind)) + " " +
                        in_quotes(c.label) + " of panel " + in_quotes(p.title);
        return false;
    }
    // Stored before the event call, so that the module's handler reads the new value through get.
    c.value = a.value;
    note(std::string(is_file ? "file " : "user sets ") + in_quotes(c.label) + " " + value_text(c.value));
    if (c.event) {
        note("event " + in_quotes(c.label));
        // The handler may open another panel, which runs a nested play before this call returns.
        c.event(&c.lw, c.user_data);
    }
    return true;
}

int PanelServices::play(Panel &p, int flags) {
    if (p.open) {
        fault("open: panel " + in_quotes(p.title) + " is already open");
        return 0;
    }
    if ((flags & PANF_BLOCKING) == 0) {
        fault("open " + in_quotes(p.title) + ": flags " + std::to_string(flags) + ", only modal opens are supported");
        return 0;
    }
    // Trimming comes before the new record's index is taken, since it renumbers the log.
    drop_old_history();
    stack_.push_back(&p);
    p.open = true;
    p.close_requested = false;
    p.record = static_cast<int>(log_.size());
    log_.push_back({info(p), {}, false, 0});
    ++opens_;
    note("open " + in_quotes(p.title));

    int result = 0;
    if (!driver_) fault("open " + in_quotes(p.title) + ": no driver plays the user's part; cancelled");
    if (driver_ && !aborted_) {
        // Skipped once aborted_ is set, so a later open is still logged but returns 0 at once.
        driver_->on_top(info(p));
        for (;;) {
            // Tested before each request, because the last event may have closed this panel or
            // aborted in a nested open. A close by the module leaves result at 0 and so counts as
            // a cancel.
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
            // A changed count means the handler opened a panel that has since ended, so the driver
            // is told that this one is on top again.
            if (opens_ != opened_before && !aborted_) driver_->on_top(info(p));
        }
    }

    stack_.pop_back();
    p.open = false;
    // Read through the index, not a kept reference: nested opens can grow or trim log_ and update
    // p.record.
    log_[p.record].closed = info(p);
    log_[p.record].ok = result != 0;
    note(std::string(result ? "ok " : "cancel ") + in_quotes(p.title));
    return result;
}

void PanelServices::note(std::string text) {
    trace_.push_back(std::move(text));
    drop_oldest(trace_, trace_limit_);
}

void PanelServices::drop_old_history() {
    // A limit of 0 keeps everything. Waiting for twice the limit means that records are moved only
    // now and then, not at each open.
    if (record_limit_ == 0 || log_.size() < 2 * record_limit_) return;
    const std::size_t recent = log_.size() - record_limit_;
    std::vector<int> moved_to(log_.size(), -1);
    // Marks the records of open panels, which must survive however old they are, because play
    // still writes to them when the panel closes.
    for (const Panel *open : stack_) moved_to[static_cast<std::size_t>(open->record)] = 0;
    std::vector<PanelRecord> kept;
    for (std::size_t i = 0; i < log_.size(); ++i) {
        // With a limit of 3 and six records, 0 to 2 go and 3 to 5 become 0 to 2. If record 1
        // belongs to an open panel, it stays as 0 and the others become 1 to 3.
        if (i < recent && moved_to[i] < 0) continue;
        moved_to[i] = static_cast<int>(kept.size());
        kept.push_back(std::move(log_[i]));
    }
    for (Panel *open : stack_) open->record = moved_to[static_cast<std::size_t>(open->record)];
    log_ = std::move(kept);
}

}  // namespace standin
