/*
 * Works out how many cores and how much memory the process may use, from the affinity mask and
 * small text files of the kernel. read_machine_limits fills each field on its own, and a file that
 * is missing or unreadable leaves its value unset instead of failing. For control groups,
 * group_folders finds the folders whose limits apply, and the quota and memory readers keep the
 * tightest value among them, for v2 and v1 alike. cores() and memory() then combine the fields on
 * request.
 */
#include "standin/render/machine.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace standin {

namespace fs = std::filesystem;

int MachineLimits::cores() const {
    int n = std::max(1, affinity_cores);
    // A quota of 2.5 on 8 CPUs gives 2; one of 0.5 rounds down to 0 and is raised to 1.
    if (cpu_quota) n = std::min(n, std::max(1, static_cast<int>(std::floor(*cpu_quota))));
    return n;
}

std::optional<std::uint64_t> MachineLimits::memory() const {
    if (memory_available && cgroup_memory_free) return std::min(*memory_available, *cgroup_memory_free);
    // At most one of the two is known here; with neither, the result is empty.
    return memory_available ? memory_available : cgroup_memory_free;
}

namespace {

// A limit this large means "none" (cgroup v1 writes the largest page-aligned
// 64-bit value).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

std::optional<std::string> read_text(const fs::path &path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

std::optional<std::uint64_t> number(const std::string &text) {
    // Digits only: std::stoull would take "-1" and wrap it to a huge value. This is also how "max"
    // and "-1" come to mean no limit.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    try {
        return std::stoull(text);
    } catch (const std::exception &) {
        // A value too large for 64 bits ends here and counts as unknown.
        return std::nullopt;
    }
}

std::optional<std::uint64_t> number_in(const fs::path &path) {
    const auto text = read_text(path);
    if (!text) return std::nullopt;
    const auto w = words(*text);
    // Splitting into words first drops the trailing newline, which number would reject.
    return w.empty() ? std::nullopt : number(w[0]);
}

// MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> mem_available(const std::string &root) {
    std::ifstream in(root + "/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        const auto w = words(line);
        if (w.size() >= 2 && w[0] == "MemAvailable:") {
            const auto kb = number(w[1]);
            // The file counts in kB, so 2048 becomes 2097152 bytes.
            if (kb) return *kb * 1024;
        }
    }
    return std::nullopt;
}

// The folders of this process's control group for one controller ("" for
// the unified hierarchy, cgroup v2), from the group itself up to the root
// of its mount: the limits of every one of them apply.
std::vector<fs::path> group_folders(const std::string &root, const std::string &controller) {
    // /proc/self/cgroup: "ID:controllers:path"; v2 is "0::path".
    std::string group;
    bool found = false;
    {
        std::ifstream in(root + "/proc/self/cgroup");
        for (std::string line; std::getline(in, line) && !found;) {
            // Only the first two colons split the line, so a path may hold more of them:
            // "4:cpu,cpuacct:/jobs/a" gives the list "cpu,cpuacct" and the path "/jobs/a".
            const auto a = line.find(':');
            const auto b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b == std::string::npos) continue;
            const std::string list = line.substr(a + 1, b - a - 1);
            bool match = controller.empty() ? list.empty() : false;
            std::istringstream names(list);
            // Whole names are compared, so "cpu" does not match "cpuset".
            for (std::string c; !controller.empty() && std::getline(names, c, ',');) match = match || c == controller;
            if (match) {
                group = line.substr(b + 1);
                found = true;
            }
        }
    }
    if (!found) return {};
    // /proc/self/mountinfo: "ID parent dev root mountpoint options [tags] - type source superoptions".
    std::ifstream in(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        const auto w = words(line);
        // The number of optional tags varies, so the filesystem type is found from the dash and
        // not by a fixed position.
        const auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 5 || dash == w.end() || dash + 1 == w.end()) continue;
        const std::string type = *(dash + 1);
        if (controller.empty() ? type != "cgroup2" : type != "cgroup") continue;
        if (!controller.empty()) {
            // Each v1 mount serves certain controllers, named among its super options; a mount
            // without the wanted one is passed over.
            const std::string super = dash + 3 < w.end() ? *(dash + 3) : "";
            std::istringstream opts(super);
            bool has = false;
            for (std::string o; std::getline(opts, o, ',');) has = has || o == controller;
            if (!has) continue;
        }
        const std::string mount_root = w[3];
        const fs::path mount = fs::path(root + w[4]);
        // The group's path seen from the mount; a group outside the mount's
        // root (another namespace) is the mount itself.
        std::string rel = group;
        if (mount_root != "/" && rel.compare(0, mount_root.size(), mount_root) == 0) rel.erase(0, mount_root.size());
        // relative_path drops the leading slash, as joining an absolute path would replace the
        // mount. With mount root "/jobs" and group "/jobs/a", a mount at /sys/fs/cgroup gives
        // /sys/fs/cgroup/a.
        fs::path dir = mount / fs::path(rel).relative_path();
        std::error_code ec;
        // With the error code, a folder that cannot be examined falls back to the mount instead of
        // throwing.
        if (!fs::is_directory(dir, ec)) dir = mount;
        std::vector<fs::path> folders;
        for (fs::path p = dir;; p = p.parent_path()) {
            folders.push_back(p);
            // The later tests end the climb even if no parent ever compares equal to the mount.
            if (p == mount || p == p.parent_path() || p.string().size() <= mount.string().size()) break;
        }
        return folders;
    }
    return {};
}

