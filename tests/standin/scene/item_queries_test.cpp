// The scene's item queries answered from precomputed tables: every query on
// every identifier (known, unknown, 0) and pair of identifiers gets the
// answer of a plain search through the list, on a scene as read, on odd
// lists built by hand, and on a list changed after the scene was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/scene/scene.h"
#include "support/scene_items.h"

namespace {

using standin::Item;
using standin::Scene;

// The queries answered by searching the list item by item.
struct ReferenceScan {
    const std::vector<Item> &items;

    int index_of(LWItemID id) const {
        if (id == 0) return -1;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id) return static_cast<int>(i);
        return -1;
    }
    int index_of(const std::string &n) const {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].name == n) return static_cast<int>(i);
        return -1;
    }
    LWItemID first(int type) const {
        for (const Item &it : items)
            if (it.type == type) return it.id;
        return 0;
    }
    LWItemID next(LWItemID item) const {
        const int i = index_of(item);
        if (i < 0) return 0;
        for (std::size_t j = i + 1; j < items.size(); ++j)
            if (items[j].type == items[i].type) return items[j].id;
        return 0;
    }
    LWItemID firstChild(LWItemID parent) const {
        const int p = parent ? index_of(parent) : -1;
        if (parent && p < 0) return 0;
        for (const Item &it : items)
            if (it.parent == p) return it.id;
        return 0;
    }
    LWItemID nextChild(LWItemID parent, LWItemID prev) const {
        const int p = parent ? index_of(parent) : -1;
        const int i = index_of(prev);
        if ((parent && p < 0) || i < 0) return 0;
        for (std::size_t j = i + 1; j < items.size(); ++j)
            if (items[j].parent == p) return items[j].id;
        return 0;
    }
    LWItemID parent(LWItemID item) const {
        const int i = index_of(item);
        return i >= 0 && items[i].parent >= 0 ? items[items[i].parent].id : 0;
    }
    int type(LWItemID item) const {
        const int i = index_of(item);
        return i >= 0 ? items[i].type : -1;
    }
};

constexpr LWItemID kUnknownIds[] = {12345, 0xffffffffu, (LWI_OBJECT + 1) << 28 | 99};

// Every query on the scene against the plain search: each item's identifier
// and name, unknown ones, 0, and every pair of them for nextChild.
void expect_answers_of_a_search(const Scene &scene, const std::string &label) {
    SCOPED_TRACE(label);
    const ReferenceScan scan{scene.items};
    std::vector<LWItemID> ids{0};
    std::vector<std::string> names{"", "no such item"};
    for (const Item &item : scene.items) {
        ids.push_back(item.id);
        names.push_back(item.name);
    }
    ids.insert(ids.end(), std::begin(kUnknownIds), std::end(kUnknownIds));
    for (int type : {int{LWI_OBJECT}, int{LWI_LIGHT}, int{LWI_CAMERA}, 7, -1}) EXPECT_EQ(scene.first(type), scan.first(type)) << type;
    for (const std::string &name : names) EXPECT_EQ(scene.index_of(name), scan.index_of(name)) << name;
    for (LWItemID id : ids) {
        SCOPED_TRACE("item " + std::to_string(id));
        EXPECT_EQ(scene.index_of(id), scan.index_of(id));
        EXPECT_EQ(scene.known(id), scan.index_of(id) >= 0);
        EXPECT_EQ(scene.next(id), scan.next(id));
        EXPECT_EQ(scene.firstChild(id), scan.firstChild(id));
        EXPECT_EQ(scene.parent(id), scan.parent(id));
        EXPECT_EQ(scene.type(id), scan.type(id));
        for (LWItemID prev : ids) EXPECT_EQ(scene.nextChild(id, prev), scan.nextChild(id, prev)) << "after " << prev;
    }
}

// Roots and children interleaved, children listed before their parent, a
// chain three deep, every type, explicit and default identifiers.
const char *kFamily = R"({
  "items": [
    { "name": "Wing", "type": "object", "parent": "Jet" },
    { "name": "Jet", "type": "object" },
    { "name": "Sun", "type": "light" },
    { "name": "Cockpit", "type": "camera", "parent": "Jet" },
    { "name": "Tower", "type": "object", "id": 77 },
    { "name": "Flap", "type": "object", "parent": "Wing" },
    { "name": "Beacon", "type": "light", "parent": "Tower" },
    { "name": "Tail", "type": "camera" },
    { "name": "Gear", "type": "object", "parent": "Jet" },
    { "name": "Moon", "type": "light" }
  ]
})";

