// Following submitted job arrays until every task has ended: the tasks'
// states from the controller, the frames from the files there, and a line
// for each change. Every task the controller reports is counted, those hud
// farm planned and any other the array turned out to hold.
#ifndef STANDIN_FARM_FOLLOW_ARRAY_H
#define STANDIN_FARM_FOLLOW_ARRAY_H

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "standin/farm/slurm_client.h"

namespace standin {

struct FarmCounts {
    long frames_done = 0;
    long frames_total = 0;
    long pending = 0, running = 0, done = 0, failed = 0;
    bool operator==(const FarmCounts &) const = default;
};

// "job 12: 60/120 frames; tasks 1 pending, 2 running, 1 done, 0 failed",
// `jobs` being "job 12" or "jobs 12 to 14".
std::string progress_line(const std::string &jobs, const FarmCounts &counts);

// One array as submitted: its task K renders the range first + K of the plan.
struct SubmittedArray {
    std::string job;
    long first = 0;
    int tasks = 0;
};

struct FollowedTask {
    TaskState last;         // its last state seen; state "" when the controller never said how it ended
    bool planned = true;    // one of the plan's tasks; false: one the array held beyond them
    bool seen = false;      // the controller listed it at least once
    bool succeeded() const { return last.phase() == TaskPhase::Done && !last.state.empty(); }
};

struct FollowResult {
    // Per array, every task planned or seen, by its array index.
    std::vector<std::map<int, FollowedTask>> arrays;
    bool lost = false;          // the controller could not be asked for too long
    std::string problem;        // why, when lost
};

struct FollowSettings {
    std::chrono::milliseconds interval = std::chrono::seconds(1);    // between two looks
    std::chrono::milliseconds patience = std::chrono::minutes(2);    // without an answer before giving up
};

// What the controller says of one job's tasks: none when it could not be
// asked (`problem` says why), an empty list when it no longer knows the job.
using AskTasks = std::function<std::optional<std::vector<TaskState>>(const std::string &job, std::string &problem)>;

// Asks for the tasks of each array until all of them have ended, the
// controller no longer knows the job, or it gave no answer for `patience`.
// A planned task the controller never listed while its array had nothing
// left to run never ran: it ends with state "". `frames_done` counts the
// frames there are of `frames_total`; `changed` gets the counts first and
// each time they differ.
FollowResult follow_arrays(const AskTasks &ask, const std::vector<SubmittedArray> &arrays, long frames_total,
                           const std::function<long()> &frames_done,
                           const std::function<void(const FarmCounts &)> &changed, const FollowSettings &settings = {});

}  // namespace standin

#endif
