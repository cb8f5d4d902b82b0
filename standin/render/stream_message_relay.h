// The messages of a render's stream workers, read on a thread of their own
// and printed on the console, each problem once.
#ifndef STANDIN_STREAM_MESSAGE_RELAY_H
#define STANDIN_STREAM_MESSAGE_RELAY_H

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "standin/render/console.h"
#include "standin/render/stream_workers.h"
#include "standin/render/worker_messages.h"

namespace standin {

// The workers' messages, read by a thread that prints each line once
// (workers meeting the same problem say it once).
class MessageRelay {
public:
    MessageRelay(const std::vector<StreamWorker> &workers, RenderConsole &console) : console_(console) {
        for (const StreamWorker &w : workers)
            if (w.messages >= 0) fds_.push_back({w.messages, POLLIN, 0});
        partial_.resize(fds_.size());
        thread_ = std::thread([this] { relay(); });
    }
    ~MessageRelay() { thread_.join(); }

    // The render is stopping its workers itself (it has said why): a worker's
    // own "interrupted by signal" line, its answer to that stop, is not news.
    void stopping_workers() { stopping_ = true; }

private:
    void take(const std::string &line, std::size_t worker) {
        if (stopping_ && line.rfind("hud: interrupted by signal ", 0) == 0) return;
        if (said_.first_time(line, worker)) console_.say(line);
    }
    void relay();

    RenderConsole &console_;
    std::vector<pollfd> fds_;
    std::vector<std::string> partial_;
    WorkerMessages said_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace standin

#endif
