/*
 * Runs scontrol and sbatch and turns what they print into partitions, limits, a job id and task
 * states. Each SlurmClient query runs one command through run_program under the client's time
 * limit, then reads its standard output; the parsers are free functions that work on text alone.
 * They pass over lines and items they cannot use instead of failing. A command that fails becomes
 * a FarmError, except in tasks, which reports it through its return value and `problem`.
 */
#include "standin/farm/slurm_client.h"

#include <cstdlib>
#include <sstream>

#include "standin/farm/farm_error.h"
#include "standin/farm/run_program.h"

namespace standin {

namespace {

// The value of `key` in a record of key=value words: its first occurrence
// at the start of a word, up to the next blank.
std::string field(const std::string &record, const std::string &key) {
    // The '=' makes the key match to its end, so that Default does not find DefaultTime=.
    const std::string k = key + "=";
    for (std::size_t pos = record.find(k); pos != std::string::npos; pos = record.find(k, pos + 1)) {
        // Without this test State would also be found inside JobState=.
        if (pos != 0 && record[pos - 1] != ' ') continue;
        const std::size_t begin = pos + k.size();
        const std::size_t end = record.find_first_of(" \n", begin);
        return record.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    return "";
}

// Drops lines that hold only blanks or tabs, so the parsers get no empty records.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    return lines;
}

// Reads the leading digits and stops at the first other character: "1:0" gives 1, and an absent
// field's empty text gives 0. The callers below rely on both.
long number(const std::string &text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace

std::vector<Partition> parse_partitions(const std::string &text) {
    std::vector<Partition> parts;
    for (const std::string &line : lines_of(text)) {
        Partition p;
        p.name = field(line, "PartitionName");
        // A line without a partition's name is no record, such as a message among the output.
        if (p.name.empty()) continue;
        p.is_default = field(line, "Default") == "YES";
        p.cpus = number(field(line, "TotalCPUs"));
        p.nodes = number(field(line, "TotalNodes"));
        p.state = field(line, "State");
        parts.push_back(p);
    }
    return parts;
}

ClusterLimits parse_cluster_limits(const std::string &text) {
    ClusterLimits limits;
    // Lines of "Name                    = value".
    for (const std::string &line : lines_of(text)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The name ends at the padding or at the '=', whichever comes first.
        const std::string name = line.substr(0, line.find_first_of(" \t="));
        const long n = number(line.substr(eq + 1));     // strtol skips the blanks
        // Text that is not a number reads as 0 and is skipped here, which leaves the default limit
        // in place.
        if (n <= 0) continue;
        if (name == "MaxArraySize") limits.max_array_size = n;
        else if (name == "MaxJobCount") limits.max_job_count = n;
    }
    return limits;
}

// Names are compared whole. A name in neither list falls through to Running, so a task is not
// taken for ended because of a state unknown here.
TaskPhase phase_of(const std::string &state) {
    static const char *const pending[] = {"PENDING", "REQUEUED", "REQUEUE_FED", "REQUEUE_HOLD", "SUSPENDED",
                                          "RESV_DEL_HOLD", "SPECIAL_EXIT"};
    static const char *const failed[] = {"FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
                                         "PREEMPTED", "BOOT_FAIL", "DEADLINE", "REVOKED"};
    if (state == "COMPLETED") return TaskPhase::Done;
    for (const char *s : pending)
        if (state == s) return TaskPhase::Pending;
    for (const char *s : failed)
        if (state == s) return TaskPhase::Failed;
    return TaskPhase::Running;      // RUNNING, CONFIGURING, COMPLETING, SIGNALING, STAGE_OUT, ...
}

// Worked through for "0-3,7,9-13:2%4": the cut at '%' drops the limit, the commas give three
// items, and the last one has the span 9-13 and the step 2, hence 9, 11 and 13.
std::vector<int> parse_task_ids(const std::string &text) {
    std::vector<int> ids;
    std::string list = text.substr(0, text.find('%'));
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(pos, comma - pos);
        // Moved on before the checks below, so that skipping a bad item cannot repeat it for ever.
        pos = comma + 1;
        const std::size_t colon = item.find(':');
        const std::string span = item.substr(0, colon);
        // A step of 0 would keep the loop below from ending, so the step is at least 1.
        const long step = colon == std::string::npos ? 1 : std::max(1L, number(item.substr(colon + 1)));
        const std::size_t dash = span.find('-');
        if (span.empty() || span.find_first_not_of("0123456789-") != std::string::npos) continue;
        // number stops at the dash, so this is the span's first index; a single index is its own
        // last one.
        const long first = number(span);
        const long last = dash == std::string::npos ? first : number(span.substr(dash + 1));
        for (long i = first; i <= last; i += step) ids.push_back(static_cast<int>(i));
    }
    return ids;
}

// Each record is read once and copied for every index it covers: a pending record with "4-7,9"
// gives five entries alike but for the index. A record without ArrayTaskId gives none.
std::vector<TaskState> parse_array_tasks(const std::string &text) {
    std::vector<TaskState> tasks;
    for (const std::string &line : lines_of(text)) {
        TaskState t;
        t.state = field(line, "JobState");
        const std::string exit = field(line, "ExitCode");
        // ExitCode is status and signal joined by a colon: "0:9" is status 0 and signal 9.
        const std::size_t colon = exit.find(':');
        t.exit_code = static_cast<int>(number(exit));
        t.signal = colon == std::string::npos ? 0 : static_cast<int>(number(exit.substr(colon + 1)));
        for (int id : parse_task_ids(field(line, "ArrayTaskId"))) {
            t.task = id;
            tasks.push_back(t);
        }
    }
    return tasks;
}

std::vector<Partition> SlurmClient::partitions() const {
    // -o prints each record on a single line, which parse_partitions needs, as it takes every line
    // for a whole record.
    const ProgramResult r = run_program({"scontrol", "show", "partition", "-o"}, limit_);
    if (!r.ok())
        throw FarmError("cannot ask Slurm for its partitions: scontrol show partition: " + r.failure() +
                        "; check that slurmctld runs and that SLURM_CONF (or /etc/slurm/slurm.conf) names it");
    return parse_partitions(r.out);
}

ClusterLimits SlurmClient::limits() const {
    const ProgramResult r = run_program({"scontrol", "show", "config"}, limit_);
    if (!r.ok())
        throw FarmError("cannot ask Slurm for its limits: scontrol show config: " + r.failure() +
                        "; check that slurmctld runs and that SLURM_CONF (or /etc/slurm/slurm.conf) names it");
    return parse_cluster_limits(r.out);
}

std::string SlurmClient::submit(const std::string &script, const std::vector<std::string> &options,
                                const std::vector<std::string> &arguments) const {
    // SBATCH_WAIT in the environment would make sbatch wait for the job's
    // end and answer with its status; hud farm does the waiting itself.
    std::vector<std::string> argv{"env", "-u", "SBATCH_WAIT", "sbatch", "--parsable"};
    // Options must stand before the script, because sbatch hands whatever follows the script's
    // name to the script as its arguments.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(script);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramResult r = run_program(argv, limit_);
    // Must come before the test of ok(), which is false after a timeout as well: the next message
    // says nothing was submitted, and that is not known when sbatch was killed midway.
    if (r.timed_out)
        throw FarmError("sbatch gave no answer for " + script + " in " + std::to_string(limit_.count() / 1000) +
                        " s; the job may or may not be in the queue: check squeue before submitting again");
    if (!r.ok()) throw FarmError("sbatch refused the job script " + script + ": " + r.failure() + "; nothing was submitted");
    // "JOBID" or "JOBID;CLUSTER".
    const std::string id = r.out.substr(0, r.out.find_first_of(";\n"));
    // Only digits pass as an id, so a warning or empty output is not mistaken for one.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
        throw FarmError("sbatch gave no job id for " + script + " (it said \"" + r.out + "\"); check squeue for the job");
    return id;
}

std::optional<std::vector<TaskState>> SlurmClient::tasks(const std::string &job, std::string &problem) const {
    const ProgramResult r = run_program({"scontrol", "show", "job", "-o", job}, limit_);
    if (r.ok()) return parse_array_tasks(r.out);
    // Here scontrol ran and answered that the job is unknown, which is a result and not a failure:
    // the list is empty and `problem` stays untouched. Other failures give nullopt, so a caller
    // can tell the two apart.
    if (r.started && !r.timed_out && r.err.find("Invalid job id") != std::string::npos) return std::vector<TaskState>{};
    problem = "scontrol show job " + job + ": " + r.failure();
    return std::nullopt;
}

}  // namespace standin
