// The editor's side of the live preview: one worker process
// (preview_worker.h) kept by a thread of its own, which starts it, hands it
// one request at a time and reads the answer within a time limit.
//
// A request that is still waiting when a newer one comes is dropped for the
// newer: a preview slower than the typing shows the newest value next, not
// every value in between. A worker that dies, or does not answer within the
// limit, is ended by its process id; the request it was drawing fails with
// the reason, and the next request starts a new worker. The edit itself
// never depends on the worker.
#ifndef STANDIN_PREVIEW_PROCESS_H
#define STANDIN_PREVIEW_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/edit/preview_channel.h"

namespace standin {

class PreviewProcess {
public:
    // `argv` starts a worker (argv[0] the program); it gets the requests on
    // its standard input, a stream socket, and answers there.
    PreviewProcess(std::vector<std::string> argv, std::chrono::milliseconds time_limit);
    // Ends the worker: closes its socket (it exits at the end of the
    // requests), waits up to two seconds, then kills it; joins the thread.
    ~PreviewProcess();
    PreviewProcess(const PreviewProcess &) = delete;
    PreviewProcess &operator=(const PreviewProcess &) = delete;

    struct Result {
        enum Kind { Done, Failed, Dropped };
        Kind kind = Failed;
        std::string png;        // Done
        std::string why;        // Failed: what happened, for the page
        std::string settings;   // Done: the edited filter's settings the replay came to

        static Result failed(std::string why) { return {Failed, {}, std::move(why), {}}; }
    };
    // Any thread; waits for the answer.
    Result render(PreviewRequest request);

    // How many worker processes were started so far.
    int started() const;
    // How many requests wait while one is drawn.
    std::size_t waiting() const;

private:
    struct Job;
    void serve();
    Result draw(const PreviewRequest &request);
    bool start(std::string &why);
    std::string end_worker(bool kill_now);

    const std::vector<std::string> argv_;
    const std::chrono::milliseconds limit_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    int started_ = 0;

    // The serving thread's own.
    pid_t pid_ = -1;
    int fd_ = -1;
    int drawn_ = 0;             // previews the running worker has drawn
    int wake_[2] = {-1, -1};    // a byte in it ends a wait for an answer: the editor is closing
    std::optional<PreviewChannel> channel_;
    std::thread thread_;
};

}  // namespace standin

#endif
