// Item queries precomputed from an item list: tables by identifier, name and
// type, and the children of each item in list order.
#include "standin/scene/item_queries.h"

#include <algorithm>

#include "standin/scene/scene.h"

namespace standin {

namespace {

// The parent of an item whose parent index lies outside the list: no query
// reaches it as a child (a parent is named by an item of the list, or none).
constexpr int kNoParentGroup = -2;

}  // namespace

ItemQueries::ItemQueries(const std::vector<Item> &items) : built_(true), count_(items.size()) {
    const int n = static_cast<int>(items.size());
    by_id_.reserve(items.size());
    by_name_.reserve(items.size());
    next_of_type_.assign(items.size(), -1);
    parent_.assign(items.size(), kNoParentGroup);
    next_sibling_.assign(items.size(), -1);
    std::unordered_map<int, int> last_of_type;
    std::vector<int> last_child(items.size() + 1, -1);     // per parent + 1
    std::vector<std::size_t> child_count(items.size() + 1, 0);
    for (int i = 0; i < n; ++i) {
        const Item &item = items[static_cast<std::size_t>(i)];
        // The first item of an identifier or a name keeps it.
        if (item.id != 0) by_id_.emplace(item.id, i);
        by_name_.emplace(item.name, i);
        if (const auto [last, added] = last_of_type.try_emplace(item.type, i); added) {
            first_of_type_.emplace(item.type, i);
        } else {
            next_of_type_[static_cast<std::size_t>(last->second)] = i;
            last->second = i;
        }
        if (item.parent < -1 || item.parent >= n) continue;
        parent_[static_cast<std::size_t>(i)] = item.parent;
        int &last_sibling = last_child[static_cast<std::size_t>(item.parent + 1)];
        if (last_sibling >= 0) next_sibling_[static_cast<std::size_t>(last_sibling)] = i;
        last_sibling = i;
        ++child_count[static_cast<std::size_t>(item.parent + 1)];
    }
    children_from_.assign(items.size() + 2, 0);
    for (std::size_t g = 0; g < child_count.size(); ++g) children_from_[g + 1] = children_from_[g] + child_count[g];
    children_.resize(children_from_.back());
    std::vector<std::size_t> filled(children_from_.begin(), children_from_.end() - 1);
    for (int i = 0; i < n; ++i)
        if (const int p = parent_[static_cast<std::size_t>(i)]; p != kNoParentGroup)
            children_[filled[static_cast<std::size_t>(p + 1)]++] = i;
}

int ItemQueries::index_of(LWItemID id) const {
    if (id == 0) return -1;
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? -1 : found->second;
}

int ItemQueries::index_of(const std::string &name) const {
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? -1 : found->second;
}

int ItemQueries::first_of_type(int type) const {
    const auto found = first_of_type_.find(type);
    return found == first_of_type_.end() ? -1 : found->second;
}

int ItemQueries::child_after(int parent, int after) const {
    if (parent < -1 || parent >= static_cast<int>(count_)) return -1;
    if (after >= 0 && parent_[static_cast<std::size_t>(after)] == parent)
        return next_sibling_[static_cast<std::size_t>(after)];
    // `after` is not one of the children: the first of them that comes later.
    const auto begin = children_.begin() + static_cast<std::ptrdiff_t>(children_from_[static_cast<std::size_t>(parent + 1)]);
    const auto end = children_.begin() + static_cast<std::ptrdiff_t>(children_from_[static_cast<std::size_t>(parent + 2)]);
    const auto found = std::upper_bound(begin, end, after);
    return found == end ? -1 : *found;
}

}  // namespace standin
