// The module exports its descriptor and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/paths.h"

namespace {

// Runs nm through a shell and keeps the text after the last space of each line, so "0010 D foo"
// yields "foo". A pipe that cannot be opened yields an empty list, which the caller's size check
// rejects.
std::vector<std::string> defined_dynamic_symbols(const std::string &file) {
    const std::string cmd = "nm -D --defined-only '" + file + "'";
    std::vector<std::string> names;
    FILE *pipe = popen(cmd.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        const auto space = s.rfind(' ');
        names.push_back(space == std::string::npos ? s : s.substr(space + 1));
    }
    EXPECT_EQ(pclose(pipe), 0) << cmd;
    return names;
}

TEST(ExportedSymbols, OnlyTheDescriptorIsDefined) {
    const auto names = defined_dynamic_symbols(hudtest::module_path());
    // Stops the test on a wrong count, so names[0] below is not read from an empty list.
    ASSERT_EQ(names.size(), 1u) << "defined dynamic symbols: " << testing::PrintToString(names);
    EXPECT_EQ(names[0], "_mod_descrip");
}

}  // namespace
