/*
 * Filters repeated worker messages by exact text and by shape, the first worker to use a shape
 * owning it.
 */
#include "standin/render/worker_messages.h"

namespace standin {

std::string message_shape(const std::string &line) {
    std::string shape;
    shape.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (!digit) shape += line[i];
        else if (i == 0 || !(line[i - 1] >= '0' && line[i - 1] <= '9')) shape += '#';
    }
    return shape;
}

bool WorkerMessages::first_time(const std::string &line, std::size_t worker) {
    if (said_.count(line)) return false;
    const auto [at, is_new] = shape_said_by_.emplace(message_shape(line), worker);
    // emplace keeps the earlier owner: after worker 0's "frame 3", worker 1's "frame 9" is
    // refused, worker 0's "frame 4" passes.
    if (!is_new && at->second != worker) return false;
    said_.insert(line);
    return true;
}

}  // namespace standin
