// The stream workers' messages on the console: each line passed on, but a
// worker's "interrupted" answer to the render's own stop is not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "standin/render/stream_message_relay.h"

namespace {

// What the relay prints of `text`, written by one worker, when the render
// has (or has not) begun to stop its workers before the worker writes.
std::string relayed(const std::string &text, bool stopping) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::vector<standin::StreamWorker> workers(1);
    workers[0].messages = fds[0];
    std::ostringstream err;
    standin::RenderConsole console(1, false, err);
    {
        standin::MessageRelay relay(workers, console);
        if (stopping) relay.stopping_workers();
        EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fds[1]);
    }
    ::close(fds[0]);
    return err.str();
}

TEST(MessageRelay, AWorkersAnswerToTheRendersOwnStopIsNotPassedOn) {
    const std::string interrupted = "hud: interrupted by signal 15, and the frame in hand did not finish\n";
    const std::string failure = "hud: frame 7: the background could not be read\n";

    EXPECT_EQ(relayed(failure + interrupted, false), failure + interrupted);
    EXPECT_EQ(relayed(failure + interrupted, true), failure);
    // A line cut off by the worker's end is passed on as it is.
    EXPECT_EQ(relayed("hud: frame 3: no room left", true), "hud: frame 3: no room left\n");
}

}  // namespace
