// The web driver: plays the user's part of the panel services for a person
// working in a browser.
//
// Two sides, two kinds of thread:
//   - The host's calling thread runs the module. The panel services call
//     on_top() and next_action() on it, exactly as they call the script
//     driver. next_action() blocks on a queue until the browser's next action
//     arrives.
//   - The HTTP server's threads call snapshot(), wait_for_change(), submit(),
//     script() and abandon(). They never touch the module.
//
// Every action played is kept in an edit history (edit_history.h): the live
// preview plays it again in a process of its own, and the preview generation
// grows with each action played.
//
// What the browser sees is a snapshot: the panels open, bottom to top (the
// main panel first, then each nested item panel), each with a serial number
// that is new for every open. An action names the serial of the panel it is
// meant for; one that arrives for a panel that is no longer on top is refused
// as stale instead of being played against the wrong panel.
#ifndef STANDIN_WEB_DRIVER_H
#define STANDIN_WEB_DRIVER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/edit/edit_history.h"
#include "standin/edit/file_press_watch.h"
#include "standin/host/panels.h"
#include "standin/host/services.h"

namespace standin {

// One panel as the browser sees it.
struct OpenPanel {
    std::uint64_t serial = 0;   // new for every open
    PanelInfo info;
};

struct WebSnapshot {
    std::uint64_t version = 0;              // grows with every change
    std::vector<OpenPanel> panels;          // open panels, bottom (main) to top
    bool busy = false;                      // an action is being played
    bool finished = false;                  // the main panel closed; nothing more is played
    std::uint64_t preview_generation = 0;   // grows with every action played
    std::string outcome;                    // after finish(): what happened to the scene
    std::vector<std::string> notes;         // refusals and other messages for the page, the recent ones
    std::size_t note_count = 0;             // every note so far, those no longer kept too
};

class WebDriver : public PanelDriver {
public:
    // Relative file names chosen for file buttons are taken relative to
    // `base_dir` (empty: the working directory).
    explicit WebDriver(std::filesystem::path base_dir = {});
    ~WebDriver() override;

    // Host thread.
    void on_top(const PanelInfo &panel) override;
    UserAction next_action(const PanelInfo &panel) override;

    // Host thread: the main panel has closed; `outcome` tells the page what
    // became of the scene. Wakes every waiter; later actions and jobs are
    // refused.
    void finish(std::string outcome);

    // Any thread.
    WebSnapshot snapshot() const;
    // Waits until the version passes `since`, or the timeout; returns the
    // snapshot as it then is.
    WebSnapshot wait_for_change(std::uint64_t since, std::chrono::milliseconds timeout) const;

    // An action from the browser for the panel with `serial`.
    struct Verdict {
        enum Kind { Accepted, Stale, Invalid, Finished };
        Kind kind = Accepted;
        std::string message;        // why it was refused
        std::uint64_t version = 0;  // the version when it was queued
    };
    Verdict submit(std::uint64_t serial, const UserAction &action);
    // Waits until an action accepted at `version` has been played and the
    // module waits again (or the driver finished or was abandoned), or the
    // timeout; returns the snapshot as it then is.
    WebSnapshot wait_played(std::uint64_t version, std::chrono::milliseconds timeout) const;

    // The edit so far as a script of the actions played since the history's
    // base (edit_history.h), with the preview generation it belongs to.
    std::string script(std::uint64_t *generation = nullptr) const;

    // What a preview replays: the history's base and script, how many
    // actions they stand for, and whether the module waited on the main
    // panel alone after the last of them.
    struct EditSoFar {
        std::optional<std::string> base;
        std::string script;
        std::size_t actions = 0;
        bool at_rest = false;
        std::uint64_t generation = 0;
    };
    EditSoFar edit_so_far() const;
    // A replay of an edit_so_far() taken at rest came to `settings`: the
    // history starts from them from now on.
    void rest(std::size_t actions, std::string settings);

    // Host thread: a message of the module. An error while a file button's
    // press is played is that file's failure: the page gets a note naming
    // the button and the file, which is also returned. Nothing otherwise.
    std::optional<std::string> file_failure(const Message &message);

    // The browser went away: every open panel is cancelled, as if the user
    // had pressed Cancel on each.
    void abandon(std::string why);
    bool abandoned() const;

    // Longest file name the module takes (it reads names into 128 bytes and
    // refuses one that fills them).
    static constexpr std::size_t kMaxFileName = 126;

    // Checks the value of an action against the control it names on a panel
    // (the control exists, the value is of its kind, a choice entry exists, a
    // file name is short enough) and resolves relative file names. Empty on
    // success, else what is wrong.
    std::string check(const PanelInfo &panel, UserAction &action) const;

private:
    struct Queued {
        std::uint64_t serial = 0;
        UserAction action;
    };

    void changed();                     // with the lock held
    void note(std::string text);        // with the lock held
    void settle();                      // with the lock held: the action played has been played
    void place(const PanelInfo &panel, bool opened);

    std::filesystem::path base_dir_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    WebSnapshot state_;
    std::deque<Queued> queue_;
    std::uint64_t next_serial_ = 1;
    bool abandoned_ = false;
    EditHistory history_;
    bool played_ = false;               // an action was handed to the module and is not settled yet
    FilePressWatch file_press_;         // the file press being played
};

}  // namespace standin

#endif
