// What a process and every process below it hold, from /proc: resident
// memory, open file descriptors and the number of processes. Long runs
// compare these between an early point and the end.
#ifndef HUD_TESTS_SUPPORT_PROCESS_USAGE_H
#define HUD_TESTS_SUPPORT_PROCESS_USAGE_H

#include <string>
#include <vector>

namespace hudtest {

struct ProcessUsage {
    long rss_kib = 0;           // resident memory, summed
    int fds = 0;                // open file descriptors, summed
    int processes = 0;          // the process itself and its descendants

    std::string text() const;   // "12345 KiB, 9 descriptors, 1 process(es)"
};

// The process `pid` with its descendants.
ProcessUsage usage_of(int pid);

// The descendants of a process (children, their children, ...).
std::vector<int> descendants_of(int pid);

// Open file descriptors of a process.
int open_fds(int pid);

}  // namespace hudtest

#endif
