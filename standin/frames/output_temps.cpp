#include "standin/frames/output_temps.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

namespace standin {

namespace fs = std::filesystem;

namespace {

// The pattern's text with %% as % and the frame field cut out: the parts
// before and after it. Returns false when there is no field.
bool split_pattern(const std::string &p, std::string &before, std::string &after) {
    before.clear();
    after.clear();
    std::string *out = &before;
    bool found = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '%' && i + 1 < p.size()) {
            if (p[i + 1] == '%') {
                *out += '%';
                ++i;
                continue;
            }
            // FramePattern already checked that this is the one %[0][width]d.
            std::size_t j = i + 1;
            while (j < p.size() && p[j] != 'd') ++j;
            i = j;
            out = &after;
            found = true;
            continue;
        }
        *out += p[i];
    }
    return found;
}

bool all_digits(const std::string &s, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

bool process_alive(long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A process that has ended but was not reaped yet still answers kill():
    // a killed render's workers, orphaned where nothing reaps them (a
    // container whose first process never waits), stay so for good. It
    // writes nothing any more, so it counts as gone. When its state cannot
    // be read it counts as running, which keeps its files.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // "pid (command) state ...": the command may hold spaces and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

OutputTemporaries::OutputTemporaries(const FramePattern &pattern, int first, int last) {
    std::string before, after;
    const bool field = split_pattern(pattern.text(), before, after);
    const std::string whole = before + after;
    const bool field_in_folder = field && after.find('/') != std::string::npos;
    std::set<std::string> folders;
    if (field_in_folder) {
        for (long n = first; n <= last; ++n) {
            const fs::path p(pattern.name(static_cast<int>(n)));
            folders.insert(p.has_parent_path() ? p.parent_path().string() : ".");
        }
        const fs::path p(pattern.name(first));
        prefix_ = p.filename().string();
    } else {
        const fs::path p(field ? before + "0" + after : whole);
        folders.insert(p.has_parent_path() ? p.parent_path().string() : ".");
        if (field) {
            const std::size_t slash = before.rfind('/');
            prefix_ = slash == std::string::npos ? before : before.substr(slash + 1);
            suffix_ = after;
            field_in_name_ = true;
        } else {
            prefix_ = p.filename().string();
        }
    }
    folders_.assign(folders.begin(), folders.end());
}

OutputTemporaries OutputTemporaries::of_file(const std::string &path) {
    OutputTemporaries temps;
    const fs::path p(path);
    temps.folders_.push_back(p.has_parent_path() ? p.parent_path().string() : ".");
    temps.prefix_ = p.filename().string();
    return temps;
}

bool OutputTemporaries::matches(const std::string &name, long *pid) const {
    // "." + file name + ".tmp-" + pid [+ "-" + number]
    if (name.size() < 2 || name[0] != '.') return false;
    const std::size_t tmp = name.rfind(".tmp-");
    if (tmp == std::string::npos || tmp < 1) return false;
    const std::string file = name.substr(1, tmp - 1);
    std::size_t pid_begin = tmp + 5, pid_end = name.find('-', pid_begin);
    if (pid_end == std::string::npos) {
        pid_end = name.size();
    } else if (!all_digits(name, pid_end + 1, name.size())) {
        return false;
    }
    if (!all_digits(name, pid_begin, pid_end)) return false;

    if (field_in_name_) {
        // prefix, optional spaces (a space-padded field), optional minus, digits, suffix
        if (file.size() < prefix_.size() + suffix_.size() + 1) return false;
        if (file.compare(0, prefix_.size(), prefix_) != 0) return false;
        if (file.compare(file.size() - suffix_.size(), suffix_.size(), suffix_) != 0) return false;
        std::size_t i = prefix_.size();
        const std::size_t end = file.size() - suffix_.size();
        while (i < end && file[i] == ' ') ++i;
        if (i < end && file[i] == '-') ++i;
        if (!all_digits(file, i, end)) return false;
    } else if (file != prefix_) {
        return false;
    }
    if (pid) *pid = std::stol(name.substr(pid_begin, pid_end - pid_begin));
    return true;
}

std::vector<std::string> OutputTemporaries::stale() const {
    std::vector<std::string> found;
    for (const std::string &folder : folders_) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        if (ec) continue;   // a folder that is not there yet holds no temporaries
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            long pid = 0;
            const std::string name = it->path().filename().string();
            if (matches(name, &pid) && !process_alive(pid)) found.push_back(it->path().string());
        }
    }
    return found;
}

int OutputTemporaries::remove_stale() const {
    int removed = 0;
    for (const std::string &path : stale()) {
        std::error_code ec;
        if (fs::remove(path, ec)) ++removed;
    }
    return removed;
}

}  // namespace standin
