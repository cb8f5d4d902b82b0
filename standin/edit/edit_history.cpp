#include "standin/edit/edit_history.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "standin/edit/script_driver.h"
#include "standin/frames/input_file.h"

namespace standin {

namespace {

// The module reads this much of a HUD file.
constexpr std::size_t kHudFileBytes = 4096;

}  // namespace

EditHistory::EditHistory() = default;

EditHistory::~EditHistory() {
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

EditHistory::FileState EditHistory::state_of(const std::string &name) {
    FileState s;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = static_cast<unsigned long>(st.st_dev);
    s.inode = static_cast<unsigned long>(st.st_ino);
    s.size = static_cast<long long>(st.st_size);
    s.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

namespace {

constexpr const char *kFolderPrefix = "hud-edit-";

// The folders of editors that were killed (the name carries the editing
// process's id): removed, so that they do not pile up.
void remove_stale_folders(const std::string &base) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + std::strlen(kFolderPrefix), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

}  // namespace

// A short folder: the names in it must fit the module's file names (126
// bytes), so a long TMPDIR gives way to /tmp. False when none can be made.
bool EditHistory::make_folder() {
    if (!folder_.empty()) return true;
    std::vector<std::string> bases;
    if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp && std::string(tmp).size() < 64) bases.push_back(tmp);
    bases.push_back("/tmp");
    for (const auto &base : bases) {
        remove_stale_folders(base);
        std::string templ = base + "/" + kFolderPrefix + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(templ.data())) {
            folder_ = templ;
            return true;
        }
    }
    return false;
}

// Empty (a cancelled requester) only when no private folder can be made.
std::string EditHistory::replayed_name(const std::string &name) {
    if (!make_folder()) return {};
    const std::string file = std::to_string(++copies_) + ".hud";
    const std::string nothing = (folder_ / "none" / file).string();     // a folder that is never made
    // Checked on the descriptor it is read from: a file swapped for a named
    // pipe after a check by name could not block the edit.
    std::string bytes;
    try {
        bytes = read_regular_file_start(name, "HUD file", kHudFileBytes);
    } catch (const InputFileError &) {
        return nothing;
    }
    const std::filesystem::path copy = folder_ / file;
    std::ofstream out(copy, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return nothing;
    copies_made_.emplace_back(count_, copy);
    return copy.string();
}

void EditHistory::played(const PanelInfo &panel, const UserAction &action) {
    settled();
    pending_control_ = action.control >= 0 && action.control < static_cast<int>(panel.controls.size())
                           ? panel.controls[action.control]
                           : ControlInfo{};
    pending_file_.clear();
    if (action.kind == UserAction::PressFile) {
        pending_file_ = std::get<std::string>(action.value);
        if (!pending_file_.empty()) before_ = state_of(pending_file_);
    }
    pending_ = script_line(pending_control_, action);
}

void EditHistory::settled() {
    if (!pending_) return;
    std::string line = std::move(*pending_);
    pending_.reset();
    if (!pending_file_.empty()) {
        UserAction replay = UserAction::file(-1, "");
        if (state_of(pending_file_) == before_) replay.value = replayed_name(pending_file_);
        line = script_line(pending_control_, replay);
    }
    script_ += line + "\n";
    line_sizes_.push_back(line.size() + 1);
    ++count_;
}

void EditHistory::rest(std::size_t actions, std::string settings) {
    if (actions <= base_actions_ || actions > count_) return;
    std::size_t bytes = 0;
    for (std::size_t i = base_actions_; i < actions; ++i) {
        bytes += line_sizes_.front();
        line_sizes_.pop_front();
    }
    script_ = script_.substr(bytes);    // a string of its own size: erase() would keep the capacity
    base_ = std::move(settings);
    base_actions_ = actions;
    while (!copies_made_.empty() && copies_made_.front().first < actions) {
        std::error_code ignored;
        std::filesystem::remove(copies_made_.front().second, ignored);
        copies_made_.pop_front();
    }
}

}  // namespace standin
