// Items handed from one thread to the next, in order: pop waits for one and
// returns false once the queue is closed and empty; push waits while the
// queue holds `capacity` items (no bound by default).
#ifndef STANDIN_RENDER_HANDOFF_H
#define STANDIN_RENDER_HANDOFF_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace standin {

template <typename T>
class Handoff {
public:
    explicit Handoff(std::size_t capacity = static_cast<std::size_t>(-1)) : capacity_(capacity) {}
    // Adds an item once there is room; false (the item dropped) when the
    // queue was closed while it waited.
    bool push(T item) {
        {
            std::unique_lock<std::mutex> lock(m_);
            room_.wait(lock, [&] { return q_.size() < capacity_ || closed_; });
            if (closed_ && q_.size() >= capacity_) return false;
            q_.push_back(std::move(item));
        }
        cv_.notify_one();
        return true;
    }
    // The oldest; false when the queue was closed and none is left.
    bool pop(T &item) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !q_.empty() || closed_; });
        if (q_.empty()) return false;
        item = std::move(q_.front());
        q_.pop_front();
        room_.notify_one();
        return true;
    }
    void close() {
        {
            std::lock_guard<std::mutex> lock(m_);
            closed_ = true;
        }
        cv_.notify_all();
        room_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable room_;
    std::deque<T> q_;
    std::size_t capacity_;
    bool closed_ = false;
};

}  // namespace standin

#endif
