// Reading what Slurm's clients print: task lists of job arrays, the tasks'
// states and exit codes from `scontrol show job -o`, and partitions.
#include <gtest/gtest.h>

#include <algorithm>

#include "standin/farm/slurm_client.h"

namespace {

using standin::TaskPhase;

TEST(SlurmClient, TaskListsWithRangesStepsAndLimits) {
    // The result is a flat list of task numbers in the order written, so callers never see Slurm's
    // range syntax.
    EXPECT_EQ(standin::parse_task_ids("3"), (std::vector<int>{3}));
    EXPECT_EQ(standin::parse_task_ids("0-3,7"), (std::vector<int>{0, 1, 2, 3, 7}));
    // Start 9, step 2, and an end that counts when a step lands on it: 9, 11, 13. The %4 only
    // limits how many tasks run at once, so it must neither add a number nor cut the list.
    EXPECT_EQ(standin::parse_task_ids("9-13:2%4"), (std::vector<int>{9, 11, 13}));
    EXPECT_EQ(standin::parse_task_ids("5-6%2"), (std::vector<int>{5, 6}));
    EXPECT_TRUE(standin::parse_task_ids("").empty());
    // Slurm prints (null) for a value that is not set; it reads as no tasks, the same as empty
    // text, and not as an error.
    EXPECT_TRUE(standin::parse_task_ids("(null)").empty());
}

// Records as Slurm 22.05 prints them for an array of 7 with two at a time:
// the pending rest in one record, then one record per task that started.
const char *kArray =
    "JobId=10 ArrayJobId=10 ArrayTaskId=5-6%2 ArrayTaskThrottle=2 JobName=hud-demo UserId=root(0) "
    "GroupId=root(0) MCS_label=N/A Priority=4294901756 Nice=0 Account=(null) QOS=(null) JobState=PENDING "
    "Reason=JobArrayTaskLimit Dependency=(null) Requeue=1 Restarts=0 BatchFlag=1 Reboot=0 ExitCode=0:0 "
    "RunTime=00:00:00 TimeLimit=UNLIMITED Command=/tmp/a b/JobState=COMPLETED.sh\n"
    "JobId=15 ArrayJobId=10 ArrayTaskId=4 ArrayTaskThrottle=2 JobName=hud-demo JobState=RUNNING Reason=None "
    "ExitCode=0:0\n"
    "JobId=14 ArrayJobId=10 ArrayTaskId=3 ArrayTaskThrottle=2 JobName=hud-demo JobState=CANCELLED Reason=None "
    "ExitCode=0:15\n"
    "JobId=13 ArrayJobId=10 ArrayTaskId=2 ArrayTaskThrottle=2 JobName=hud-demo JobState=COMPLETED Reason=None "
    "ExitCode=0:0\n"
    "JobId=12 ArrayJobId=10 ArrayTaskId=1 ArrayTaskThrottle=2 JobName=hud-demo JobState=FAILED "
    "Reason=JobLaunchFailure ExitCode=0:9\n"
    "JobId=11 ArrayJobId=10 ArrayTaskId=0 ArrayTaskThrottle=2 JobName=hud-demo JobState=FAILED "
    "Reason=NonZeroExitCode ExitCode=3:0\n";

TEST(SlurmClient, EveryTaskOfAnArrayWithItsStateAndExitCode) {
    auto tasks = standin::parse_array_tasks(kArray);
    // Six records give seven tasks, because 5-6%2 stands for two. The check is an ASSERT since the
    // loop below indexes tasks 0 to 6.
    ASSERT_EQ(tasks.size(), 7u);
    // The records list the pending tasks first and then count down from 4 to 0; sorting by task
    // number lets index k stand for task k.
    std::sort(tasks.begin(), tasks.end(), [](const auto &a, const auto &b) { return a.task < b.task; });
    struct Expected {
        const char *state;
        TaskPhase phase;
        int exit_code, signal;
    };
    // ExitCode is read as code:signal, so 3:0 is exit code 3 and 0:9 is signal 9 with code 0.
    // Tasks 5 and 6 must stay PENDING although their record's Command path holds a space followed
    // by JobState=COMPLETED.
    const Expected expected[] = {
        {"FAILED", TaskPhase::Failed, 3, 0},       {"FAILED", TaskPhase::Failed, 0, 9},
        {"COMPLETED", TaskPhase::Done, 0, 0},      {"CANCELLED", TaskPhase::Failed, 0, 15},
        {"RUNNING", TaskPhase::Running, 0, 0},     {"PENDING", TaskPhase::Pending, 0, 0},
        {"PENDING", TaskPhase::Pending, 0, 0},
    };
    for (int k = 0; k < 7; ++k) {
        // The count alone would accept one task listed twice and another left out; this does not.
        EXPECT_EQ(tasks[k].task, k);
        EXPECT_EQ(tasks[k].state, expected[k].state) << k;
        EXPECT_EQ(tasks[k].phase(), expected[k].phase) << k;
        EXPECT_EQ(tasks[k].exit_code, expected[k].exit_code) << k;
        EXPECT_EQ(tasks[k].signal, expected[k].signal) << k;
    }
    // These states do not occur in the records above, so phase_of is asked directly. Each is an
    // end without success.
    for (const char *s : {"TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY", "PREEMPTED", "BOOT_FAIL", "DEADLINE"})
        EXPECT_EQ(standin::phase_of(s), TaskPhase::Failed) << s;
    // A job in either state holds its allocation without being called RUNNING.
    for (const char *s : {"COMPLETING", "CONFIGURING"}) EXPECT_EQ(standin::phase_of(s), TaskPhase::Running) << s;
    // A requeued task waits to run again, so it has not ended.
    EXPECT_EQ(standin::phase_of("REQUEUED"), TaskPhase::Pending);
}

TEST(SlurmClient, PartitionsWithTheDefaultAndTheirSize) {
    const auto parts = standin::parse_partitions(
        "PartitionName=cpu AllowGroups=ALL Default=YES MaxTime=UNLIMITED Nodes=n[1-4] State=UP TotalCPUs=256 "
        "TotalNodes=4 SelectTypeParameters=NONE\n"
        "PartitionName=gpu AllowGroups=ALL Default=NO Nodes=g1 State=DRAIN TotalCPUs=32 TotalNodes=1\n");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "cpu");
    EXPECT_TRUE(parts[0].is_default);
    EXPECT_EQ(parts[0].cpus, 256);
    // The count comes from TotalNodes, while Nodes holds the host list n[1-4].
    EXPECT_EQ(parts[0].nodes, 4);
    EXPECT_EQ(parts[1].name, "gpu");
    EXPECT_FALSE(parts[1].is_default);
    // The state is kept as Slurm's own word, and a draining partition is still listed.
    EXPECT_EQ(parts[1].state, "DRAIN");
    EXPECT_EQ(parts[1].cpus, 32);
}

TEST(SlurmClient, TheClusterLimitsFromItsConfiguration) {
    // As `scontrol show config` prints them, among some 200 other lines.
    const auto limits = standin::parse_cluster_limits(
        "Configuration data as of 2026-12-26T07:57:58\n"
        "MailProg                = /bin/true\n"
        "MaxArraySize            = 5\n"
        "MaxDBDMsgs              = 20012\n"
        "MaxJobCount             = 40\n"
        "MaxJobId                = 67043328\n"
        "MinJobAge               = 300 sec\n");
    // The heading line, which has colons but no equals sign, and the padding before each = must
    // not disturb the values.
    EXPECT_EQ(limits.max_array_size, 5);
    EXPECT_EQ(limits.max_job_count, 40);
    // Slurm's defaults for what is not said.
    const auto defaults = standin::parse_cluster_limits("MaxJobId = 67043328\nMaxArraySize = (null)\n");
    // A limit printed as (null) gets its default just as one that is absent, here MaxJobCount;
    // MaxJobId, close in name, must not be taken for it.
    EXPECT_EQ(defaults.max_array_size, 1001);
    EXPECT_EQ(defaults.max_job_count, 10000);
}

}  // namespace
