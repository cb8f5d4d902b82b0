// Texts quoted in messages: escaped so they stay on one line and cannot
// drive the terminal, and cut to a short excerpt that says the length.
#include <gtest/gtest.h>

#include <string>

#include "standin/frames/excerpt.h"

namespace {

TEST(Excerpt, EscapesWhatWouldBreakALineOrTheTerminal) {
    const struct {
        std::string text, escaped;
    } cases[] = {
        {"Jet", "Jet"},
        {"", ""},
        {"two\nlines\r\n", "two\\nlines\\r\\n"},
        {"tab\there", "tab\\there"},
        {"say \"hi\" \\o/", "say \\\"hi\\\" \\\\o/"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 \xe2\x9c\x88 \xf0\x9f\x9b\xa9", "caf\xc3\xa9 \xe2\x9c\x88 \xf0\x9f\x9b\xa9"},   // valid UTF-8 stays
        {"bad \xff\xfe end", "bad \\xff\\xfe end"},
        {"cut \xc3", "cut \\xc3"},                             // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
    };
    for (const auto &c : cases) EXPECT_EQ(standin::escaped(c.text), c.escaped) << c.escaped;
}

TEST(Excerpt, QuotesShortTextsWholeAndCutsLongOnes) {
    EXPECT_EQ(standin::quoted_excerpt("x"), "\"x\"");
    EXPECT_EQ(standin::quoted_excerpt("a\nb"), "\"a\\nb\"");
    const std::string sixty(60, 'k');
    EXPECT_EQ(standin::quoted_excerpt(sixty), "\"" + sixty + "\"");
    EXPECT_EQ(standin::quoted_excerpt(sixty + "k"), "\"" + sixty + "...\" (61 bytes)");
    // A field of 100 MB is quoted in under a hundred bytes.
    const std::string huge(100u << 20, '7');
    const std::string quoted = standin::quoted_excerpt(huge);
    EXPECT_LT(quoted.size(), 100u);
    EXPECT_NE(quoted.find("(104857600 bytes)"), std::string::npos);
    // The cut counts characters and never splits a UTF-8 sequence or an escape.
    std::string planes;
    for (int i = 0; i < 70; ++i) planes += "\xe2\x9c\x88";
    EXPECT_EQ(standin::quoted_excerpt(planes, 2), "\"\xe2\x9c\x88\xe2\x9c\x88...\" (210 bytes)");
    EXPECT_EQ(standin::quoted_excerpt("\n\n\n", 2), "\"\\n\\n...\" (3 bytes)");
}

}  // namespace
