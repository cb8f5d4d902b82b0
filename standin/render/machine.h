// What the machine lets this process use: the cores it may run on and the
// memory it may still take, from the kernel's own accounts (the CPU affinity
// mask, /proc/meminfo and the control group's CPU quota and memory limit,
// cgroup v2 or v1).
#ifndef STANDIN_MACHINE_H
#define STANDIN_MACHINE_H

#include <cstdint>
#include <optional>
#include <string>

namespace standin {

struct MachineLimits {
    int affinity_cores = 1;                     // CPUs in this process's affinity mask
    std::optional<double> cpu_quota;            // cores' worth of the control group's CPU quota, when one is set
    std::optional<std::uint64_t> memory_available;     // MemAvailable of /proc/meminfo
    std::optional<std::uint64_t> cgroup_memory_free;   // the control group's memory limit less its usage, when limited

    // The cores a render may keep busy: the affinity mask, cut to the quota
    // (rounded down, at least one).
    int cores() const;
    // The memory a render may still take: the smaller of the two accounts;
    // nullopt when neither is known.
    std::optional<std::uint64_t> memory() const;
};

// The limits of this process. `root` is put in front of every path read
// (/proc/self/cgroup, /proc/self/mountinfo, /proc/meminfo and the control
// group's files), so that tests can give a tree of their own; the affinity
// mask comes from sched_getaffinity unless `affinity_cores` is given.
MachineLimits read_machine_limits(const std::string &root = "", std::optional<int> affinity_cores = std::nullopt);

}  // namespace standin

#endif
