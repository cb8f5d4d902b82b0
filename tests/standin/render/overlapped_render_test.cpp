// One process's render with reading and writing on threads of their own:
// every frame read, passed and written once, in order, the pass on the
// calling thread; a failure in any stage writes the frames before it and
// nothing after; a stop writes the frames passed; the frames go round.
#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "standin/render/overlapped_render.h"

namespace {

using standin::Frame;
using standin::FrameRange;
using standin::FrameStages;

// Stages over frames of one byte a pixel value: read writes the frame
// number, the pass adds one, write records what it got.
struct Recorder {
    std::mutex m;
    std::vector<int> read, passed, written;
    std::vector<int> values;
    std::set<const uint8_t *> buffers;      // every frame memory the stages saw
    std::thread::id pass_thread;
    int fail_read = -1, fail_pass = -1, fail_write = -1, stop_after = -1;

    FrameStages stages() {
        FrameStages s;
        s.read = [this](int n, Frame &into) {
            if (n == fail_read) throw std::runtime_error("read " + std::to_string(n));
            into.resize(4, 2);
            into.fill(static_cast<uint8_t>(n), 0, 0, 255);
            std::lock_guard<std::mutex> lock(m);
            read.push_back(n);
            buffers.insert(into.data());
        };
        s.pass = [this](int n, const Frame &in, Frame &out) {
            if (n == fail_pass) throw std::runtime_error("pass " + std::to_string(n));
            out.resize(in.width(), in.height());
            out.fill(static_cast<uint8_t>(in.data()[0] + 1), 0, 0, 255);
            std::lock_guard<std::mutex> lock(m);
            passed.push_back(n);
            pass_thread = std::this_thread::get_id();
            buffers.insert(out.data());
        };
        s.write = [this](int n, const Frame &out) {
            if (n == fail_write) throw std::runtime_error("write " + std::to_string(n));
            std::lock_guard<std::mutex> lock(m);
            written.push_back(n);
            values.push_back(out.data()[0]);
        };
        s.stop = [this] {
            std::lock_guard<std::mutex> lock(m);
            return stop_after >= 0 && static_cast<int>(passed.size()) > stop_after;
        };
        return s;
    }
};

std::vector<int> frames(int first, int last) {
    std::vector<int> v;
    for (int n = first; n <= last; ++n) v.push_back(n);
    return v;
}

TEST(OverlappedRender, EveryFrameOnceInOrderThePassOnTheCallingThread) {
    Recorder r;
    EXPECT_TRUE(standin::run_overlapped(FrameRange{3, 40}, r.stages()));
    EXPECT_EQ(r.read, frames(3, 40));
    EXPECT_EQ(r.passed, frames(3, 40));
    EXPECT_EQ(r.written, frames(3, 40));
    for (std::size_t k = 0; k < r.values.size(); ++k) EXPECT_EQ(r.values[k], r.written[k] + 1);
    EXPECT_EQ(r.pass_thread, std::this_thread::get_id());
    // Two frames read ahead and two waiting to be written, reused throughout.
    EXPECT_LE(r.buffers.size(), 4u);
}

TEST(OverlappedRender, AFailureWritesTheFramesBeforeItAndNothingAfter) {
    struct Case {
        const char *what;
        int Recorder::*stage;
        int at;
        const char *says;
    };
    const Case cases[] = {
        {"read", &Recorder::fail_read, 7, "read 7"},
        {"pass", &Recorder::fail_pass, 7, "pass 7"},
        {"write", &Recorder::fail_write, 7, "write 7"},
        {"read of the first frame", &Recorder::fail_read, 0, "read 0"},
        {"write of the last frame", &Recorder::fail_write, 19, "write 19"},
    };
    for (const Case &c : cases) {
        Recorder r;
        r.*c.stage = c.at;
        try {
            standin::run_overlapped(FrameRange{0, 19}, r.stages());
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), c.says) << c.what;
        }
        EXPECT_EQ(r.written, frames(0, c.at - 1)) << c.what;
    }
}

TEST(OverlappedRender, AStopWritesTheFramesPassed) {
    Recorder r;
    r.stop_after = 4;
    EXPECT_FALSE(standin::run_overlapped(FrameRange{0, 99}, r.stages()));
    EXPECT_EQ(r.passed, frames(0, 4));
    EXPECT_EQ(r.written, r.passed);
}

TEST(OverlappedRender, OneFrameAtTheEndOfTheIntRange) {
    Recorder r;
    EXPECT_TRUE(standin::run_overlapped(FrameRange{INT_MAX, INT_MAX}, r.stages()));
    EXPECT_EQ(r.written, std::vector<int>{INT_MAX});
}

}  // namespace
