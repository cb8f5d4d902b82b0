/*
 * Starts and stops a private Slurm cluster through a shell script and points this whole process at
 * it with SLURM_CONF, so that the clients run by client() find it.
 */
#include "support/slurm_cluster.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "standin/farm/run_program.h"
#include "support/paths.h"

namespace hudtest {

namespace {

std::string script() { return source_dir() + "/tests/support/slurm_cluster.sh"; }

}  // namespace

SlurmCluster::SlurmCluster(const std::string &extra_conf) {
    const std::string folder = dir_.file("cluster");
    const standin::ProgramResult r = standin::run_program(
        {"env", "SLURM_CLUSTER_EXTRA=" + extra_conf, "bash", script(), "start", folder, std::to_string(::getpid())},
        std::chrono::seconds(90));
    // A throw here leaves SLURM_CONF untouched; the destructor does not run then, but the dir_
    // member still removes its folder.
    if (!r.ok()) throw std::runtime_error("the test cluster did not start: " + r.failure() + "\n" + r.out + r.err);
    conf_ = folder + "/slurm.conf";
    if (const char *c = std::getenv("SLURM_CONF")) {
        had_conf_ = true;
        // Copied at once, since the setenv below may invalidate the pointer getenv returned.
        previous_conf_ = c;
    }
    ::setenv("SLURM_CONF", conf_.c_str(), 1);
}

SlurmCluster::~SlurmCluster() {
    // The script still finds its folder, as dir_ is destroyed only after this body.
    standin::run_program({"bash", script(), "stop", dir_.file("cluster")}, std::chrono::seconds(90));
    if (had_conf_) ::setenv("SLURM_CONF", previous_conf_.c_str(), 1);
    else ::unsetenv("SLURM_CONF");
}

int SlurmCluster::cpus() const {
    // stoi stops at the line's end: "4\n" gives 4.
    return std::stoi(client({"sinfo", "-h", "-o", "%c"}));
}

std::string SlurmCluster::client(const std::vector<std::string> &argv) const {
    const standin::ProgramResult r = standin::run_program(argv, std::chrono::seconds(30));
    if (!r.ok()) throw std::runtime_error(argv[0] + ": " + r.failure());
    return r.out;
}

std::string SlurmCluster::queued_jobs() const { return client({"squeue", "-h", "-o", "%i"}); }

}  // namespace hudtest
