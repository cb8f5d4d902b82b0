/*
 * Sums memory and descriptors over a process tree by reading /proc afresh on each call, so the
 * figures are a sample, and a process already gone when its entries are read adds 0 to both.
 */
#include "support/process_usage.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run.h"

namespace hudtest {

namespace {

long rss_kib_of(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // A zombie has no VmRSS line and so gives 0; stol skips the padding and stops before the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

}  // namespace

std::string ProcessUsage::text() const {
    std::ostringstream s;
    s << rss_kib << " KiB, " << fds << " descriptors, " << processes << " process(es)";
    return s.str();
}

std::vector<int> descendants_of(int pid) {
    std::vector<int> all;
    // A worklist takes the place of recursion; pid itself is left out, so usage_of adds it.
    std::vector<int> next = children_of(pid);
    while (!next.empty()) {
        const int p = next.back();
        next.pop_back();
        all.push_back(p);
        for (int c : children_of(p)) next.push_back(c);
    }
    return all;
}

int open_fds(int pid) {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

ProcessUsage usage_of(int pid) {
    ProcessUsage u;
    std::vector<int> all = descendants_of(pid);
    all.push_back(pid);
    for (int p : all) {
        u.rss_kib += rss_kib_of(p);
        u.fds += open_fds(p);
        ++u.processes;
    }
    return u;
}

}  // namespace hudtest