// The tightest CPU quota, in cores, over the group's folders.
std::optional<double> cpu_quota(const std::string &root) {
    std::optional<double> quota;
    // The first quota found is taken as it is, later ones only when smaller: 1.5 cores on the
    // group and 1 on its parent give 1.
    const auto tighter = [&](double q) { quota = quota ? std::min(*quota, q) : q; };
    // Both hierarchies are tried; one that is not mounted yields no folders, and its loop does
    // nothing.
    for (const fs::path &dir : group_folders(root, "")) {
        // cpu.max: "max 100000" or "QUOTA PERIOD".
        const auto text = read_text(dir / "cpu.max");
        if (!text) continue;
        const auto w = words(*text);
        if (w.size() < 2) continue;
        const auto q = number(w[0]), p = number(w[1]);
        // "150000 100000" gives 1.5 cores. For "max" q is empty and the folder sets no quota.
        if (q && p && *p > 0) tighter(static_cast<double>(*q) / static_cast<double>(*p));
    }
    for (const fs::path &dir : group_folders(root, "cpu")) {
        // cpu.cfs_quota_us is -1 when there is none.
        const auto text = read_text(dir / "cpu.cfs_quota_us");
        const auto period = number_in(dir / "cpu.cfs_period_us");
        // A zero period would divide by zero below.
        if (!text || !period || *period == 0) continue;
        const auto w = words(*text);
        if (w.empty()) continue;
        const auto q = number(w[0]);
        if (q) tighter(static_cast<double>(*q) / static_cast<double>(*period));
    }
    return quota;
}

// The least memory left under any limit of the group's folders.
std::optional<std::uint64_t> cgroup_memory_free(const std::string &root) {
    std::optional<std::uint64_t> free;
    const auto tighter = [&](std::uint64_t limit, std::optional<std::uint64_t> usage) {
        if (limit >= kNoLimit) return;
        // An unreadable usage counts as 0, leaving the whole limit.
        const std::uint64_t used = usage.value_or(0);
        // The values are unsigned: usage above the limit must give 0, since the subtraction would
        // wrap to a huge number.
        const std::uint64_t left = limit > used ? limit - used : 0;
        free = free ? std::min(*free, left) : left;
    };
    for (const fs::path &dir : group_folders(root, "")) {
        const auto limit = number_in(dir / "memory.max");     // "max" reads as none
        if (limit) tighter(*limit, number_in(dir / "memory.current"));
    }
    for (const fs::path &dir : group_folders(root, "memory")) {
        const auto limit = number_in(dir / "memory.limit_in_bytes");
        if (limit) tighter(*limit, number_in(dir / "memory.usage_in_bytes"));
    }
    return free;
}

int affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the mask cannot be read, one core is assumed.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace

MachineLimits read_machine_limits(const std::string &root, std::optional<int> affinity_cores) {
    MachineLimits m;
    m.affinity_cores = affinity_cores ? *affinity_cores : affinity();
    m.cpu_quota = cpu_quota(root);
    m.memory_available = mem_available(root);
    m.cgroup_memory_free = cgroup_memory_free(root);
    return m;
}

}  // namespace standin
