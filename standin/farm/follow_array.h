// Following a submitted job array until every task has ended: the tasks'
// states from the controller, the frames from the files there, and a line
// for each change.
#ifndef STANDIN_FARM_FOLLOW_ARRAY_H
#define STANDIN_FARM_FOLLOW_ARRAY_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "standin/farm/slurm_client.h"

namespace standin {

struct FarmCounts {
    long frames_done = 0;
    long frames_total = 0;
    int pending = 0, running = 0, done = 0, failed = 0;
    bool operator==(const FarmCounts &) const = default;
};

// "job 12: 60/120 frames; tasks 1 pending, 2 running, 1 done, 0 failed"
std::string progress_line(const std::string &job, const FarmCounts &counts);

struct FollowResult {
    // Per array task, its last state seen; state "" when the controller
    // never said how it ended (its records were gone).
    std::vector<TaskState> tasks;
    bool lost = false;          // the controller could not be asked for too long
    std::string problem;        // why, when lost
};

struct FollowSettings {
    std::chrono::milliseconds interval = std::chrono::seconds(1);    // between two looks
    std::chrono::milliseconds patience = std::chrono::minutes(2);    // without an answer before giving up
};

// Asks for the tasks of `job` (array indices 0 to task_count - 1) until all
// of them have ended, the controller no longer knows the job, or it gave no
// answer for `patience`. `frames_done` counts the frames there are of
// `frames_total`; `changed` gets the counts first and each time they differ.
FollowResult follow_array(const SlurmClient &slurm, const std::string &job, int task_count, long frames_total,
                          const std::function<long()> &frames_done,
                          const std::function<void(const FarmCounts &)> &changed, const FollowSettings &settings = {});

}  // namespace standin

#endif
