// %XX escapes of URIs and file URLs decoded, the one decoder that the
// editor's requests and the plug-in's scene paths share.
#ifndef STANDIN_FRAMES_PERCENT_DECODE_H
#define STANDIN_FRAMES_PERCENT_DECODE_H

#include <string>
#include <string_view>

namespace standin {

// The value of a hexadecimal digit, or -1 for any other character.
int hex_digit(char c);

// The text with each %XX (two hexadecimal digits) replaced by its byte; a %
// not followed by two digits is kept as it is. With `plus_is_space` (query
// strings), + stands for a blank.
std::string percent_decoded(std::string_view text, bool plus_is_space = false);

}  // namespace standin

#endif
