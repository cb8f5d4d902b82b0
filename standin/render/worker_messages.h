// The message lines of a render's workers, each problem said once: workers
// that meet the same problem in their own frames (a missing plate sequence,
// a background of the wrong size) say it with their own frame numbers.
#ifndef STANDIN_WORKER_MESSAGES_H
#define STANDIN_WORKER_MESSAGES_H

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace standin {

class WorkerMessages {
public:
    // Whether worker `worker`'s line is to be said: a line is said once, and
    // a line that is another worker's said line but for its numbers is that
    // worker's problem again. A worker's own lines that differ in numbers
    // are all said.
    bool first_time(const std::string &line, std::size_t worker);

private:
    std::set<std::string> said_;
    std::map<std::string, std::size_t> shape_said_by_;
};

// The line with every run of digits put as one '#': its shape.
std::string message_shape(const std::string &line);

}  // namespace standin

#endif
