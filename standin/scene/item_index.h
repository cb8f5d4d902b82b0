// Items of a list being read, found by name and by identifier.
#ifndef STANDIN_SCENE_ITEM_INDEX_H
#define STANDIN_SCENE_ITEM_INDEX_H

#include <string>
#include <unordered_map>

#include "standin/scene/scene.h"

namespace standin {

// Items of a list being read, found by name and by identifier without a
// search through the list: a scene of 100,000 items (an import of a large
// glTF file) would take minutes searched one by one.
class ItemIndex {
public:
    int by_name(const std::string &name) const {
        const auto found = names_.find(name);
        return found == names_.end() ? -1 : found->second;
    }
    int by_id(LWItemID id) const {
        const auto found = ids_.find(id);
        return found == ids_.end() ? -1 : found->second;
    }
    // The first item of a name or identifier keeps it.
    void add(const Item &item, int index) {
        names_.emplace(item.name, index);
        ids_.emplace(item.id, index);
    }

private:
    std::unordered_map<std::string, int> names_;
    std::unordered_map<LWItemID, int> ids_;
};

}  // namespace standin

#endif
