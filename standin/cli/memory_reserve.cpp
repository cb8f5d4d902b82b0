#include "standin/cli/memory_reserve.h"

#include <cstdlib>

namespace standin {

namespace {

// One reserve at a time; allocated with malloc, so that freeing it never
// runs through operator new's handler.
void *reserve = nullptr;

void release_and_throw() {
    std::free(reserve);
    reserve = nullptr;
    std::set_new_handler(nullptr);      // a second failure throws at once
    throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve(std::size_t bytes) : previous_(std::get_new_handler()) {
    reserve = std::malloc(bytes);
    std::set_new_handler(&release_and_throw);
}

MemoryReserve::~MemoryReserve() {
    std::free(reserve);
    reserve = nullptr;
    std::set_new_handler(previous_);
}

}  // namespace standin
