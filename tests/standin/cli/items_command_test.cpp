// hud items: the listing, and a scene that cannot be read.
#include <gtest/gtest.h>

#include <sstream>

#include "standin/cli/items_command.h"

namespace {

TEST(Items, ListsIdentifiersTypesAndParentsInSceneOrder) {
    const standin::Scene scene = standin::Scene::parse(R"({"items": [
        {"name": "Jet", "type": "object"},
        {"name": "Cockpit", "type": "camera", "parent": "Jet"},
        {"name": "Sun", "type": "light", "id": 7},
        {"name": "Tower", "type": "object"}]})",
                                                       "items.json");
    std::ostringstream out;
    standin::list_items(scene, out);
    // Items without an id are numbered per type: Jet and Tower get 0x10000001 and 0x10000002
    // although two items stand between them, and Cockpit gets 0x30000001. Sun keeps its given 7.
    EXPECT_EQ(out.str(),
              "id         type    name     parent\n"
              "268435457  object  Jet      -\n"
              "805306369  camera  Cockpit  Jet\n"
              "7          light   Sun      -\n"
              "268435458  object  Tower    -\n");
}

TEST(Items, KeyedScalesShowTheRangeTheyHold) {
    const standin::Scene scene = standin::Scene::parse(R"({"items": [
        {"name": "jet", "type": "object", "scale": [2, 2, 2]},
        {"name": "jet.airspeed", "type": "object", "scale": [[0, [12.5, 12.5, 12.5]], [5, [40, 40, 40]], [9, [3, 3, 3]]]}]})",
                                                       "items.json");
    std::ostringstream out;
    standin::list_items(scene, out);
    // The range spans all keys, not first to last: 12.5, 40, 3 gives 3 to 40. The constant scale
    // of jet shows as "-", and the holds column is absent from the listing above, where no item
    // has keys. The dot in jet.airspeed sets no parent.
    EXPECT_EQ(out.str(),
              "id         type    name          parent  holds\n"
              "268435457  object  jet           -       -\n"
              "268435458  object  jet.airspeed  -       scale 3 to 40\n");
}

TEST(Items, ASceneThatCannotBeReadIsAUsageError) {
    std::ostringstream out, err;
    // The failure must come back as status 2 with the path in err; an exception escaping run_items
    // would fail the test.
    EXPECT_EQ(standin::run_items("/nonexistent/scene.json", out, err), 2);
    EXPECT_NE(err.str().find("/nonexistent/scene.json"), std::string::npos) << err.str();
}

}  // namespace
