// The nesting check finds the first bracket too deep, outside strings only.
#include "standin/scene/json_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace standin {
namespace {

TEST(JsonNesting, FindsTheFirstBracketBeyondTheBound) {
    const auto npos = std::string_view::npos;
    struct Case {
        std::string text;
        std::size_t max;
        std::size_t at;
    } cases[] = {
        {"", 2, npos},
        {"[[1]]", 2, npos},
        {"[[[1]]]", 2, 2},
        {R"({"a": {"b": [1]}})", 2, 12},
        {R"({"a": "[[[[[[", "b": 1})", 1, npos},      // brackets in a string
        {R"({"a": "\"[[[[", "b": [[1]]})", 2, 22},    // an escaped quote keeps the string open
        {"[][][][][]", 1, npos},                        // siblings do not add up
        {"]]]][[", 1, 5},                                // stray closers never go below zero
        {std::string(20000, '['), 512, 512},
    };
    for (const Case &c : cases) EXPECT_EQ(find_json_nesting_beyond(c.text, c.max), c.at) << c.text;
}

}  // namespace
}  // namespace standin
