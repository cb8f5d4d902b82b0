// A private one-node Slurm cluster for the tests of one process, started by
// slurm_cluster.sh in a fresh folder: SLURM_CONF is set in this process's
// environment while it runs, so that every hud and Slurm client it starts
// talks to it. The destructor stops it (cancelling jobs, stopping the
// daemons by pid, killing leftovers); should this process die first, the
// script's guard does.
#ifndef HUD_TESTS_SUPPORT_SLURM_CLUSTER_H
#define HUD_TESTS_SUPPORT_SLURM_CLUSTER_H

#include <string>
#include <vector>

#include "support/tempdir.h"

namespace hudtest {

class SlurmCluster {
public:
    // Starts it and waits for its node to be idle; `extra_conf` is added to
    // its slurm.conf (lines such as "MaxArraySize=3"). Throws
    // std::runtime_error with the script's messages (the daemons' logs) when
    // it does not come up.
    explicit SlurmCluster(const std::string &extra_conf = "");
    ~SlurmCluster();
    SlurmCluster(const SlurmCluster &) = delete;
    SlurmCluster &operator=(const SlurmCluster &) = delete;

    const std::string &conf() const { return conf_; }
    // The CPUs of its one node.
    int cpus() const;

    // Runs a Slurm client (squeue, scancel, sbatch ...) against it; its
    // standard output, or throws std::runtime_error when it fails.
    std::string client(const std::vector<std::string> &argv) const;
    // The ids of the jobs it has queued or running.
    std::string queued_jobs() const;

private:
    TempDir dir_;
    std::string conf_;
    std::string previous_conf_;
    bool had_conf_ = false;
};

}  // namespace hudtest

#endif
