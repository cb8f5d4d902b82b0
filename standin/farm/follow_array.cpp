/*
 * Polls the controller about submitted arrays and keeps one map of task states per array. Each
 * round of follow_arrays asks about the arrays that have not ended, merges the answers through
 * take_answer, counts the tasks by phase, reports the counts if they changed, and sleeps. It
 * returns when every array has ended, or as lost when answers stay away too long. An emptied state
 * marks a task whose end is unknown.
 */
#include "standin/farm/follow_array.h"

#include <thread>

namespace standin {

std::string progress_line(const std::string &jobs, const FarmCounts &c) {
    return jobs + ": " + std::to_string(c.frames_done) + "/" + std::to_string(c.frames_total) + " frames; tasks " +
           std::to_string(c.pending) + " pending, " + std::to_string(c.running) + " running, " +
           std::to_string(c.done) + " done, " + std::to_string(c.failed) + " failed";
}

namespace {

bool active(TaskPhase phase) { return phase == TaskPhase::Pending || phase == TaskPhase::Running; }

// Takes in one answer for an array; true when nothing of it is left to run.
bool take_answer(std::map<int, FollowedTask> &tasks, const std::vector<TaskState> &seen) {
    bool running = false;
    for (const TaskState &s : seen) {
        if (s.task < 0) continue;
        const auto [it, added] = tasks.try_emplace(s.task);
        // try_emplace adds an entry only for an index not in the map yet, so a task the plan did
        // not hold is marked here, once, and planned ones keep their flag.
        if (added) it->second.planned = false;
        it->second.last = s;
        it->second.seen = true;
        running = running || active(s.phase());
    }
    if (running) return false;
    // The controller has nothing of the array left to run (or no longer
    // knows it): a task still waiting in these records never ran, or its
    // end was not seen.
    for (auto &[index, t] : tasks)
        if (active(t.last.phase())) t.last.state.clear();
    return true;
}

}  // namespace

FollowResult follow_arrays(const AskTasks &ask, const std::vector<SubmittedArray> &arrays, long frames_total,
                           const std::function<long()> &frames_done,
                           const std::function<void(const FarmCounts &)> &changed, const FollowSettings &settings) {
    FollowResult result;
    result.arrays.resize(arrays.size());
    // Each planned task starts as pending, so it is in the counts before the controller first
    // lists it.
    for (std::size_t a = 0; a < arrays.size(); ++a)
        for (int k = 0; k < arrays[a].tasks; ++k) result.arrays[a][k].last = TaskState{k, "PENDING", 0, 0};
    std::vector<bool> ended(arrays.size(), false);
    bool first = true;
    FarmCounts last;
    auto last_answer = std::chrono::steady_clock::now();
    for (;;) {
        bool answered = true;
        std::string problem;
        for (std::size_t a = 0; a < arrays.size(); ++a) {
            // An array that has ended is not asked about again; its states stand as last merged.
            if (ended[a]) continue;
            const auto seen = ask(arrays[a].job, problem);
            if (!seen) answered = false;
            else ended[a] = take_answer(result.arrays[a], *seen);
        }
        // The patience runs from the last round in which every array asked about gave an answer,
        // so a single silent array is enough to use it up. Until then a failed round just counts
        // with the older states.
        if (answered) {
            last_answer = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - last_answer > settings.patience) {
            result.lost = true;
            result.problem = problem;
            return result;
        }
        FarmCounts c;
        c.frames_total = frames_total;
        c.frames_done = frames_done();
        for (const auto &tasks : result.arrays)
            for (const auto &[index, t] : tasks) {
                // Tested before the phase, since a task with no known end must count as failed
                // whatever phase() makes of an empty state.
                if (t.last.state.empty()) {
                    ++c.failed;
                    continue;
                }
                switch (t.last.phase()) {
                    case TaskPhase::Pending: ++c.pending; break;
                    case TaskPhase::Running: ++c.running; break;
                    case TaskPhase::Done: ++c.done; break;
                    case TaskPhase::Failed: ++c.failed; break;
                }
            }
        // The first round reports even when all counts are zero. This stands before the check for
        // the end, so that the last change is reported too.
        if (first || !(c == last)) changed(c);
        first = false;
        last = c;
        bool all_ended = true;
        for (bool e : ended) all_ended = all_ended && e;
        if (all_ended) return result;
        std::this_thread::sleep_for(settings.interval);
    }
}

}  // namespace standin
