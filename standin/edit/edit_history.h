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
#ifndef STANDIN_EDIT_HISTORY_H
#define STANDIN_EDIT_HISTORY_H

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

    // The script of every settled action, one a line.
    const std::string &script() const { return script_; }
    std::size_t actions() const { return count_; }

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

    std::string script_;
    std::size_t count_ = 0;
    std::optional<std::string> pending_;    // the line of the action being played
    ControlInfo pending_control_{};
    std::string pending_file_;              // a file press's name
    FileState before_;
    std::filesystem::path folder_;
    int copies_ = 0;
};

}  // namespace standin

#endif
