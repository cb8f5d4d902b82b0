// Items handed from one thread to the next, in order: pop waits for one and
// returns false once the queue is closed and empty.
#ifndef STANDIN_RENDER_HANDOFF_H
#define STANDIN_RENDER_HANDOFF_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace standin {

template <typename T>
class Handoff {
public:
    void push(T item) {
        {
            std::lock_guard<std::mutex> lock(m_);
            q_.push_back(std::move(item));
        }
        cv_.notify_one();
    }
    // The oldest; false when the queue was closed and none is left.
    bool pop(T &item) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !q_.empty() || closed_; });
        if (q_.empty()) return false;
        item = std::move(q_.front());
        q_.pop_front();
        return true;
    }
    void close() {
        {
            std::lock_guard<std::mutex> lock(m_);
            closed_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> q_;
    bool closed_ = false;
};

}  // namespace standin

#endif
