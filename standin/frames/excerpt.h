// A user's text quoted in a message: control characters, quotes and bytes
// that are not UTF-8 escaped, and a long text cut to a short excerpt, so that
// an error stays one short line whatever the input held (a line break in a
// name, a field of 900 MB).
#ifndef STANDIN_FRAMES_EXCERPT_H
#define STANDIN_FRAMES_EXCERPT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace standin {

// How many characters of a text an error quotes.
constexpr std::size_t kExcerptChars = 60;

// The whole text with \n, \r, \t, \", \\ and every other control character
// or byte that is not part of valid UTF-8 written as an escape (\x1b);
// valid UTF-8 stays as it is. For a text shown on one line whole (a table).
std::string escaped(std::string_view text);

// The text in double quotes, escaped, its first `max_chars` characters
// only; a longer one ends in ... and says its length:
// "abc..." (943718400 bytes).
std::string quoted_excerpt(std::string_view text, std::size_t max_chars = kExcerptChars);

}  // namespace standin

#endif
