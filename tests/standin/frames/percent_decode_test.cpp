// %XX escapes: two hexadecimal digits make a byte, anything else stays.
#include "standin/frames/percent_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace standin {
namespace {

TEST(PercentDecode, DigitsMakeBytesAndBadEscapesStay) {
    const struct {
        std::string text;
        bool plus;
        std::string decoded;
    } cases[] = {
        {"a%20b%2Fc%2fd", false, "a b/c/d"},
        {"%41", false, "A"},                    // an escape at the very end
        {"%4", false, "%4"},                    // cut short
        {"%", false, "%"},
        {"%zz%4g", false, "%zz%4g"},            // not hexadecimal
        {"%%41", false, "%A"},
        {"a+b%2B", false, "a+b+"},
        {"a+b%2B", true, "a b+"},               // query strings: + is a blank, %2B a plus
        {"%00x", false, std::string("\0x", 2)},
    };
    for (const auto &c : cases) EXPECT_EQ(percent_decoded(c.text, c.plus), c.decoded) << c.text;
}

}  // namespace
}  // namespace standin
