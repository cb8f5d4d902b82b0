#include "standin/farm/follow_array.h"

#include <thread>

namespace standin {

std::string progress_line(const std::string &job, const FarmCounts &c) {
    return "job " + job + ": " + std::to_string(c.frames_done) + "/" + std::to_string(c.frames_total) +
           " frames; tasks " + std::to_string(c.pending) + " pending, " + std::to_string(c.running) + " running, " +
           std::to_string(c.done) + " done, " + std::to_string(c.failed) + " failed";
}

FollowResult follow_array(const SlurmClient &slurm, const std::string &job, int task_count, long frames_total,
                          const std::function<long()> &frames_done,
                          const std::function<void(const FarmCounts &)> &changed, const FollowSettings &settings) {
    FollowResult result;
    result.tasks.resize(static_cast<std::size_t>(task_count));
    for (int k = 0; k < task_count; ++k) {
        result.tasks[k].task = k;
        result.tasks[k].state = "PENDING";
    }
    bool first = true;
    FarmCounts last;
    auto last_answer = std::chrono::steady_clock::now();
    for (;;) {
        std::string problem;
        const auto seen = slurm.tasks(job, problem);
        bool gone = false;
        if (!seen) {
            if (std::chrono::steady_clock::now() - last_answer > settings.patience) {
                result.lost = true;
                result.problem = problem;
                return result;
            }
        } else {
            last_answer = std::chrono::steady_clock::now();
            gone = seen->empty();
            for (const TaskState &t : *seen)
                if (t.task >= 0 && t.task < task_count) result.tasks[t.task] = t;
        }
        if (gone) {
            // Its records are gone: whatever had not ended is unknown.
            for (TaskState &t : result.tasks)
                if (t.phase() == TaskPhase::Pending || t.phase() == TaskPhase::Running) t.state.clear();
        }
        FarmCounts c;
        c.frames_total = frames_total;
        c.frames_done = frames_done();
        bool ended = true;
        for (const TaskState &t : result.tasks) {
            if (t.state.empty()) {
                ++c.failed;
                continue;
            }
            switch (t.phase()) {
                case TaskPhase::Pending: ++c.pending; ended = false; break;
                case TaskPhase::Running: ++c.running; ended = false; break;
                case TaskPhase::Done: ++c.done; break;
                case TaskPhase::Failed: ++c.failed; break;
            }
        }
        if (first || !(c == last)) changed(c);
        first = false;
        last = c;
        if (ended) return result;
        std::this_thread::sleep_for(settings.interval);
    }
}

}  // namespace standin
