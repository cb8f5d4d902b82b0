// The machine's limits read from a tree of /proc and control group files of
// the test's own: cgroup v2 and v1, quotas and memory limits set, unset, and
// set on a parent group only.
#include <gtest/gtest.h>

#include <filesystem>

#include "standin/render/machine.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Writes `text` to `root`/`path`, making its folders.
void put(const hudtest::TempDir &root, const std::string &path, const std::string &text) {
    // An absolute right-hand side of the path operator replaces the left one, so "/proc/meminfo"
    // has to lose its leading slash first; otherwise the folders would be made in the real /proc
    // instead of under the test's root.
    const fs::path full = root.path() / fs::path(path).relative_path();
    fs::create_directories(full.parent_path());
    // TempDir's write gets the name relative to its folder, so the root joined on above is taken
    // off again.
    root.write(full.lexically_relative(root.path()).string(), text);
}

// The three figures differ, so a reader that took MemTotal or MemFree instead of MemAvailable
// would give another result.
constexpr const char *kMeminfo = "MemTotal:       24680000 kB\nMemFree:         1000 kB\nMemAvailable:   20000000 kB\n";
// A group "/job" from /proc/self/cgroup is looked up below this mount point, at
// /sys/fs/cgroup/job. The proc line is a mount that has to be passed over.
constexpr const char *kV2Mounts =
    "25 1 0:23 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n"
    "26 1 0:24 / /proc rw - proc proc rw\n";
// Under v1 each controller has a hierarchy of its own, named in the options at the end of the
// line. The folder "cpu,cpuacct" holds two controllers and has a comma in its name.
constexpr const char *kV1Mounts =
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

// Cores come out as the smaller of the affinity and quota / period rounded down, but at least 1:
// 250000 / 100000 gives 2, 50000 / 100000 gives 1, and 800000 / 100000 is held to the affinity of
// 3. Memory comes out as the smaller of what the machine has available and the group's limit less
// its usage: 1073741824 - 73741824 = 1000000000. A limit on a parent group counts even where the
// group itself says "max".
TEST(MachineLimits, QuotasAndMemoryLimitsOfTheControlGroup) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;
        int affinity;
        int cores;
        std::optional<std::uint64_t> memory;
    };
    // MemAvailable is given in kB, so it is scaled by 1024; this is the answer wherever no group
    // limit is lower, including v1's huge limit of 9223372036854771712.
    const std::uint64_t available = 20000000ull * 1024;
    const std::vector<Case> cases = {
        {"v2, no limits", {{"/proc/self/cgroup", "0::/job\n"}, {"/proc/self/mountinfo", kV2Mounts},
                           {"/sys/fs/cgroup/job/cpu.max", "max 100000\n"}, {"/sys/fs/cgroup/job/memory.max", "max\n"}},
         15, 15, available},
        {"v2, 2.5 cores and 3 GB with 1 GB used",
         {{"/proc/self/cgroup", "0::/job\n"}, {"/proc/self/mountinfo", kV2Mounts},
          {"/sys/fs/cgroup/job/cpu.max", "250000 100000\n"}, {"/sys/fs/cgroup/job/memory.max", "3000000000\n"},
          {"/sys/fs/cgroup/job/memory.current", "1000000000\n"}},
         15, 2, 2000000000ull},
        {"v2, the limits on the parent group",
         {{"/proc/self/cgroup", "0::/jobs/one\n"}, {"/proc/self/mountinfo", kV2Mounts},
          {"/sys/fs/cgroup/jobs/cpu.max", "400000 100000\n"}, {"/sys/fs/cgroup/jobs/one/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/jobs/memory.max", "500000000\n"}, {"/sys/fs/cgroup/jobs/memory.current", "100000000\n"},
          {"/sys/fs/cgroup/jobs/one/memory.max", "max\n"}},
         15, 4, 400000000ull},
        {"v2, a quota above the affinity mask", {{"/proc/self/cgroup", "0::/job\n"}, {"/proc/self/mountinfo", kV2Mounts},
                                                 {"/sys/fs/cgroup/job/cpu.max", "800000 100000\n"}},
         3, 3, available},
        {"v2, a quota under one core", {{"/proc/self/cgroup", "0::/job\n"}, {"/proc/self/mountinfo", kV2Mounts},
                                        {"/sys/fs/cgroup/job/cpu.max", "50000 100000\n"}},
         8, 1, available},
        {"v1, quota and limit", {{"/proc/self/cgroup", "4:memory:/box\n2:cpu,cpuacct:/box\n0::/\n"},
                                 {"/proc/self/mountinfo", kV1Mounts},
                                 {"/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "600000\n"},
                                 {"/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"},
                                 {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "1073741824\n"},
                                 {"/sys/fs/cgroup/memory/box/memory.usage_in_bytes", "73741824\n"}},
         15, 6, 1000000000ull},
        {"v1, no quota, the largest limit", {{"/proc/self/cgroup", "4:memory:/box\n2:cpu,cpuacct:/box\n"},
                                             {"/proc/self/mountinfo", kV1Mounts},
                                             {"/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "-1\n"},
                                             {"/sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"},
                                             {"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"}},
         15, 15, available},
        {"no control group files at all", {}, 7, 7, available},
    };
    for (const Case &c : cases) {
        // A new root for each case, so that no limit file of an earlier case is found by a later
        // one.
        hudtest::TempDir root;
        put(root, "/proc/meminfo", kMeminfo);
        for (const auto &[path, text] : c.files) put(root, path, text);
        const standin::MachineLimits m = standin::read_machine_limits(root.path().string(), c.affinity);
        EXPECT_EQ(m.cores(), c.cores) << c.what;
        EXPECT_EQ(m.memory(), c.memory) << c.what;
    }
}

TEST(MachineLimits, ThisMachineHasACoreAndKnowsItsMemory) {
    const standin::MachineLimits m = standin::read_machine_limits();
    EXPECT_GE(m.cores(), 1);
    // Asserted rather than expected, because the next line dereferences the optional.
    ASSERT_TRUE(m.memory().has_value());
    EXPECT_GT(*m.memory(), 0u);
}

}  // namespace
