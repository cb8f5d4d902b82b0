// Records that a long session keeps only the recent part of.
#ifndef STANDIN_BOUNDED_HISTORY_H
#define STANDIN_BOUNDED_HISTORY_H

#include <cstddef>
#include <iterator>
#include <vector>

namespace standin {

// With a bound above 0: once `records` holds twice the bound, the oldest are
// dropped down to the bound (in blocks, so that appending stays cheap).
template <typename T>
void drop_oldest(std::vector<T> &records, std::size_t bound) {
    if (bound == 0 || records.size() < 2 * bound) return;
    records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(bound));
}

}  // namespace standin

#endif
