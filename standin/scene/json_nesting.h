// How deep a JSON text's arrays and objects nest, checked before a parser
// that recurses (or a destructor that does) meets it: a small file of 20,000
// `[` would otherwise exhaust the stack.
#ifndef STANDIN_JSON_NESTING_H
#define STANDIN_JSON_NESTING_H

#include <cstddef>
#include <string_view>

namespace standin {

// Deeper than any scene, glTF file or request a person or an exporter writes.
constexpr std::size_t kMaxJsonNesting = 512;

// The byte offset of the first `[` or `{` (outside strings) that opens a
// level deeper than `max_depth`, or std::string_view::npos when none does.
// The text need not be valid JSON; strings and their escapes are skipped.
std::size_t find_json_nesting_beyond(std::string_view text, std::size_t max_depth = kMaxJsonNesting);

}  // namespace standin

#endif