TEST(ItemQueries, ASceneAsReadAnswersAsASearchOfItsList) {
    expect_answers_of_a_search(Scene::parse(kFamily, "family.json"), "family");
    expect_answers_of_a_search(Scene::parse(R"({"items": []})", "empty.json"), "no items");
}

// A few answers spelled out, so that the search above is itself checked.
TEST(ItemQueries, WalksInTheOrderOfTheList) {
    const Scene s = Scene::parse(kFamily, "family.json");
    const auto id = [&](const char *name) { return s.items[s.index_of(std::string(name))].id; };
    std::vector<std::string> objects, children_of_jet, roots;
    for (LWItemID i = s.first(LWI_OBJECT); i; i = s.next(i)) objects.emplace_back(s.name(i));
    for (LWItemID i = s.firstChild(id("Jet")); i; i = s.nextChild(id("Jet"), i)) children_of_jet.emplace_back(s.name(i));
    for (LWItemID i = s.firstChild(0); i; i = s.nextChild(0, i)) roots.emplace_back(s.name(i));
    EXPECT_EQ(objects, (std::vector<std::string>{"Wing", "Jet", "Tower", "Flap", "Gear"}));
    EXPECT_EQ(children_of_jet, (std::vector<std::string>{"Wing", "Cockpit", "Gear"}));
    EXPECT_EQ(roots, (std::vector<std::string>{"Jet", "Sun", "Tower", "Tail", "Moon"}));
    // After an item that is not its child: the parent's first child further on.
    EXPECT_EQ(s.nextChild(id("Jet"), id("Sun")), id("Cockpit"));
    EXPECT_EQ(s.nextChild(id("Jet"), id("Gear")), 0u);
    EXPECT_EQ(s.parent(id("Flap")), id("Wing"));
    EXPECT_EQ(s.first(LWI_LIGHT), id("Sun"));
    EXPECT_EQ(s.index_of(LWItemID{77}), 4);
}

using hudtest::item;

// Lists a scene file cannot give, built by hand as tests and imports build
// them: identifiers and names given twice (the first keeps them), an
// identifier 0, a parent index below -1, an unknown type.
TEST(ItemQueries, OddListsBuiltByHandAnswerAsASearch) {
    const struct {
        const char *label;
        std::vector<Item> items;
    } cases[] = {
        {"an identifier and a name twice",
         {item("A", LWI_OBJECT, 5), item("B", LWI_OBJECT, 5, 0), item("A", LWI_LIGHT, 6, 1), item("C", LWI_OBJECT, 7, 0)}},
        {"identifier 0", {item("Zero", LWI_OBJECT, 0), item("Child", LWI_OBJECT, 3, 0), item("Other", LWI_OBJECT, 0, 0)}},
        {"a parent index below -1", {item("A", LWI_OBJECT, 1, -2), item("B", LWI_OBJECT, 2, -5), item("C", LWI_OBJECT, 3)}},
        {"an unknown type", {item("A", 7, 1), item("B", LWI_CAMERA, 2), item("C", 7, 3, 1)}},
    };
    for (const auto &c : cases) {
        Scene s;
        s.items = c.items;
        expect_answers_of_a_search(s, std::string(c.label) + ", not indexed");
        s.index_items();
        expect_answers_of_a_search(s, std::string(c.label) + ", indexed");
    }
}

// Items added, removed and changed in place after the scene was read.
TEST(ItemQueries, AListChangedAfterTheSceneWasReadAnswersAsASearch) {
    Scene s = Scene::parse(kFamily, "family.json");
    s.items.push_back(item("Late", LWI_OBJECT, 900, 1));
    expect_answers_of_a_search(s, "an item added");
    s.index_items();
    expect_answers_of_a_search(s, "an item added, indexed again");

    s.items[0].parent = 4;             // Wing moves under Tower
    s.items[2].type = LWI_OBJECT;      // Sun becomes an object
    s.items[3].id = 901;
    s.index_items();
    expect_answers_of_a_search(s, "items changed in place, indexed again");

    s.items.erase(s.items.begin() + 5, s.items.end());
    expect_answers_of_a_search(s, "items removed");
    s.index_items();
    expect_answers_of_a_search(s, "items removed, indexed again");

    // A copy answers from its own list.
    Scene copy = s;
    copy.items[1].name = "Renamed";
    copy.index_items();
    expect_answers_of_a_search(copy, "a copy changed");
    expect_answers_of_a_search(s, "the original of the copy");
}

}  // namespace
