// A GoogleTest fixture whose suite shares one private Slurm cluster, started
// once before its first test with `ExtraConf` added to slurm.conf; each test
// fails at once with the cluster's messages when it did not come up.
#ifndef HUD_TESTS_SUPPORT_SLURM_CLUSTER_SUITE_H
#define HUD_TESTS_SUPPORT_SLURM_CLUSTER_SUITE_H

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

#include "support/slurm_cluster.h"

namespace hudtest {

template <const char *ExtraConf>
class SlurmClusterSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            cluster_ = std::make_unique<SlurmCluster>(ExtraConf);
        } catch (const std::exception &e) {
            cluster_error_ = e.what();
        }
    }
    static void TearDownTestSuite() { cluster_.reset(); }

    void SetUp() override {
        if (!cluster_) FAIL() << cluster_error_;
    }

    static inline std::unique_ptr<SlurmCluster> cluster_;
    static inline std::string cluster_error_;
};

}  // namespace hudtest

#endif
