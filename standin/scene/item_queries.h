// The answers to item queries (by identifier and name, the next item of a
// type, children in order) precomputed from an item list, each in constant
// time: a module walking 100,000 items one query at a time would otherwise
// search the list once per query.
#ifndef STANDIN_SCENE_ITEM_QUERIES_H
#define STANDIN_SCENE_ITEM_QUERIES_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/lwhost.h"

namespace standin {

struct Item;

class ItemQueries {
public:
    // Empty: answers for no list (covers() is false for any list of items).
    ItemQueries() = default;
    explicit ItemQueries(const std::vector<Item> &items);

    // Whether this was made from a list of `count` items. A list changed in
    // place after it was made is not told apart: make it again.
    bool covers(std::size_t count) const { return built_ && count == count_; }

    // The first item with this identifier or name, or -1 (always -1 for
    // identifier 0).
    int index_of(LWItemID id) const;
    int index_of(const std::string &name) const;
    // The first item of a type, or -1.
    int first_of_type(int type) const;
    // The next item after item `index` of the same type, or -1.
    int next_of_type(int index) const { return next_of_type_[static_cast<std::size_t>(index)]; }
    // The first item after `after` (-1: from the start) whose parent is
    // `parent` (-1: the roots), or -1.
    int child_after(int parent, int after) const;

private:
    bool built_ = false;
    std::size_t count_ = 0;
    std::unordered_map<LWItemID, int> by_id_;
    std::unordered_map<std::string, int> by_name_;
    std::unordered_map<int, int> first_of_type_;
    std::vector<int> next_of_type_;
    std::vector<int> parent_;                   // each item's, -1 for a root or a parent out of the list
    std::vector<int> next_sibling_;             // the next item of the same parent, or -1
    std::vector<std::size_t> children_from_;    // per parent + 1: where its children start in children_
    std::vector<int> children_;                 // every item, grouped by parent (roots first), in list order
};

}  // namespace standin

#endif
