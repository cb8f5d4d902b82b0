// What hud farm asks Slurm, through its client programs under a time limit:
// the partitions, the submission of a job script, and the state of each task
// of a job array. Without accounting, `scontrol show job` is where a task's
// state and exit code are, for MinJobAge (300 s by default) after it ended.
#ifndef STANDIN_FARM_SLURM_CLIENT_H
#define STANDIN_FARM_SLURM_CLIENT_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Partition {
    std::string name;
    bool is_default = false;
    long cpus = 0;          // TotalCPUs
    long nodes = 0;         // TotalNodes
    std::string state;      // UP, DOWN, DRAIN, INACTIVE
};

// The records of `scontrol show partition -o`, one a line.
std::vector<Partition> parse_partitions(const std::string &text);

// The cluster's limits on what one submission may ask for, from `scontrol
// show config`: array indices run from 0 to max_array_size - 1, and the
// controller holds at most max_job_count jobs, each task of an array
// counting as one.
struct ClusterLimits {
    long max_array_size = 1001;     // Slurm's defaults, kept when the text lacks a field
    long max_job_count = 10000;
};
ClusterLimits parse_cluster_limits(const std::string &text);

// Where a task is: waiting for a node, running, ended well, ended badly.
enum class TaskPhase { Pending, Running, Done, Failed };

// Slurm's job state names (PENDING, RUNNING, COMPLETED, FAILED, CANCELLED,
// TIMEOUT, NODE_FAIL, ...) by phase; an unknown name counts as running.
TaskPhase phase_of(const std::string &state);

struct TaskState {
    int task = -1;          // the array index
    std::string state;      // Slurm's name, such as FAILED
    int exit_code = 0;      // the script's exit status
    int signal = 0;         // the signal that ended it, or 0
    TaskPhase phase() const { return phase_of(state); }
};

// An array's tasks from `scontrol show job -o`: a record per task that has
// started, and records for the pending rest whose ArrayTaskId is a list such
// as "4-7,9" (perhaps with a step ":2" and a limit "%4").
std::vector<TaskState> parse_array_tasks(const std::string &text);

// "0-3,7,9-13:2%4" -> 0 1 2 3 7 9 11 13.
std::vector<int> parse_task_ids(const std::string &text);

class SlurmClient {
public:
    explicit SlurmClient(std::chrono::milliseconds limit = std::chrono::seconds(30)) : limit_(limit) {}

    // Throws FarmError when the controller cannot be asked.
    std::vector<Partition> partitions() const;

    // Throws FarmError when the controller cannot be asked.
    ClusterLimits limits() const;

    // sbatch --parsable OPTIONS SCRIPT ARGUMENTS; the job's id. Throws
    // FarmError with sbatch's own words when it refuses (nothing is
    // submitted then).
    std::string submit(const std::string &script, const std::vector<std::string> &options = {},
                       const std::vector<std::string> &arguments = {}) const;

    // The tasks of an array job. None when the controller could not be
    // asked (`problem` says why); an empty list when it no longer knows the
    // job (its records are gone after MinJobAge).
    std::optional<std::vector<TaskState>> tasks(const std::string &job, std::string &problem) const;

private:
    std::chrono::milliseconds limit_;
};

}  // namespace standin

#endif
