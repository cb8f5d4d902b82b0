// A farm run that cannot be set up as asked: a bad option for the scheduler,
// a path a job script cannot hold, a scheduler that cannot be reached. The
// text says what failed and what to do; nothing has been submitted.
#ifndef STANDIN_FARM_FARM_ERROR_H
#define STANDIN_FARM_FARM_ERROR_H

#include <stdexcept>

namespace standin {

class FarmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace standin

#endif
