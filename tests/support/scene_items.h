// Scene items built by hand, for tests of what reads item lists.
#ifndef HUD_TESTS_SUPPORT_SCENE_ITEMS_H
#define HUD_TESTS_SUPPORT_SCENE_ITEMS_H

#include <string>

#include "standin/scene/scene.h"

namespace hudtest {

// An item of `type` (LWI_OBJECT, ...) named `name` with identifier `id`, its
// parent the item at index `parent` of its list (-1: none).
inline standin::Item item(const std::string &name, int type, LWItemID id, int parent = -1) {
    standin::Item i;
    i.name = name;
    i.type = type;
    i.id = id;
    i.parent = parent;
    return i;
}

}  // namespace hudtest

#endif
