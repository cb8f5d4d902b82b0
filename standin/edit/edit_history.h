// What the user has done in an edit so far, as a script (docs/panels.md) that
// plays it again on a fresh instance: the live preview plays it in a process
// of its own (preview_worker.h), then presses OK on every panel left open.
//
// A replay never touches the user's files. A file button press that wrote
// its file (a save: the file is new or another one after the press) plays
// again as a cancelled requester. Any other press (a load) plays again with a
// private copy of the file's first 4096 bytes, the part the module reads, as
// they were right after the press; or, when there was no regular file to
// read, with a name that opens nothing. So a replay loads what the edit
// loaded even when the file changes later, and writes nothing twice.
//
// A long edit does not make the replay longer and longer: when the module
// waits on the main panel alone, the filter's settings after an OK there are
// all that the edit so far leaves behind. Once a preview has worked those
// settings out (`rest`), the history keeps them as its base and forgets the
// actions before, with their private copies; a replay loads the base and
// plays only what came after.
#ifndef STANDIN_EDIT_HISTORY_H
#define STANDIN_EDIT_HISTORY_H

#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "standin/host/panels.h"

namespace standin {

class EditHistory {
public:
    // Private copies go into a new folder under the system's temporary
    // folder (hud-edit-PID-XXXXXX), made on the first file press; the
    // folders of editors that no longer run are removed then.
    EditHistory();
    ~EditHistory();     // removes the private copies
    EditHistory(const EditHistory &) = delete;
    EditHistory &operator=(const EditHistory &) = delete;

    // The action about to be played on `panel`.
    void played(const PanelInfo &panel, const UserAction &action);
    // The module has played it: it asks for the next action, a panel came on
    // top, or the edit ended.
    void settled();

    // The module waits on the main panel with no other panel open.
    void at_main_panel() { main_point_ = count_; }

    // The settings the replay starts from (none: the filter's stored ones),
    // and the script of every settled action since, one a line.
    const std::optional<std::string> &base() const { return base_; }
    const std::string &script() const { return script_; }
    // Every settled action, those before the base too.
    std::size_t actions() const { return count_; }
    // Whether the module waited on the main panel alone right after the
    // last settled action: then the settings a replay of base() and script()
    // comes to (with an OK on the main panel) can become the base.
    bool at_rest() const { return main_point_ == count_; }

    // `settings` are what a replay of the first `actions` actions comes to,
    // taken when at_rest(): they become the base and those actions are
    // forgotten. Ignored for a point the base has already passed.
    void rest(std::size_t actions, std::string settings);

private:
    // What tells whether a press wrote its file.
    struct FileState {
        bool exists = false;
        unsigned long device = 0, inode = 0;
        long long size = 0, modified_ns = 0;
        bool operator==(const FileState &) const = default;
    };
    static FileState state_of(const std::string &name);
    std::string replayed_name(const std::string &name);
    bool make_folder();

    std::optional<std::string> base_;
    std::size_t base_actions_ = 0;          // the actions the base stands for
    std::string script_;
    std::deque<std::size_t> line_sizes_;    // of each action in script_
    std::size_t count_ = 0;
    std::size_t main_point_ = 0;
    std::deque<std::pair<std::size_t, std::filesystem::path>> copies_made_;   // by action number
    std::optional<std::string> pending_;    // the line of the action being played
    ControlInfo pending_control_{};
    std::string pending_file_;              // a file press's name
    FileState before_;
    std::filesystem::path folder_;
    int copies_ = 0;
};

}  // namespace standin

#endif
