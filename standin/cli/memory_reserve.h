// Memory kept back for the way out of an exhausted allocation: while one is
// held, the first allocation that fails frees the reserve and throws
// std::bad_alloc, so that the destructors that run as the error unwinds
// (some of which allocate) and the one-line message find memory, instead of
// the program aborting.
#ifndef STANDIN_CLI_MEMORY_RESERVE_H
#define STANDIN_CLI_MEMORY_RESERVE_H

#include <cstddef>
#include <new>

namespace standin {

class MemoryReserve {
public:
    explicit MemoryReserve(std::size_t bytes = std::size_t{32} << 20);
    ~MemoryReserve();
    MemoryReserve(const MemoryReserve &) = delete;
    MemoryReserve &operator=(const MemoryReserve &) = delete;

private:
    std::new_handler previous_;
};

}  // namespace standin

#endif
