// JSON documents parsed as nlohmann parses them, and freed from their
// leaves without allocating.
#include <gtest/gtest.h>

#include <string>

#include "standin/scene/json_document.h"

namespace {

// The wrapper has to build the same value as the library and let its exception types through:
// parse_error for broken syntax and for text after the value, out_of_range for a number such as
// 1e400 that no double can hold.
TEST(JsonDocument, ParsesAndRefusesAsTheLibraryDoes) {
    const nlohmann::json doc = standin::parse_json_document(R"({"a": [1, 2.5, "x", null, true, {"b": []}]})");
    EXPECT_EQ(doc, nlohmann::json::parse(R"({"a": [1, 2.5, "x", null, true, {"b": []}]})"));
    EXPECT_THROW(standin::parse_json_document("{\"a\": [1,}"), nlohmann::json::parse_error);
    EXPECT_THROW(standin::parse_json_document("[1] 2"), nlohmann::json::parse_error);
    EXPECT_THROW(standin::parse_json_document("[1e400]"), nlohmann::json::out_of_range);
}

TEST(JsonDocument, DismantlingLeavesNull) {
    for (const char *text : {"[]", "{}", "7", R"([[[[1]], {"k": [2, {"x": {}}]}], 3])",
                             R"({"z": {"y": {"x": [[], [[]]]}}, "a": 1})"}) {
        nlohmann::json doc = nlohmann::json::parse(text);
        standin::dismantle_json(doc);
        EXPECT_TRUE(doc.is_null()) << text;
    }
    nlohmann::json wide = nlohmann::json::array();
    // Tries width where the texts above try depth: one array over 100000 objects, each holding an
    // array of its own.
    for (int i = 0; i < 100000; ++i) wide.push_back({{"k", {i, i}}});
    standin::dismantle_json(wide);
    EXPECT_TRUE(wide.is_null());
}

}  // namespace
