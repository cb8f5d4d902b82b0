// Following job arrays against a scripted controller: every task it reports
// is counted, those hud farm did not plan too, a planned task it never lists
// never ran, and records that vanish or a controller that stops answering
// end the following instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "standin/farm/follow_array.h"

namespace {

using standin::FarmCounts;
using standin::FollowResult;
using standin::SubmittedArray;
using standin::TaskState;

using Answers = std::vector<std::optional<std::vector<TaskState>>>;

// A controller that gives, for each job, its answers in turn (the last one
// again once they run out).
struct ScriptedController {
    std::map<std::string, Answers> answers;
    std::map<std::string, std::size_t> asked;

    standin::AskTasks ask() {
        return [this](const std::string &job, std::string &problem) {
            const Answers &a = answers.at(job);
            const std::size_t i = std::min(asked[job]++, a.size() - 1);
            if (!a[i]) problem = "scontrol: timed out";
            return a[i];
        };
    }
};

TaskState task(int k, const char *state, int exit_code = 0) { return TaskState{k, state, exit_code, 0}; }

struct Followed {
    FollowResult result;
    std::vector<FarmCounts> lines;
};

Followed follow(ScriptedController &c, const std::vector<SubmittedArray> &arrays) {
    Followed f;
    standin::FollowSettings quick;
    quick.interval = std::chrono::milliseconds(1);
    quick.patience = std::chrono::milliseconds(50);
    f.result = standin::follow_arrays(
        c.ask(), arrays, 100, [] { return 0L; }, [&](const FarmCounts &counts) { f.lines.push_back(counts); }, quick);
    return f;
}

TEST(FollowArray, EveryTaskTheControllerReportsIsCounted) {
    // Planned: 2 tasks. The array held 4 (its spec was changed behind hud
    // farm's back): tasks 2 and 3 failed. Both must count.
    ScriptedController c;
    c.answers["7"] = {std::vector<TaskState>{task(0, "PENDING"), task(1, "PENDING"), task(2, "PENDING"), task(3, "PENDING")},
                      std::vector<TaskState>{task(0, "COMPLETED"), task(1, "COMPLETED"), task(2, "FAILED", 2),
                                             task(3, "FAILED", 2)}};
    const Followed f = follow(c, {{"7", 0, 2}});
    ASSERT_FALSE(f.result.lost);
    const FarmCounts &end = f.lines.back();
    EXPECT_EQ(end.done, 2);
    EXPECT_EQ(end.failed, 2);
    EXPECT_EQ(end.pending + end.running, 0);
    const auto &tasks = f.result.arrays.at(0);
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_TRUE(tasks.at(0).planned && tasks.at(0).succeeded());
    EXPECT_FALSE(tasks.at(3).planned);
    EXPECT_FALSE(tasks.at(3).succeeded());
    EXPECT_EQ(tasks.at(3).last.exit_code, 2);
}

TEST(FollowArray, APlannedTaskTheArrayNeverHeldNeverRan) {
    // Planned: 4 tasks; the controller only ever lists 0 and 1.
    ScriptedController c;
    c.answers["8"] = {std::vector<TaskState>{task(0, "RUNNING"), task(1, "PENDING")},
                      std::vector<TaskState>{task(0, "COMPLETED"), task(1, "COMPLETED")}};
    const Followed f = follow(c, {{"8", 0, 4}});
    const auto &tasks = f.result.arrays.at(0);
    ASSERT_EQ(tasks.size(), 4u);
    for (int k : {2, 3}) {
        EXPECT_FALSE(tasks.at(k).seen) << k;
        EXPECT_TRUE(tasks.at(k).last.state.empty()) << k;
        EXPECT_FALSE(tasks.at(k).succeeded()) << k;
    }
    EXPECT_EQ(f.lines.back().done, 2);
    EXPECT_EQ(f.lines.back().failed, 2);
}

TEST(FollowArray, SeveralArraysEachFollowedToItsEnd) {
    ScriptedController c;
    c.answers["10"] = {std::vector<TaskState>{task(0, "COMPLETED"), task(1, "COMPLETED"), task(2, "COMPLETED")}};
    c.answers["11"] = {std::vector<TaskState>{task(0, "RUNNING"), task(1, "PENDING")},
                       std::vector<TaskState>{task(0, "COMPLETED"), task(1, "TIMEOUT")}};
    const Followed f = follow(c, {{"10", 0, 3}, {"11", 3, 2}});
    ASSERT_EQ(f.result.arrays.size(), 2u);
    EXPECT_EQ(f.lines.front(), (FarmCounts{0, 100, 1, 1, 3, 0}));
    EXPECT_EQ(f.lines.back(), (FarmCounts{0, 100, 0, 0, 4, 1}));
    EXPECT_EQ(f.result.arrays[1].at(1).last.state, "TIMEOUT");
    // An array that has ended is not asked again.
    EXPECT_EQ(c.asked["10"], 1u);
}

TEST(FollowArray, VanishedRecordsAndASilentControllerEndTheFollowing) {
    // The job's records are gone while a task was running: its end is unknown.
    ScriptedController gone;
    gone.answers["12"] = {std::vector<TaskState>{task(0, "COMPLETED"), task(1, "RUNNING")}, std::vector<TaskState>{}};
    const Followed g = follow(gone, {{"12", 0, 2}});
    EXPECT_FALSE(g.result.lost);
    EXPECT_TRUE(g.result.arrays[0].at(1).seen);
    EXPECT_TRUE(g.result.arrays[0].at(1).last.state.empty());
    EXPECT_EQ(g.lines.back().failed, 1);

    // A task listed once, running, then missing from answers that list the
    // others as ended: it does not keep the following going for ever.
    ScriptedController dropped;
    dropped.answers["13"] = {std::vector<TaskState>{task(0, "RUNNING"), task(1, "RUNNING")},
                             std::vector<TaskState>{task(0, "COMPLETED")}};
    const Followed d = follow(dropped, {{"13", 0, 2}});
    EXPECT_TRUE(d.result.arrays[0].at(1).last.state.empty());

    // No answer at all for longer than the patience.
    ScriptedController silent;
    silent.answers["14"] = {std::nullopt};
    const Followed s = follow(silent, {{"14", 0, 2}});
    EXPECT_TRUE(s.result.lost);
    EXPECT_EQ(s.result.problem, "scontrol: timed out");
}

}  // namespace
